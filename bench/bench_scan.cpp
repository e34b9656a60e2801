// Scanning a generated tree of 100 000 files in 1 000 folders, side by side with
// `find DIR -printf '%T@ %s\n'` over the same tree (warm cache). Run with
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include "bench/BenchTrees.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"

namespace {

using twinfold::bench::EnsureTree;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// The tree is made on the first call and shared by both benchmarks. Each asks for it before its
// timed loop, so generating it is not measured.
const std::string& ScanTree() {
    static const std::string root = EnsureTree("scan-100k", kFolders, kFilesPerFolder);
    return root;
}

void BM_ScanFolder(benchmark::State& state) {
    const std::string& root = ScanTree();
    int32_t files = 0;
    size_t treeBytes = 0;
    for (auto _ : state) {
        const size_t before = twinfold::bench::HeapInUse();
        auto tree = std::make_unique<twinfold::FileNode>();
        files = twinfold::ScanFolder(root, *tree, nullptr);
        // Read while the tree is still alive, so the difference is the heap its nodes hold.
        treeBytes = twinfold::bench::HeapInUse() - before;
        // Freeing the nodes stays out of the measured time.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = files;
    state.counters["bytes_per_file"] = static_cast<double>(treeBytes) / files;
}

void BM_FindPrintf(benchmark::State& state) {
    // The doubled backslash leaves \n for find itself to expand, one line per entry.
    const std::string command = "find '" + ScanTree() + "' -printf '%T@ %s\\n'";
    for (auto _ : state) {
        const double seconds = twinfold::bench::TimeCommand(command);
        if (seconds < 0) {
            state.SkipWithError("find failed");
            return;
        }
        // The command's own seconds become the iteration's time, which is why this benchmark is
        // registered with UseManualTime.
        state.SetIterationTime(seconds);
    }
}

}  // namespace

BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
