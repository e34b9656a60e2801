/*
 * Exercises synchronisation on real files: a test lays out a left and a right folder, analyses the
 * pair, turns the result into rows, plans those rows and runs the plan, then checks the disk, the
 * counters and the recorded reports. The order matters, because a plan reflects the folders as the
 * analysis saw them; several tests change the disk between analysis and run to provoke failures.
 * Reports refer to files by their index in the plan, which is how results find their way back to
 * the rows. The later tests cover cancelling, threaded runs, killed processes and destruction of a
 * running worker.
 */
#include "engine/SyncRun.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/FileSystem.h"
#include "platform/WorkingNames.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/SyncReportRecorder.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr time_t kOld = test::kOldTime;
constexpr time_t kNew = test::kNewTime;

using RecordingSink = test::SyncReportRecorder;
using AnalysisSink = test::QuietSink;

// Holds the state of the latest run, which the tests inspect after the helpers return. A second
// call to a helper replaces the run, so counters read from it describe the last pass and not the
// sum of passes.
class SyncRunTest : public test::LocalPairFixture {
  protected:
    // Analyses the pair and builds the rows the "Changes" filter shows.
    std::unique_ptr<SyncRow> Analyse() {
        AnalysisSink quiet;
        AnalysisResult result = RunAnalysis(job, quiet);
        EXPECT_EQ(result.noConnect, 0);
        return RebuildRows(job, *result.tree, kFilterChanges);
    }

    // Analyses and synchronises; returns the reports. The copied reports are applied to
    // the rows as a view applies them.
    std::vector<std::string> AnalyseAndSync(SyncRun** runOut = nullptr) {
        // The rows are kept in the fixture because the run's reports are applied to them and tests
        // read them afterwards. A pointer handed out through runOut stays owned by the fixture and
        // dangles once the next RunOver replaces the run.
        rows = Analyse();
        RunOver(*rows, sink);
        if (runOut != nullptr) *runOut = run.get();
        return sink.events;
    }

    // Runs the plan of the rows and applies what it reports copied to them.
    void RunOver(SyncRow& jobRow, RecordingSink& recorder) {
        // Without clearing, a test that synchronises twice would find the first pass's statuses
        // mixed into its expectations for the second.
        recorder.events.clear();
        recorder.reports.clear();
        // The plan has to live until ApplyReports is done: its items drive the run, while its
        // rows, in matching positions, are what the reported indexes point at. The rows belong to
        // jobRow's tree, so that tree must stay unchanged in between.
        SyncPlan plan = PlanSync(jobRow);
        run = std::make_unique<SyncRun>(plan.items, dir / "data", job, recorder);
        run->Run();
        ApplyReports(plan, recorder);
    }

    // Goes from report to row through the item index, so the recorder must come from a run over
    // this very plan; an index from another plan would update the wrong row or reach past the end.
    // Other kinds of report leave the rows as they are.
    static void ApplyReports(const SyncPlan& plan, const RecordingSink& recorder) {
        for (const FileReport& report : recorder.reports) {
            if (report.kind == kStatusCopied) {
                ApplyCopied(*plan.rows[report.item], report.leftPath, report.rightPath);
            }
        }
    }

    // Drops the progress events so that exact comparisons don't depend on how often progress is
    // told. It reads the fixture's own sink, so runs given another recorder don't show up here.
    std::vector<std::string> Statuses() const {
        std::vector<std::string> out;
        for (const std::string& e : sink.events) {
            if (!e.starts_with("progress")) out.push_back(e);
        }
        return out;
    }

    RecordingSink sink;
    std::unique_ptr<SyncRow> rows;
    std::unique_ptr<SyncRun> run;
};

