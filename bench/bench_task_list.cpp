// Loading and saving a task list of 1 000 jobs (every second one with a protected network
// password), beside the two floors under them: parsing the same file with pugixml alone, and
// writing the same bytes atomically (temporary file, fsync, rename) without building them.
// The files live under $TWINFOLD_BENCH_DIR/tasklist. Run with --benchmark_repetitions=7
// --benchmark_report_aggregates_only=true for medians.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "bench/BenchTrees.h"
#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "platform/DataFolder.h"

namespace {

using twinfold::Job;
using twinfold::JobList;

constexpr int kJobs = 1000;

// Every path here is built through this function, so the static initialiser sets XDG_CONFIG_HOME
// before the first save or load can run.
std::string Folder() {
    static const std::string folder = [] {
        const std::string path = twinfold::bench::BenchRoot() + "/tasklist";
        // The bench user's own key, never the key of whoever runs the benchmark.
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        if (twinfold::EnsureFolder(path, 0700) != 0) {
            std::abort();
        }
        return path;
    }();
    return folder;
}

std::string ListPath() { return Folder() + "/tasklist.tnd"; }

std::unique_ptr<Job> RealisticJob(int index) {
    auto job = std::make_unique<Job>();
    const std::string number = std::to_string(index);
    // The ampersand must be escaped in XML and the dash takes several bytes in UTF-8, so saving
    // and parsing meet more than plain ASCII.
    job->SyncName = "Job " + number + " – Fotos & Dokumente";
    job->LFolder.DeviceType = 1;
    job->LFolder.FolerAllName = "/home/ana/Bilder/Urlaub " + number;
    job->RFolder.DeviceType = index % 2 == 0 ? 2 : 1;
    if (index % 2 == 0) {
        job->RFolder.FolerAllName = "\\\\nas\\backup\\ana\\urlaub-" + number;
        job->RFolder.UserName = "backup";
        job->RFolder.PWD = "secret-" + number;
    } else {
        job->RFolder.FolerAllName = "/mnt/usb/Urlaub " + number;
    }
    job->SaveOldFile = 1;
    job->IncludeFilterr = {"*.jpg", "*.png", "*.raw"};
    job->ExcludeFilterr = {"~*", "*.tmp"};
    job->ExcludeHiddenFile = 1;
    job->IncludeFileSizeMin = 5120;
    // This is 2^32, one more than 32 unsigned bits can hold, so the value needs a 64-bit field.
    job->ExcludeFileSizeMin = 4294967296LL;
    job->IncludeFileTimeMax = 1478443008;
    job->StartAnalyze = 1;
    job->PeriodAnalyze = 1;
    job->Hours = 2;
    job->minutes = 30;
    return job;
}

const JobList& Jobs() {
    // Built once and then only read, so building the jobs never falls inside a timed loop.
    static const JobList list = [] {
        JobList jobs;
        for (int i = 0; i < kJobs; ++i) {
            jobs.AppendLoaded(RealisticJob(i));
        }
        return jobs;
    }();
    return list;
}

// The saved list's bytes, written once before the benchmarks that read it.
const std::string& SavedText() {
    static const std::string text = [] {
        if (!twinfold::SaveTaskList(Jobs(), ListPath()).written) {
            std::abort();
        }
        std::string bytes;
        FILE* file = std::fopen(ListPath().c_str(), "rb");
        char buffer[65536];
        size_t got = 0;
        // Only the bytes actually read are appended: a 150000-byte file arrives as 65536, 65536
        // and 18928, then 0 ends the loop.
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
        return bytes;
    }();
    return text;
}

void BM_SaveTaskList(benchmark::State& state) {
    const JobList& jobs = Jobs();
    // Makes the first save happen before timing, so each timed save finds the file already there.
    SavedText();
    for (auto _ : state) {
        if (!twinfold::SaveTaskList(jobs, ListPath()).written) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.counters["file_kB"] = static_cast<double>(SavedText().size()) / 1024.0;
}

void BM_LoadTaskList(benchmark::State& state) {
    // Writes the file if no earlier benchmark has, so this one also works when a filter selects it
    // alone.
    SavedText();
    JobList list;
    for (auto _ : state) {
        const twinfold::TaskListLoadResult result = twinfold::LoadTaskList(ListPath(), list);
        if (result.jobsRead != kJobs) {
            state.SkipWithError("load failed");
            return;
        }
    }
}

void BM_PugixmlParseOnly(benchmark::State& state) {
    const std::string& text = SavedText();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer parses a private copy, so the shared text stays intact for the next
        // iteration. No file is read here, and destroying the document counts in the time.
        benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
    }
}

void BM_AtomicWriteOnly(benchmark::State& state) {
    const std::string& text = SavedText();
    const std::string path = Folder() + "/bytes-only.tnd";
    for (auto _ : state) {
        // From the second iteration on the file exists, hence kReplace.
        if (twinfold::WriteFileAtomically(path, text, 0600, twinfold::ExistingFile::kReplace) !=
            0) {
            state.SkipWithError("write failed");
            return;
        }
    }
}

}  // namespace

// Wall time counts the waits for the disk, which processor time would leave out.
BENCHMARK(BM_SaveTaskList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadTaskList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtomicWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
