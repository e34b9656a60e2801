// Replaces files on a share over and over until it is killed, as a synchronisation run
// does, and tells each replace that ended on its standard output ("file version code").
//
//   smb_replace_worker FOLDER-UNC WORK-FOLDER FILES KEEP-PREVIOUS(0|1) FIRST-VERSION
//
// The target of file i is FOLDER-UNC\f<i>.txt; version v of it is TrialContent(i, v). The
// server's port comes from TWINFOLD_SMB_PORT.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/SyncRun.h"
#include "network/SmbFileSystem.h"
#include "platform/DosDateTime.h"
#include "platform/FileSystem.h"
#include "tests/engine/ReplaceTrial.h"

int main(int argc, char** argv) {
    using namespace twinfold;
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER-UNC WORK-FOLDER FILES KEEP-PREVIOUS FIRST-VERSION\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string work = argv[2];
    const int files = std::atoi(argv[3]);
    const bool keepPrevious = std::atoi(argv[4]) != 0;
    const int firstVersion = std::atoi(argv[5]);
    const int32_t dosTime = PackDosDateTime({2024, 5, 6, 7, 8, 10});
    int failuresInARow = 0;
    for (int version = firstVersion;; ++version) {
        for (int file = 0; file < files; ++file) {
            const std::string source = work + "/src" + std::to_string(file);
            {
                std::ofstream out(source, std::ios::binary | std::ios::trunc);
                out << test::TrialContent(file, version);
            }
            const std::string name = "f" + std::to_string(file) + ".txt";
            const FileCopyOutcome outcome = CopyFileOver({
                .sourceFs = LocalFileSystem(),
                .source = source,
                .targetFs = NetworkFileSystem(),
                .target = folder + "\\" + name,
                .dosTime = dosTime,
                .attributes = -1,
                .previousVersion = keepPrevious ? work + "/save/" + name : std::string(),
            });
            std::printf("%d %d %d\n", file, version, outcome.error.Number());
            std::fflush(stdout);
            // A server that stays away ends the trial instead of a busy loop.
            failuresInARow = outcome.error == kErrorSuccess ? 0 : failuresInARow + 1;
            if (failuresInARow > 200) {
                return 3;
            }
        }
    }
}