TEST_F(SyncRunTest, RightOnlyFileBelowNewFolders) {
    Put(R("a/b/c.txt"), "content", kNew);
    // Mode 0444 has no write bit for anyone. The check further down masks with 0222, so it passes
    // when all three write bits are clear, whatever the read bits are.
    ASSERT_EQ(chmod(R("a/b/c.txt").c_str(), 0444), 0);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(L("a/b/c.txt")), "content");
    struct stat st {};
    ASSERT_EQ(stat(L("a/b/c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kNew);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only attribute carried over";
    const auto files = FileRowsInOrder(*rows);
    ASSERT_EQ(files.size(), 1u);
    // Before the run this row had a file on the right side only; the left path is there because
    // the copied report was applied to it.
    EXPECT_EQ(files[0]->data.LeftPath, L("a/b/c.txt"));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{
                              "status 2 0 c.txt",
                              "status 3 0 c.txt",
                              "status 4 1 c.txt",
                          }));
    EXPECT_EQ(sink.reports.back().handled, 1);
    EXPECT_EQ(run->CopiedFiles(), 1);
    EXPECT_EQ(run->FailedFiles(), 0);
    EXPECT_EQ(sink.reports.back().leftPath, L("a/b/c.txt"));
    EXPECT_EQ(sink.reports.back().rightPath, R("a/b/c.txt"));
    EXPECT_EQ(sink.reports.back().item, 0u);
}

TEST_F(SyncRunTest, ALargeFileTellsTheBytesWrittenWhileItIsCopied) {
    // Larger than a copy's stretch and its buffer, so the copy takes more than one step.
    const int64_t size = 20 * 1024 * 1024 + 123;
    Put(L("big.bin"), std::string(static_cast<size_t>(size), 'b'), kNew);
    AnalyseAndSync();
    ASSERT_EQ(run->CopiedFiles(), 1);
    ASSERT_FALSE(sink.fileBytes.empty());
    const auto copied = std::find_if(sink.reports.begin(), sink.reports.end(),
                                     [](const FileReport& r) { return r.kind == kStatusCopied; });
    ASSERT_NE(copied, sink.reports.end());
    // Position of the copied report among all reports, the upper limit for the byte counts below.
    // If it stands at index 2, a count told after two reports passes, while one told after three
    // came too late.
    const auto copiedAt = static_cast<size_t>(copied - sink.reports.begin());
    int64_t last = 0;
    bool between = false;
    for (const auto& told : sink.fileBytes) {
        EXPECT_EQ(told.item, copied->item);
        EXPECT_GE(told.bytes, last) << "the count never goes back";
        EXPECT_LE(told.reportsBefore, copiedAt) << "told before the file is handled";
        // Both ends are excluded: a copy that told just 0 and the full 20,971,643 bytes would
        // leave this false and fail the test.
        between = between || (told.bytes > 0 && told.bytes < size);
        last = told.bytes;
    }
    EXPECT_TRUE(between) << "a position inside the file was told";
    EXPECT_EQ(last, size);
}

