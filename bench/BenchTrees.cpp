/*
 * Makes file trees for benchmarks once and reuses them, and measures run time and heap use. A
 * tree's marker file is written after everything else, so an interrupted run leaves no marker and
 * the work is repeated next time. EnsureTreePair gets its left tree from EnsureTree, copies it to
 * the right and then gives some of the copies a later time.
 */
#include "bench/BenchTrees.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace twinfold::bench {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void WriteSmallFile(const std::string& path, int seed, int size = -1) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // Without a given size, the seed sets both length and letter, so each run writes the same
    // bytes: 1234 gives 100 + 34 = 134 bytes of 'm'.
    const int length = size >= 0 ? size : 100 + seed % 400;
    std::string content(static_cast<size_t>(length), static_cast<char>('a' + seed % 26));
    if (write(fd, content.data(), content.size()) < 0) {
        std::perror(path.c_str());
    }
    close(fd);
}

}  // namespace

std::string BenchRoot() {
    const char* dir = std::getenv("TWINFOLD_BENCH_DIR");
    std::string root = dir != nullptr && *dir != '\0' ? dir : "/tmp/twinfold-bench";
    MakeDir(root);
    return root;
}

std::string EnsureTree(const std::string& name, int folders, int filesPerFolder, int fileSize) {
    const std::string root = BenchRoot() + "/" + name;
    // The marker lies beside the tree, so it is not one of the files measured. It records only the
    // name, so different counts need a different name.
    const std::string marker = BenchRoot() + "/" + name + ".complete";
    if (Exists(marker)) {
        return root;
    }
    std::fprintf(stderr, "generating %s: %d folders x %d files\n", root.c_str(), folders,
                 filesPerFolder);
    MakeDir(root);
    char part[32];
    int fileNumber = 0;
    for (int f = 0; f < folders; ++f) {
        // Folder 250 becomes /g02/d050. With 100 files per folder its first file is
        // file_025000.dat, as the numbering runs on across folders.
        std::snprintf(part, sizeof part, "/g%02d", f / 100);
        const std::string group = root + part;
        MakeDir(group);
        std::snprintf(part, sizeof part, "/d%03d", f % 100);
        const std::string folder = group + part;
        MakeDir(folder);
        for (int i = 0; i < filesPerFolder; ++i, ++fileNumber) {
            std::snprintf(part, sizeof part, "/file_%06d.dat", fileNumber);
            WriteSmallFile(folder + part, fileNumber, fileSize);
        }
    }
    WriteSmallFile(marker, 0);
    return root;
}

TreePair EnsureTreePair(const std::string& name, int folders, int filesPerFolder,
                        int percentNewer) {
    TreePair pair{EnsureTree(name + "-left", folders, filesPerFolder),
                  BenchRoot() + "/" + name + "-right"};
    const std::string marker = pair.right + ".complete";
    if (Exists(marker)) {
        return pair;
    }
    std::fprintf(stderr, "generating %s\n", pair.right.c_str());
    // The old copy is removed first, because cp would otherwise put the left tree inside it. The
    // option -a keeps file times, so both sides match until the next step.
    const std::string copy =
        "rm -rf '" + pair.right + "' && cp -a '" + pair.left + "' '" + pair.right + "'";
    if (std::system(copy.c_str()) != 0) {
        std::fprintf(stderr, "copy failed\n");
        std::exit(1);
    }
    // Every file whose number falls into the first percentNewer of each hundred.
    const std::string touch =
        "cd '" + pair.right + "' && find . -name 'file_*.dat' | awk -F'[_.]' '($3 % 100) < " +
        std::to_string(percentNewer) + "' | xargs touch -d '+2 minutes' 2>/dev/null || true";
    // awk splits ./g00/d000/file_000123.dat at dots and underscores, so the third field is the
    // number 123. As 123 % 100 = 23, a percentNewer of 10 leaves this file alone.
    if (std::system(touch.c_str()) != 0) {
        std::fprintf(stderr, "touch failed\n");
    }
    WriteSmallFile(marker, 0);
    return pair;
}

double TimeCommand(const std::string& commandLine) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell could not be started. _exit skips the exit handlers and
        // buffered output the child inherited from its parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    return elapsed.count();
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped separately and counted in hblkhd, so both figures are needed.
    return info.uordblks + info.hblkhd;
}

}  // namespace twinfold::bench
