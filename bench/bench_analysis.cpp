// Folder analysis on generated trees.
//  - Two trees of 100 000 files in 1 000 folders, 10 % of the right files newer: the
//    analysis beside `rsync -a --dry-run --delete` and `find LEFT RIGHT -printf` on the same
//    trees (warm cache).
//  - One flat folder of 5 000 and of 50 000 files on each side: pairing stays linear.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/BenchTrees.h"
#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "jobs/Job.h"

namespace {

using twinfold::bench::TreePair;

class QuietSink final : public twinfold::EngineSink {
  public:
    void EngineProgress(int64_t, int64_t) override {}
    void EngineNoConnect(int, twinfold::ErrorCode) override {}
    void EngineStatus(const twinfold::FileReport&) override {}
    void EngineWriteError(const twinfold::FileReport&) override {}
};

const TreePair& BigPair() {
    static const TreePair pair = twinfold::bench::EnsureTreePair("analysis-100k", 1000, 100, 10);
    return pair;
}

void RunAnalysisOn(benchmark::State& state, const TreePair& pair) {
    twinfold::Job job;
    job.LFolder.DeviceType = twinfold::FolderSource::kLocal;
    job.LFolder.FolerAllName = pair.left;
    job.RFolder.DeviceType = twinfold::FolderSource::kLocal;
    job.RFolder.FolerAllName = pair.right;
    QuietSink sink;
    int64_t changes = 0;
    size_t resultBytes = 0;
    for (auto _ : state) {
        const size_t before = twinfold::bench::HeapInUse();
        twinfold::AnalysisResult result = twinfold::RunAnalysis(job, sink);
        resultBytes = twinfold::bench::HeapInUse() - before;
        changes = result.tree->LeftChanges + result.tree->RightChanges;
        state.PauseTiming();
        result.tree.reset();
        state.ResumeTiming();
    }
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["result_MiB"] = static_cast<double>(resultBytes) / (1024.0 * 1024.0);
}

void BM_Analysis100k(benchmark::State& state) { RunAnalysisOn(state, BigPair()); }

void TimeShell(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        const double seconds = twinfold::bench::TimeCommand(command);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_RsyncDryRun100k(benchmark::State& state) {
    TimeShell(state,
              "rsync -a --dry-run --delete '" + BigPair().left + "/' '" + BigPair().right + "/'");
}

void BM_FindBoth100k(benchmark::State& state) {
    TimeShell(state, "find '" + BigPair().left + "' '" + BigPair().right + "' -printf '%T@ %s\\n'");
}

void BM_AnalysisFlat(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    static std::map<int, TreePair> pairs;
    auto found = pairs.find(files);
    if (found == pairs.end()) {
        found = pairs
                    .emplace(files, twinfold::bench::EnsureTreePair("flat-" + std::to_string(files),
                                                                    1, files, 10))
                    .first;
    }
    RunAnalysisOn(state, found->second);
}

}  // namespace

BENCHMARK(BM_Analysis100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsyncDryRun100k)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FindBoth100k)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AnalysisFlat)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