TEST_F(SyncRunTest, ReadOnlyTargetIsReplacedAndGetsTheSourcesAttributes) {
    Put(L("doc.txt"), "new content", kNew);
    Put(R("doc.txt"), "old", kOld);
    ASSERT_EQ(chmod(R("doc.txt").c_str(), 0444), 0);
    // Source and target differ in both write and executable bits, so the final 0755 can only match
    // if the source's mode replaced the 0444 of the old target.
    ASSERT_EQ(chmod(L("doc.txt").c_str(), 0755), 0);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(R("doc.txt")), "new content");
    struct stat st {};
    ASSERT_EQ(stat(R("doc.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "writable again, executable bits kept";
    EXPECT_EQ(st.st_mtim.tv_sec, kNew);
}

TEST_F(SyncRunTest, CopiedFilesAnalyseAsTheSame) {
    Put(L("one.txt"), "1", kNew);
    Put(L("deep/two.txt"), "22", kNew);
    Put(R("three.txt"), "333", kNew + 7);
    Put(L("same.txt"), "s", kOld);
    Put(R("same.txt"), "s", kOld);
    // Present on both sides with different times: the right one is newer, so it wins and the left
    // content is overwritten.
    Put(L("both.txt"), "left", kOld);
    Put(R("both.txt"), "right", kNew + 1);
    AnalyseAndSync();
    // Four copies: one.txt and deep/two.txt to the right, three.txt and both.txt to the left. The
    // file same.txt is equal on both sides and isn't counted.
    EXPECT_EQ(run->CopiedFiles(), 4);
    // The second analysis finds nothing to do only if the copies carried over what the comparison
    // looks at, so this guards against files being copied again on each run.
    auto again = Analyse();
    EXPECT_TRUE(again->children.empty());
    EXPECT_EQ(again->data.LeftChanges + again->data.RightChanges, 0);
    EXPECT_EQ(test::ReadFile(L("both.txt")), "right");
}

TEST_F(SyncRunTest, SaveOldFileKeepsTheVersionReplacedLast) {
    job.SaveOldFile = 1;
    Put(R("docs/a.txt"), "first", kOld);
    // Each new version is 10 seconds later than the one before, which makes its side the newer one
    // and decides the direction of the copy.
    Put(L("docs/a.txt"), "second", kOld + 10);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(R("__Save__/docs/a.txt")), "first");
    Put(L("docs/a.txt"), "third", kOld + 20);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(R("docs/a.txt")), "third");
    // One previous version is kept per file: "second" has taken the place of "first", which is now
    // gone.
    EXPECT_EQ(test::ReadFile(R("__Save__/docs/a.txt")), "second");
    struct stat st {};
    ASSERT_EQ(stat(R("__Save__/docs/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kOld + 10) << "the kept version keeps its time";

    // The other way round, into the left folder's __Save__.
    Put(R("docs/a.txt"), "fourth", kOld + 30);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(L("docs/a.txt")), "fourth");
    EXPECT_EQ(test::ReadFile(L("__Save__/docs/a.txt")), "third");
}

TEST_F(SyncRunTest, StalePreviousVersionIsDroppedWhenTheTargetIsNew) {
    job.SaveOldFile = 1;
    Put(L("gone.txt"), "fresh", kNew);
    // Nothing is replaced in this run, since the right folder has no gone.txt. A kept version left
    // in place would pass for the predecessor of a file it has nothing to do with.
    Put(R("__Save__/gone.txt"), "stale", kOld);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(R("gone.txt")), "fresh");
    EXPECT_FALSE(fs::exists(R("__Save__/gone.txt")));
}

TEST_F(SyncRunTest, RootEndingInASeparator) {
    job.SaveOldFile = 1;
    // One trailing separator on the left and two on the right, so that joining a root and a
    // relative path is tried with both. A path that kept the doubled separator is caught by the
    // search for "//" at the end.
    job.LFolder.FolerAllName = left() + "/";
    job.RFolder.FolerAllName = right() + "//";
    Put(L("x/new.txt"), "n", kNew);
    Put(L("a.txt"), "new", kNew);
    Put(R("a.txt"), "old", kOld);
    AnalyseAndSync();
    EXPECT_EQ(test::ReadFile(R("x/new.txt")), "n");
    EXPECT_EQ(test::ReadFile(R("__Save__/a.txt")), "old");
    EXPECT_EQ(FileRowsInOrder(*rows)[0]->data.RightPath.find("//"), std::string::npos);
}

TEST_F(SyncRunTest, UnchangedAndSwitchedOffRowsAreSilent) {
    Put(L("same.txt"), "s", kOld);
    Put(R("same.txt"), "s", kOld);
    Put(L("off.txt"), "o", kNew);
    Put(L("on.txt"), "o", kNew);
    AnalyseAndSync();  // first pass only to get rows; start again with one row switched off
    // Deleting the copies makes both files left-only again, so each would be copied if its row
    // allowed it.
    fs::remove(R("off.txt"));
    fs::remove(R("on.txt"));
    AnalysisSink quiet;
    AnalysisResult result = RunAnalysis(job, quiet);
    // The rows are built with kFilterAll here, unlike in Analyse, so the unchanged same.txt can be
    // among them and its silence in the reports is tested too.
    rows = RebuildRows(job, *result.tree, kFilterAll);
    for (SyncRow* row : FileRowsInOrder(*rows)) {
        if (row->data.Name == "off.txt") ApplyDirectionCommand(*row, DirectionCell::kDirect);
    }
    RunOver(*rows, sink);
    EXPECT_EQ(run->CopiedFiles(), 1);
    EXPECT_EQ(run->HandledFiles(), 1);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"status 2 0 on.txt", "status 3 0 on.txt",
                                                    "status 4 2 on.txt"}));
    EXPECT_FALSE(fs::exists(R("off.txt")));
}

