// The job's page under load, offscreen, beside twinfold-cli on the same trees:
//   1. two trees of 100 000 files in 1 000 folders, 10 % changed: from the Analyze click to
//      the expanded tree painted, and the rebuild of the rows with their expansion alone;
//   2. 20 000 files of 4 KiB synchronised through the page (analysis and copy, with the log);
//   3. the longest time the UI thread did not answer a 10 ms timer during both;
//   4. the peak memory of a process that holds the 100 000-file result in a page;
//   5. 100 000 log lines written in batches.
// Every figure is the median of several runs (TWINFOLD_BENCH_RUNS, default 5).
//
//   bench_job_page [PATH_TO_TWINFOLD_CLI]
//   bench_job_page --analyze-once LEFT RIGHT     (the memory probe's child)
//   bench_job_page --sync-once SOURCE TARGET     (one synchronisation through the page)
//   bench_job_page --log-only                    (the log's batches alone)

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTrees.h"
#include "jobs/Job.h"
#include "ui/controls/PictureButton.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/PowerOff.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/ResultsTreeView.h"

namespace twinfold {
namespace {

// A power-off that never acts (no job here asks for one).
class NoPowerOff final : public PowerOff {
  public:
    void Request(RefusedHandler) override {}
};

// Records how late a 10 ms timer fires on the UI thread.
class LatenessProbe {
  public:
    LatenessProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) m_worst = std::max(m_worst, now - m_last - 10'000'000);
            m_last = now;
        });
    }
    void Start() {
        m_worst = 0;
        m_last = -1;
        m_clock.start();
        m_timer.start();
    }
    double StopMs() {
        m_timer.stop();
        return static_cast<double>(m_worst) / 1e6;
    }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_worst = 0;
};

