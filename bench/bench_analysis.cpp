// Folder analysis on generated trees.
//  - Two trees of 100 000 files in 1 000 folders, 10 % of the right files newer: the
//    analysis beside `rsync -a --dry-run --delete` and `find LEFT RIGHT -printf` on the same
//    trees (warm cache).
//  - One flat folder of 5 000 and of 50 000 files on each side: pairing stays linear.
//  - The 100 000 files with the memory of the last run beside the analysis without it: the
//    time in this process, and the peak resident memory of one analysis in a fresh child
//    process (peak_MiB; base_MiB is what the child had on its start, inherited from this one).
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchTrees.h"
#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "engine/RunMemory.h"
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

twinfold::Job JobOf(const TreePair& pair) {
    twinfold::Job job;
    job.LFolder.DeviceType = twinfold::FolderSource::kLocal;
    job.LFolder.FolerAllName = pair.left;
    job.RFolder.DeviceType = twinfold::FolderSource::kLocal;
    job.RFolder.FolerAllName = pair.right;
    return job;
}

// The memory a sync of the big pair would leave, made once in a child process so that this
// process's heap stays as small as it was.
const std::string& BigPairMemory() {
    static const std::string file = [] {
        const std::string dataFolder = twinfold::bench::BenchRoot() + "/analysis-100k-data";
        const twinfold::Job job = JobOf(BigPair());
        const std::string path = twinfold::MemoryFileOf(dataFolder, job);
        const pid_t pid = fork();
        if (pid == 0) {
            QuietSink sink;
            const twinfold::AnalysisResult result = twinfold::RunAnalysis(job, sink);
            _exit(twinfold::StoreRunMemory(path, twinfold::MemoryOfAnalysis(job, result)) == 0 ? 0
                                                                                               : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return path;
    }();
    return file;
}

double ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// One analysis in a fresh child; its peak resident memory (MiB) as the kernel counted it.
void PeakOfAnalysis(benchmark::State& state, bool withMemory) {
    const twinfold::Job job = JobOf(BigPair());
    const std::string memory = withMemory ? BigPairMemory() : std::string();
    double peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            QuietSink sink;
            const twinfold::AnalysisResult result =
                twinfold::RunAnalysis(job, sink, twinfold::ProbeNetworkFolder, nullptr, {memory});
            _exit(result.tree && result.memoryLoaded == withMemory ? 0 : 1);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the analysis in the child failed");
            return;
        }
        state.SetIterationTime(elapsed.count());
        peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["base_MiB"] = ResidentMiB();
}

void BM_PeakAnalysis100k(benchmark::State& state) { PeakOfAnalysis(state, false); }
void BM_PeakAnalysis100kWithMemory(benchmark::State& state) { PeakOfAnalysis(state, true); }

void RunAnalysisOn(benchmark::State& state, const TreePair& pair, const std::string& memory = {}) {
    const twinfold::Job job = JobOf(pair);
    QuietSink sink;
    int64_t changes = 0;
    size_t resultBytes = 0;
    for (auto _ : state) {
        const size_t before = twinfold::bench::HeapInUse();
        twinfold::AnalysisResult result =
            twinfold::RunAnalysis(job, sink, twinfold::ProbeNetworkFolder, nullptr, {memory});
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
void BM_Analysis100kWithMemory(benchmark::State& state) {
    RunAnalysisOn(state, BigPair(), BigPairMemory());
}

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

// The peaks first, while this process is still small.
BENCHMARK(BM_PeakAnalysis100k)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PeakAnalysis100kWithMemory)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Analysis100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Analysis100kWithMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsyncDryRun100k)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FindBoth100k)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AnalysisFlat)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