TEST_F(SyncRunTest, VanishedSourceIsCountedAndTheRunGoesOn) {
    Put(L("a-vanishes.txt"), "a", kNew);
    Put(L("b-stays.txt"), "b", kNew);
    rows = Analyse();
    // The row still names the file, so the run meets the missing source only when it comes to copy
    // it.
    fs::remove(L("a-vanishes.txt"));
    RunOver(*rows, sink);
    EXPECT_EQ(run->FailedFiles(), 1);
    EXPECT_EQ(run->CopiedFiles(), 1);
    // A failed file counts as handled as well: one failure and one copy make two.
    EXPECT_EQ(run->HandledFiles(), 2);
    EXPECT_EQ(test::ReadFile(R("b-stays.txt")), "b");
    EXPECT_FALSE(fs::exists(R("a-vanishes.txt")));
    bool reported = false;
    for (const std::string& e : Statuses()) {
        // This status carries the full path of the source, whereas the statuses of successful
        // copies in the tests above end in the bare file name.
        if (e == "status 0 0 " + L("a-vanishes.txt")) reported = true;
    }
    EXPECT_TRUE(reported);
}

TEST_F(SyncRunTest, UnwritableTargetsAreCountedAndNothingIsLost) {
    // A file will stand where the new file's folder should be (made after the analysis,
    // which would otherwise leave the clash alone).
    Put(L("sub/x.txt"), "x", kNew);
    // A target whose previous version cannot be kept: a file is named __Save__.
    job.SaveOldFile = 1;
    Put(L("keep.txt"), "new", kNew);
    Put(R("keep.txt"), "old content", kOld);
    Put(R("__Save__"), "not a folder", kOld);
    // A file that can be copied all the same (into the left folder, whose __Save__ works).
    Put(R("fine.txt"), "fine", kNew);

    rows = Analyse();
    Put(R("sub"), "a file named like the folder", kNew + 100);
    RunOver(*rows, sink);
    EXPECT_EQ(run->FailedFiles(), 2);
    EXPECT_EQ(test::ReadFile(R("sub")), "a file named like the folder");
    // When the previous version can't be put aside, the target must stay untouched; replacing it
    // anyway would lose the only copy of the old content.
    EXPECT_EQ(test::ReadFile(R("keep.txt")), "old content");
    EXPECT_EQ(test::ReadFile(L("fine.txt")), "fine");
    int writeErrors = 0;
    for (const std::string& e : sink.events) {
        if (e == "writeerror " + R("sub/x.txt") || e == "writeerror " + R("keep.txt")) {
            ++writeErrors;
        }
    }
    EXPECT_EQ(writeErrors, 2);
    // A failure partway through must not leave a temporary file anywhere below the right folder,
    // so the search goes into subfolders too.
    for (const auto& entry : fs::recursive_directory_iterator(right())) {
        EXPECT_FALSE(IsOwnTemporaryName(entry.path().filename().string())) << entry.path();
    }
}

TEST_F(SyncRunTest, CancelFinishesTheCurrentFileAndStartsNoOther) {
    for (int i = 0; i < 5; ++i) Put(L("f" + std::to_string(i)), "data", kNew);
    // Declared before the run that receives a pointer to its flag, so it is destroyed after that
    // run.
    JobRunState state;
    class CancellingSink : public RecordingSink {
      public:
        explicit CancellingSink(JobRunState& state) : m_state(state) {}
        void EngineStatus(const FileReport& report) override {
            RecordingSink::EngineStatus(report);
            // The stop is requested while the first file is in progress. That file must still be
            // completed, which gives one copied and one handled out of five.
            if (report.kind == kStatusWriting) m_state.StopRequested = true;
        }

      private:
        JobRunState& m_state;
    } cancelling(state);
    rows = Analyse();
    SyncRun syncRun(PlanSync(*rows).items, dir / "data", job, cancelling, &state.StopRequested);
    syncRun.Run();
    EXPECT_EQ(syncRun.CopiedFiles(), 1);
    EXPECT_EQ(syncRun.HandledFiles(), 1);
    // Counts whatever lies directly in the right folder, so a temporary file left by the cancelled
    // run would fail this as surely as a second copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(right()), fs::directory_iterator()), 1);
}