Job JobFor(const std::string& left, const std::string& right) {
    Job job;
    job.SyncName = "Bench";
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = left;
    job.RFolder.DeviceType = FolderSource::kLocal;
    job.RFolder.FolerAllName = right;
    return job;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

bool Wait(QSignalSpy& spy) {
    return QTest::qWaitFor([&] { return spy.count() > 0; }, 600'000);
}

std::string DataFolder() {
    const std::string folder = bench::BenchRoot() + "/view-data";
    std::filesystem::create_directories(folder);
    return folder;
}

struct AnalyzeFigures {
    double click = 0;    // Analyze click to the expanded tree painted
    double rebuild = 0;  // rows rebuilt and expanded on the UI thread
    double lateMs = 0;
};

AnalyzeFigures AnalyzeOnce(const std::string& left, const std::string& right, bool rebuild = true) {
    Job job = JobFor(left, right);
    JobRunState run;
    JobPage view(job, run, DataFolder());
    view.SetPowerOff(std::make_unique<NoPowerOff>());
    view.resize(863, 596);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::fprintf(stderr, "page not shown\n");
    LatenessProbe probe;
    AnalyzeFigures figures;
    QSignalSpy ended(&view, &JobPage::AnalysisEnded);
    probe.Start();
    QElapsedTimer timer;
    timer.start();
    emit view.BitBtn_Analyze->OnClick();
    if (!Wait(ended)) std::fprintf(stderr, "analysis did not end\n");
    view.vst_Results->viewport()->repaint();
    figures.click = Seconds(timer);
    figures.lateMs = probe.StopMs();
    if (!rebuild) return figures;
    // The rows again from the kept result: "All" then "Changes", the second timed.
    QTest::mouseClick(view.rb_All, Qt::LeftButton);
    timer.restart();
    QTest::mouseClick(view.rb_Changes, Qt::LeftButton);
    view.vst_Results->viewport()->repaint();
    figures.rebuild = Seconds(timer);
    return figures;
}

struct SyncFigures {
    double seconds = 0;
    double lateMs = 0;
};

SyncFigures SyncOnce(const std::string& source, const std::string& target) {
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    ::sync();
    Job job = JobFor(source, target);
    JobRunState run;
    JobPage view(job, run, DataFolder());
    view.SetPowerOff(std::make_unique<NoPowerOff>());
    view.resize(863, 596);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::fprintf(stderr, "page not shown\n");
    LatenessProbe probe;
    QSignalSpy analysed(&view, &JobPage::AnalysisEnded);
    QSignalSpy synced(&view, &JobPage::SyncEnded);
    probe.Start();
    QElapsedTimer timer;
    timer.start();
    emit view.BitBtn_Analyze->OnClick();
    Wait(analysed);
    emit view.BitBtn_Sync->OnClick();
    if (!Wait(synced)) std::fprintf(stderr, "sync did not end\n");
    view.vst_Results->viewport()->repaint();
    SyncFigures figures;
    figures.seconds = Seconds(timer);
    figures.lateMs = probe.StopMs();
    return figures;
}

// 100 000 copied-file lines written to the log in batches of 1 000 as a run would: the
// whole time and the longest batch, in milliseconds.
std::pair<double, double> LogLines() {
    LogView log;
    log.resize(855, 110);
    log.show();
    if (!QTest::qWaitForWindowExposed(&log)) std::fprintf(stderr, "log not shown\n");
    QElapsedTimer whole;
    whole.start();
    double longest = 0;
    for (int batch = 0; batch < 100; ++batch) {
        QElapsedTimer one;
        one.start();
        for (int i = 0; i < 1000; ++i) {
            log.AppendLine(
                QStringLiteral("Move the file file_%1.dat : /tmp/left/g00/d000/file_%1.dat -> "
                               "/tmp/right/g00/d000/file_%1.dat Succeeded,time: 20261216")
                    .arg(batch * 1000 + i),
                i % 500 == 0);
        }
        log.Flush();
        log.repaint();
        longest = std::max(longest, static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    return {static_cast<double>(whole.nsecsElapsed()) / 1e6, longest};
}

// Peak resident memory of a command, in MiB, from /usr/bin/time.
double PeakMiB(const std::string& command) {
    const std::string out = bench::BenchRoot() + "/view-time.txt";
    if (bench::TimeCommand("/usr/bin/time -f %M -o " + out + " " + command + " 2>/dev/null") < 0) {
        return -1;
    }
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return std::atof(last.c_str()) / 1024.0;
}

int RunAll(const std::string& self, const std::string& cli) {
    const int runs = std::max(
        1,
        std::atoi(std::getenv("TWINFOLD_BENCH_RUNS") ? std::getenv("TWINFOLD_BENCH_RUNS") : "5"));
    std::fprintf(stderr, "Generating trees (kept for later runs)...\n");
    const bench::TreePair pair = bench::EnsureTreePair("peers-100k", 1000, 100, 10);
    const std::string small = bench::EnsureTree("peers-20k-4k", 200, 100, 4096);
    const std::string target = bench::BenchRoot() + "/view-target";
    bench::TimeCommand("find '" + pair.left + "' '" + pair.right + "' '" + small + "' >/dev/null");

    std::vector<double> cliAnalyze, viewAnalyze, rebuild, lateAnalyze;
    for (int i = 0; i < runs; ++i) {
        cliAnalyze.push_back(
            bench::TimeCommand(cli + " analyze '" + pair.left + "' '" + pair.right + "'"));
        const AnalyzeFigures figures = AnalyzeOnce(pair.left, pair.right);
        viewAnalyze.push_back(figures.click);
        rebuild.push_back(figures.rebuild);
        lateAnalyze.push_back(figures.lateMs);
    }
    std::vector<double> cliSync, viewSync, lateSync;
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        ::sync();
        cliSync.push_back(bench::TimeCommand(cli + " sync '" + small + "' '" + target + "'"));
        const SyncFigures figures = SyncOnce(small, target);
        viewSync.push_back(figures.seconds);
        lateSync.push_back(figures.lateMs);
    }
    std::vector<double> cliPeak, viewPeak;
    for (int i = 0; i < runs; ++i) {
        cliPeak.push_back(PeakMiB(cli + " analyze '" + pair.left + "' '" + pair.right + "'"));
        viewPeak.push_back(
            PeakMiB(self + " --analyze-once '" + pair.left + "' '" + pair.right + "'"));
    }

    std::vector<double> logWhole, logBatch;
    for (int i = 0; i < runs; ++i) {
        const auto [whole, batch] = LogLines();
        logWhole.push_back(whole);
        logBatch.push_back(batch);
    }

    const double ca = Median(cliAnalyze), va = Median(viewAnalyze);
    const double cs = Median(cliSync), vs = Median(viewSync);
    const double cp = Median(cliPeak), vp = Median(viewPeak);
    std::printf("| measure (median of %d) | view | twinfold-cli | view / cli | goal |\n", runs);
    std::printf("|---|---:|---:|---:|---|\n");
    std::printf(
        "| analyse 100 000 files, click to expanded tree (s) | %.3f | %.3f | %.2f | <= 1.3 |\n", va,
        ca, va / ca);
    std::printf("| rebuild and expand the rows (s) | %.3f | | | <= 1.0 s |\n", Median(rebuild));
    std::printf("| sync 20 000 x 4 KiB, analyse + copy (s) | %.3f | %.3f | %.2f | <= 1.15 |\n", vs,
                cs, vs / cs);
    std::printf("| longest UI stall during the analysis (ms) | %.1f | | | < 100 |\n",
                Median(lateAnalyze));
    std::printf("| longest UI stall during the sync (ms) | %.1f | | | < 100 |\n", Median(lateSync));
    std::printf(
        "| peak memory holding the 100 000-file result (MiB) | %.1f | %.1f | %.2f | <= 1.5 |\n", vp,
        cp, vp / cp);
    return 0;
}

}  // namespace
}  // namespace twinfold

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--log-only") {
        const auto [whole, batch] = twinfold::LogLines();
        std::printf("%.1f ms, longest batch %.1f ms\n", whole, batch);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--sync-once") {
        const auto f = twinfold::SyncOnce(argv[2], argv[3]);
        std::printf("%.3f s, late %.1f ms\n", f.seconds, f.lateMs);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--analyze-once") {
        twinfold::AnalyzeOnce(argv[2], argv[3], false);
        return 0;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string cli =
        argc > 1
            ? argv[1]
            : (std::filesystem::path(self).parent_path().parent_path() / "twinfold-cli").string();
    return twinfold::RunAll(self, cli);
}
