// Scanning a share tree of 10 000 files in 100 folders through the SMB backend, side by side
// with smbclient's own recursive listing of the same share in the same run. Both talk to a
// private smbd on 127.0.0.1 (started here, as root, like the network tests). Run with
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchTrees.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "network/SmbClient.h"
#include "tests/support/SambaServer.h"

namespace {

using twinfold::test::SambaServer;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

SambaServer& Server() {
    static const std::unique_ptr<SambaServer> server = [] {
        SambaServer::Options options;
        options.guestShareFolder =
            twinfold::bench::EnsureTree("smb-10k", kFolders, kFilesPerFolder);
        std::string error;
        std::unique_ptr<SambaServer> started = SambaServer::Start(options, error);
        if (!started) {
            std::fprintf(stderr, "the Samba server did not start: %s\n", error.c_str());
            std::exit(1);
        }
        twinfold::SmbClientSettings settings;
        settings.port = started->port();
        twinfold::ConfigureSmbClient(settings);
        return started;
    }();
    return *server;
}

void BM_SmbScanFolder(benchmark::State& state) {
    const std::string share = Server().Unc("share");
    int32_t files = 0;
    for (auto _ : state) {
        auto tree = std::make_unique<twinfold::FileNode>();
        files = twinfold::ScanFolder(share, *tree, nullptr);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    if (files != kFolders * kFilesPerFolder) {
        state.SkipWithError("the scan did not see every file");
    }
    state.counters["files"] = files;
}

void BM_SmbclientRecursiveListing(benchmark::State& state) {
    SambaServer& server = Server();
    const std::string command = "smbclient //" + server.host() + "/share -p " +
                                std::to_string(server.port()) + " -N -c 'recurse; ls'";
    for (auto _ : state) {
        const double seconds = twinfold::bench::TimeCommand(command);
        if (seconds < 0) {
            state.SkipWithError("smbclient failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

}  // namespace

BENCHMARK(BM_SmbScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmbclientRecursiveListing)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