TEST_F(SyncRunTest, LeftoverTemporaryFilesAreNeverSeenAndAreRemoved) {
    const std::string leftover = ".~twinfold-0123456789ab.tmp";
    EXPECT_TRUE(IsOwnTemporaryName(TemporaryFileName()));
    EXPECT_TRUE(IsOwnTemporaryName(leftover));
    Put(R("docs/" + leftover), "half a file", kNew);
    Put(L("docs/" + leftover), "half a file", kNew);
    Put(L("docs/real.txt"), "real", kNew);
    AnalyseAndSync();
    EXPECT_EQ(run->CopiedFiles(), 1);
    // The right docs folder is the one this run writes to, and removal is checked there; nothing
    // is asserted about the leftover on the left.
    EXPECT_FALSE(fs::exists(R("docs/" + leftover)));
    EXPECT_EQ(test::ReadFile(R("docs/real.txt")), "real");
}

TEST_F(SyncRunTest, ThreadedRunCallsItsEndHandlerLast) {
    Put(L("a"), "a", kNew);
    rows = Analyse();
    class EndAwareSink : public RecordingSink {
      public:
        void EngineStatus(const FileReport& report) override {
            // Checked inside the callback, so a report that arrives after the end handler is
            // caught at the moment it happens.
            EXPECT_FALSE(ended.load());
            RecordingSink::EngineStatus(report);
        }
        std::atomic<bool> ended{false};
    } endAware;
    SyncRun syncRun(PlanSync(*rows).items, dir / "data", job, endAware);
    syncRun.Start([&] { endAware.ended = true; });
    // Wait may return only once the end handler has run, as the flag is checked right after it.
    syncRun.Wait();
    EXPECT_TRUE(endAware.ended);
    EXPECT_EQ(syncRun.CopiedFiles(), 1);
}

