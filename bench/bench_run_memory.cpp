// The memory of a pair's last run with 100 000 and 1 000 000 files: bytes on disk, and the
// time to write it (atomically, flushed) and to read it back (checksum and decoding).
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "bench/BenchTrees.h"
#include "engine/RunMemory.h"

namespace {

using twinfold::RunMemory;
using twinfold::SideRecord;

constexpr const char* kLeft = "/home/ann/Documents";
constexpr const char* kRight = "smb://server/share/Documents";

// Paths as the benchmark trees name them (gNN/dNNN/file_NNNNNN.dat), both sides holding the
// same file after a sync, every tenth right file on a share without a file id.
RunMemory MakeMemory(int64_t files) {
    RunMemory memory(kLeft, kRight);
    char path[64];
    for (int64_t i = 0; i < files; ++i) {
        std::snprintf(path, sizeof path, "g%02lld/d%04lld/file_%07lld.dat",
                      static_cast<long long>(i / 10000), static_cast<long long>(i / 100),
                      static_cast<long long>(i));
        const int64_t time = 1'766'000'000'000'000'000 + i * 1'000'003;
        const SideRecord left{200 + i % 700, time, static_cast<uint64_t>(1'000'000 + i)};
        const SideRecord right{200 + i % 700, time, i % 10 == 0 ? 0 : static_cast<uint64_t>(i * 7)};
        memory.Add(path, left, right);
    }
    memory.Seal();
    return memory;
}

std::string FileFor(int64_t files) {
    return twinfold::bench::BenchRoot() + "/memory-" + std::to_string(files) + ".twm";
}

void BM_StoreMemory(benchmark::State& state) {
    const RunMemory memory = MakeMemory(state.range(0));
    const std::string file = FileFor(state.range(0));
    for (auto _ : state) {
        if (twinfold::StoreRunMemory(file, memory) != 0) {
            state.SkipWithError("store failed");
            return;
        }
    }
    struct stat st {};
    stat(file.c_str(), &st);
    state.counters["file_MiB"] = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
    state.counters["bytes_per_entry"] =
        static_cast<double>(st.st_size) / static_cast<double>(state.range(0));
}

void BM_LoadMemory(benchmark::State& state) {
    const std::string file = FileFor(state.range(0));
    if (twinfold::StoreRunMemory(file, MakeMemory(state.range(0))) != 0) {
        state.SkipWithError("store failed");
        return;
    }
    size_t entries = 0;
    size_t heap = 0;
    for (auto _ : state) {
        const size_t before = twinfold::bench::HeapInUse();
        twinfold::LoadedMemory loaded = twinfold::LoadRunMemory(file, kLeft, kRight);
        heap = twinfold::bench::HeapInUse() - before;
        entries = loaded.memory.Size();
        if (loaded.outcome != twinfold::MemoryLoad::kLoaded) {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["heap_MiB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
}

BENCHMARK(BM_StoreMemory)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadMemory)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
