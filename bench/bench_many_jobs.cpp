// A task list of many jobs in the main window, offscreen: from reading the file to the window
// shown with a page and a button per job ("open"), and from the close to the window gone with
// the list written ("close"). Two lists: jobs that run only when asked, and jobs that each
// analyse every two hours, whose period triggers live in their sessions and run without a
// view (the time until every one is armed is measured too, and the close comes after it).
// Every figure is
// the median of several runs (TWINFOLD_BENCH_RUNS, default 5), in wall time and in the
// process's processor time (which other work on a busy machine does not inflate).
//
//   bench_many_jobs [JOBS]        (default 1000)

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchTrees.h"
#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "ui/jobpage/SessionHost.h"
#include "ui/mainwindow/MainWindow.h"

namespace twinfold {
namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Jobs as a user keeps them: two local folders each, analysed only when asked.
void WriteJobs(const std::string& path, const std::string& folder, int count, bool period) {
    JobList list;
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<Job>();
        job->SyncName = "Job " + std::to_string(i + 1);
        job->LFolder.DeviceType = FolderSource::kLocal;
        job->LFolder.FolerAllName = folder + "/left-" + std::to_string(i);
        job->RFolder.DeviceType = FolderSource::kLocal;
        job->RFolder.FolerAllName = folder + "/right-" + std::to_string(i);
        job->StartAnalyze = 0;
        job->PeriodAnalyze = period ? 1 : 0;
        job->Hours = 2;
        job->minutes = 0;
        list.AppendLoaded(std::move(job));
    }
    if (!SaveTaskList(list, path).written) {
        std::fprintf(stderr, "the task list could not be written to %s\n", path.c_str());
        std::exit(1);
    }
}

struct Figures {
    double open = 0;
    double allViews = 0;
    double close = 0;
    double openCpu = 0;
    double closeCpu = 0;
};

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Figures OpenAndClose(const std::string& folder, const std::string& taskList, int jobs,
                     bool waitForTriggers) {
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    double cpu = CpuSeconds();
    CreateSyncTaskList();
    LoadTaskList(taskList);
    MainWindow::Setup setup;
    setup.dataFolder = folder;
    setup.taskListPath = taskList;
    auto window = std::make_unique<MainWindow>(setup);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) ||
        static_cast<int>(window->SyncViews().size()) != jobs) {
        std::fprintf(stderr, "the window did not open with %d jobs\n", jobs);
        std::exit(1);
    }
    QApplication::sendPostedEvents();
    figures.open = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    figures.openCpu = CpuSeconds() - cpu;
    if (waitForTriggers) {
        const auto armed = [&] {
            for (int i = 0; i < jobs; ++i) {
                const SessionHost* session = window->JobSessionAt(i);
                if (session == nullptr || !session->Session().PeriodTimerActive()) return false;
            }
            return true;
        };
        if (!QTest::qWaitFor(armed, 600000)) {
            std::fprintf(stderr, "the period triggers were not all armed\n");
            std::exit(1);
        }
        figures.allViews = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }

    clock.restart();
    cpu = CpuSeconds();
    window->close();
    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    figures.close = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    figures.closeCpu = CpuSeconds() - cpu;
    return figures;
}

}  // namespace
}  // namespace twinfold

int main(int argc, char** argv) {
    using namespace twinfold;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int runs = std::max(
        1,
        std::atoi(std::getenv("TWINFOLD_BENCH_RUNS") ? std::getenv("TWINFOLD_BENCH_RUNS") : "5"));

    const std::string folder = bench::BenchRoot() + "/many-jobs";
    std::filesystem::create_directories(folder);
    const std::string taskList = folder + "/tasklist.tnd";

    std::printf(
        "| %d jobs, median of %d runs | wall s | processor s | target |\n"
        "|---|---|---|---|\n",
        jobs, runs);
    for (const bool period : {false, true}) {
        WriteJobs(taskList, folder, jobs, period);
        std::vector<double> open, allViews, close, openCpu, closeCpu;
        for (int run = 0; run < runs; ++run) {
            const Figures figures = OpenAndClose(folder, taskList, jobs, period);
            std::fprintf(stderr,
                         "%s run %d: open %.3f s (%.3f cpu), all armed %.3f s, close %.3f s "
                         "(%.3f cpu)\n",
                         period ? "period" : "plain", run + 1, figures.open, figures.openCpu,
                         figures.allViews, figures.close, figures.closeCpu);
            openCpu.push_back(figures.openCpu);
            closeCpu.push_back(figures.closeCpu);
            open.push_back(figures.open);
            allViews.push_back(figures.allViews);
            close.push_back(figures.close);
        }
        const char* kind = period ? "jobs with a period trigger" : "jobs run when asked";
        std::printf("| %s: open (list read, window shown) | %.3f | %.3f | < 2 |\n", kind,
                    Median(open), Median(openCpu));
        if (period) {
            std::printf("| %s: every period trigger armed | %.3f | | |\n", kind, Median(allViews));
        }
        std::printf("| %s: close (list written, window gone) | %.3f | %.3f | < 1 |\n", kind,
                    Median(close), Median(closeCpu));
    }
    return 0;
}