// A child process synchronises many files and is killed at a random moment; every target must
// hold its old or its new content, whole, and a later run must finish the work.
TEST_F(SyncRunTest, KilledRunLeavesEveryTargetOldOrNew) {
    // More files than one flushed group holds, so that kills land in every phase: writing
    // new contents, flushing, and putting them in place.
    constexpr int kFiles = 1100;
    // Old and new content of a file have equal length but differ in each byte, so neither a mix
    // nor a cut-off file can equal either. For i = 4, "NEW" gives 2052 times 'E' followed by
    // "NEW", and "old" gives 2052 times 'l' followed by "old".
    const auto content = [](const char* tag, int i) {
        return std::string(static_cast<size_t>(2000 + i * 13), tag[i % 3]) + tag;
    };
    const auto makeTrees = [&] {
        fs::remove_all(left());
        fs::remove_all(right());
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i);
            Put(L(name), content("NEW", i), kNew);
            // Every fifth file has no target yet, 220 of the 1100, so both creating and replacing
            // are interrupted.
            if (i % 5 != 0) Put(R(name), content("old", i), kOld);
        }
        rows = Analyse();
    };
    const auto startChild = [&] {
        // The child works on its own copy of the rows and the job, so the parent's stay as
        // analysed and two children can start from the same state. Its counters are lost to the
        // parent, which can judge the result only by what is on disk.
        const pid_t child = fork();
        if (child == 0) {
            RecordingSink quiet;
            SyncRun syncRun(PlanSync(*rows).items, dir / "data", job, quiet);
            syncRun.Run();
            // Leaves without returning into the test body, which would otherwise go on in two
            // processes, and without running exit handlers or flushing output buffers inherited
            // from the parent.
            _exit(0);
        }
        return child;
    };
    // Runs the synchronisation in a child process, killed after `delay` unless negative; with
    // `concurrent`, a second child runs the same rows at the same time and is not killed.
    const auto runChild = [&](std::chrono::microseconds delay, bool concurrent = false) {
        const pid_t child = startChild();
        const pid_t second = concurrent ? startChild() : -1;
        if (delay.count() >= 0) {
            std::this_thread::sleep_for(delay);
            // Harmless if the child has already finished: until waitpid collects it, its process
            // id can't be given to another process.
            kill(child, SIGKILL);
        }
        int status = 0;
        // Both children are collected before the caller looks at the folders, so nothing is still
        // writing during the checks. The test on second matters because waitpid with -1 would wait
        // for any child.
        waitpid(child, &status, 0);
        if (second > 0) waitpid(second, &status, 0);
    };

    // How long a whole run takes here; kills are spread over that time.
    makeTrees();
    const auto start = std::chrono::steady_clock::now();
    runChild(std::chrono::microseconds(-1));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);

    // The fixed seed repeats the same sequence of random numbers, but the delays still vary with
    // the measured duration.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 12; ++round) {
        // Odd rounds keep old versions, even ones don't. It is set before the children are forked,
        // as they inherit the job as it stands then.
        job.SaveOldFile = round % 2;
        makeTrees();
        // The delay lies between 0 and the whole measured time, both included. Rounds 8 to 11 add
        // the second, unkilled child, so these also test two runs working on the same folders.
        runChild(std::chrono::microseconds(rng() % (whole.count() + 1)), round >= 8);

        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i);
            if (!fs::exists(R(name))) {
                // A target may be absent only if it never existed, which means i is a multiple of
                // 5. For the others, absence would show that the old file was removed before the
                // new one was in place.
                EXPECT_EQ(i % 5, 0) << "round " << round << ": " << name << " went missing";
                continue;
            }
            const std::string now = test::ReadFile(R(name));
            EXPECT_TRUE(now == content("NEW", i) || now == content("old", i))
                << "round " << round << ": " << name << " holds a mix";
            // A kept version need not exist yet, but if it does it must be the whole old content.
            // In rounds 9 and 11 this also demands that the second run doesn't push an already
            // replaced file into __Save__.
            if (job.SaveOldFile == 1 && fs::exists(R("__Save__/" + name))) {
                EXPECT_EQ(test::ReadFile(R("__Save__/" + name)), content("old", i))
                    << "round " << round << ": " << name;
            }
        }
        // The next analysis sees no leftovers, and the next run completes the work.
        auto again = Analyse();
        // A std::function, because the lambda has to call itself by name for the child rows.
        std::function<void(const SyncRow&)> noTemporary = [&](const SyncRow& row) {
            EXPECT_FALSE(IsOwnTemporaryName(row.data.Name)) << row.data.Name;
            for (const auto& child2 : row.children) noTemporary(*child2);
        };
        noTemporary(*again);
        RecordingSink quiet;
        // Planned from the fresh analysis and not from the earlier rows, so it covers just what
        // the interrupted run left undone.
        SyncRun finish(PlanSync(*again).items, dir / "data", job, quiet);
        finish.Run();
        EXPECT_EQ(finish.FailedFiles(), 0);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i);
            EXPECT_EQ(test::ReadFile(R(name)), content("NEW", i)) << name;
        }
        // Leftovers go with the next run into their folder. When the waiting run was the one
        // killed, after the other had done everything, no later run writes there: they stay,
        // unseen by every analysis (checked above).
        if (round < 8) {
            for (const auto& entry : fs::recursive_directory_iterator(right())) {
                EXPECT_FALSE(IsOwnTemporaryName(entry.path().filename().string())) << entry.path();
            }
        }
    }
}

// An owner that drops its worker mid-run (a page closed, the program quitting) gets it
// stopped and joined at once; nothing waits for the owner's thread.
TEST_F(SyncRunTest, DestroyingWorkersMidRunStopsThem) {
    for (int i = 0; i < 400; ++i)
        Put(L("d" + std::to_string(i % 20) + "/f" + std::to_string(i)), "x", kNew);
    rows = Analyse();
    class SlowSink : public RecordingSink {
      public:
        void EngineStatus(const FileReport& report) override {
            RecordingSink::EngineStatus(report);
            // Slows down the run, since the check on copied relies on the worker still being busy
            // after the 20 ms wait below.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } slow;
    // Lives outside the block because the end handler writes to it while the worker is being
    // destroyed. If the handler didn't run at all it would stay 0 and the comparison below would
    // still hold.
    int copied = 0;
    {
        SyncRun worker(PlanSync(*rows).items, dir / "data", job, slow);
        worker.Start([&] { copied = worker.CopiedFiles(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }  // destroyed while running
    EXPECT_LT(copied, 400);

    AnalysisSink quiet;
    bool ended = false;
    {
        // Destroyed right after construction, with no wait in between. The handler writes to a
        // local through a reference, so the destructor must not return before the handler has
        // finished.
        Analyzer analysis(job, quiet, [&](AnalysisResult) { ended = true; });
    }
    EXPECT_TRUE(ended) << "the end handler ran before the worker was gone";
}

}  // namespace
}  // namespace twinfold
