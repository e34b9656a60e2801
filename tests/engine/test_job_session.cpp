// A job's session without a window: its triggers on a fake clock, its follow-ups, cancel and
// the switch-off asked of a recording fake. The reports reach the test's thread through the
// session's inbox, which the test drains itself.

#include "engine/JobSession.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ReportInbox.h"
#include "engine/ResultTree.h"
#include "jobs/Job.h"
#include "tests/engine/LocalPairFixture.h"

namespace twinfold {
namespace {

using test::kNewTime;
using test::kOldTime;

// The session's clocks: the test ticks them by hand and sees what the session asked of them.
class FakeTimers final : public SessionTimers {
  public:
    // Both switches keep just the last thing the session asked for; no time passes until a test
    // calls PeriodTick.
    void RunClock(bool run) override { clock = run; }
    void RunPeriod(bool run) override { period = run; }
    bool clock = false;
    bool period = false;
};

// Counts the switch-offs asked for instead of switching anything off.
class RecordingPowerOff final : public PowerOffRequest {
  public:
    void RequestPowerOff(const std::string& outcome) override { outcomes.push_back(outcome); }
    std::vector<std::string> outcomes;
};

// What the session told, in order.
class RecordingEvents final : public JobSessionEvents {
  public:
    void StateChanged() override { ++stateChanges; }
    // An error line lands in both texts, so log holds the full course and errors only the part a
    // test wants to compare exactly.
    void LogLine(const std::string& line, bool error) override {
        log += line + "\n";
        if (error) errors += line + "\n";
    }
    void AnalysisFinished() override { ++analyses; }
    void SyncFinished() override { ++syncs; }
    int stateChanges = 0;
    int analyses = 0;
    int syncs = 0;
    std::string log;
    std::string errors;
};

// Gives each test a pair with three differences: a.txt is only on the left, r.txt only on the
// right, and newer.txt is on both with the left one newer. A two-way job thus copies two files to
// the right and one to the left. The test sets the job's fields, calls Make, and drives the
// session by hand.
class JobSessionTest : public test::LocalPairFixture {
  protected:
    JobSessionTest() {
        test::MakeDirs(dir / "data");
        Put(L("a.txt"), "left only", kNewTime);
        Put(R("r.txt"), "right only", kNewTime);
        Put(L("newer.txt"), "new left", kNewTime);
        Put(R("newer.txt"), "old right", kOldTime);
    }

    // Builds a session on the fixture's job and run state and replaces the one before it. Tests
    // that loop over cases call this again, so the earlier session must have come to rest by then:
    // both share the same run state. The job can still be changed afterwards, and the session sees
    // the change.
    JobSession& Make() {
        SessionSetup setup;
        setup.dataFolder = dir / "data";
        setup.tellOutcomes = false;
        session = std::make_unique<JobSession>(job, run, std::move(setup));
        session->SetEvents(&events);
        session->SetTimers(&timers);
        session->SetPowerOff(&powerOff);
        return *session;
    }

    // Hands the reports on until the running work (and whatever follows it) has ended.
    void Settle() {
        session->Inbox()->HandleUntil([this] { return !session->Busy(); });
    }

    // The session holds pointers to the fakes below and uses this run state. It is declared last,
    // so it is destroyed first, while they still exist.
    JobRunState run;
    FakeTimers timers;
    RecordingPowerOff powerOff;
    RecordingEvents events;
    std::unique_ptr<JobSession> session;
};

TEST_F(JobSessionTest, StartsIdleWithoutRunningAClock) {
    JobSession& s = Make();
    EXPECT_EQ(s.State(), SessionState::kIdle);
    EXPECT_FALSE(s.Busy());
    EXPECT_FALSE(timers.clock);
    EXPECT_FALSE(timers.period);
    ASSERT_NE(s.JobRow(), nullptr);
    EXPECT_TRUE(s.JobRow()->children.empty());
    EXPECT_EQ(s.Status(), "Click Analyze to start");
}

TEST_F(JobSessionTest, AnalysisGoesThroughItsStatesAndLeavesRowsForSync) {
    JobSession& s = Make();
    // Only starts the work. The session stays in kAnalysing until Settle hands on the reports,
    // however fast the work ends, so the checks in between do not depend on timing.
    s.Analyze();
    EXPECT_EQ(s.State(), SessionState::kAnalysing);
    EXPECT_TRUE(s.CanCancel());
    EXPECT_TRUE(timers.clock);
    EXPECT_TRUE(run.Busy.load());
    Settle();
    EXPECT_EQ(s.State(), SessionState::kAnalysed);
    EXPECT_FALSE(timers.clock);
    EXPECT_FALSE(run.Busy.load());
    EXPECT_EQ(events.analyses, 1);
    ASSERT_NE(s.ResultTree(), nullptr);
    // To the right go a.txt and newer.txt, to the left goes r.txt: the three files counted as
    // copied after the synchronisation.
    EXPECT_EQ(s.Totals().toRight, 2);
    EXPECT_EQ(s.Totals().toLeft, 1);
    EXPECT_EQ(s.LastAnalysis().kind, AnalysisEnding::kDone);
    EXPECT_EQ(s.Status(), " Analyzing Done!");

    EXPECT_EQ(s.SyncClicked(), SyncRequest::kStarted);
    EXPECT_EQ(s.State(), SessionState::kSynchronising);
    EXPECT_TRUE(s.RowsLent());
    Settle();
    EXPECT_EQ(s.State(), SessionState::kIdle);
    EXPECT_EQ(events.syncs, 1);
    EXPECT_EQ(s.CopiedFiles(), 3);
    EXPECT_EQ(s.FailedFiles(), 0);
    EXPECT_EQ(test::ReadFile(R("a.txt")), "left only");
    EXPECT_EQ(test::ReadFile(L("r.txt")), "right only");
    EXPECT_EQ(test::ReadFile(R("newer.txt")), "new left");
    EXPECT_NE(
        events.log.find("Total numbers of error files : 0; Total numbers of synched files : 3"),
        std::string::npos);
    // Sync is open only after an analysis.
    EXPECT_EQ(s.SyncClicked(), SyncRequest::kDropped);
    // Both sides are now equal. The click is accepted as valid but starts nothing, and the session
    // keeps its analysed state instead of falling back to idle.
    s.Analyze();
    Settle();
    EXPECT_EQ(s.SyncClicked(), SyncRequest::kNothingToCopy);
    EXPECT_EQ(s.State(), SessionState::kAnalysed);
}

TEST_F(JobSessionTest, ARefusedPairLeavesTheSessionIdleAndOwesNothing) {
    job.RFolder.FolerAllName = left();
    job.LogoffAnalyze = 1;
    JobSession& s = Make();
    // The refusal comes within the call itself, so there is no Settle. Although LogoffAnalyze is
    // set, an analysis that never began asks for no switch-off.
    s.Analyze();
    EXPECT_EQ(s.State(), SessionState::kIdle);
    EXPECT_FALSE(timers.clock);
    EXPECT_EQ(s.LastAnalysis().kind, AnalysisEnding::kRefused);
    EXPECT_EQ(events.errors, "Left and right folders are the same\n");
    EXPECT_TRUE(powerOff.outcomes.empty());
}

TEST_F(JobSessionTest, AnUnreachableFolderEndsWithoutAResultAndKeepsTheOwedSync) {
    job.StartSync = 1;
    job.LFolder.FolerAllName = dir / "gone";
    JobSession& s = Make();
    s.Bind();
    s.Analyze();
    Settle();
    EXPECT_EQ(s.State(), SessionState::kIdle);
    EXPECT_EQ(s.LastAnalysis().kind, AnalysisEnding::kUnreachable);
    EXPECT_EQ(s.LastAnalysis().noConnect, kLeftUnreachable);
    // The owed synchronisation waits for an analysis that has a result, so a missing folder does
    // not use it up. A cancel, in contrast, drops it.
    EXPECT_TRUE(s.SyncAfterAnalysis());
    EXPECT_EQ(events.syncs, 0);
}

// The start triggers: StartAnalyze analyses at once, StartSync owes one synchronisation to
// the next analysis with a result.
TEST_F(JobSessionTest, StartTriggers) {
    struct Case {
        int32_t startAnalyze, startSync;
        bool analysesAtBinding;
        int syncsAfterTwoAnalyses;
    };
    // With {0, 1} the first analysis by hand pays the owed synchronisation and the second finds
    // none owed. With {1, 1} the analysis at binding pays it. By then the earlier case has already
    // made the folders equal, so an owed synchronisation reports its end even with nothing left to
    // copy.
    for (const Case c :
         {Case{0, 0, false, 0}, Case{1, 0, true, 0}, Case{0, 1, false, 1}, Case{1, 1, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.startAnalyze) + std::to_string(c.startSync));
        job.StartAnalyze = c.startAnalyze;
        job.StartSync = c.startSync;
        events = RecordingEvents{};
        JobSession& s = Make();
        s.Bind();
        EXPECT_EQ(s.Busy(), c.analysesAtBinding);
        Settle();
        if (!c.analysesAtBinding) {
            s.Analyze();
            Settle();
        }
        s.Analyze();
        Settle();
        EXPECT_EQ(events.syncs, c.syncsAfterTwoAnalyses);
        EXPECT_FALSE(s.SyncAfterAnalysis());
    }
}

// A period of N minutes falls due at the Nth tick, not one later, and again N ticks on.
TEST_F(JobSessionTest, APeriodFallsDueOnItsOwnTick) {
    struct Case {
        int32_t hours, minutes;
        int due;  // the tick that analyses; 0 for never within 200
    };
    // Zero hours and minutes count as one minute. A negative part rules the period out even if the
    // sum is positive: {1, -1} would give 59 and still never falls due. 71582789 hours are
    // 4294967340 minutes, which wraps to 44 in 32 bits, so a wrapped product would show up as an
    // analysis at tick 44.
    for (const Case c : {Case{0, 5, 5}, Case{0, 1, 1}, Case{0, 0, 1}, Case{1, 0, 60},
                         Case{-1, 30, 0}, Case{1, -1, 0}, Case{71582789, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.hours) + ":" + std::to_string(c.minutes));
        job.PeriodAnalyze = 1;
        job.Hours = c.hours;
        job.minutes = c.minutes;
        events = RecordingEvents{};
        JobSession& s = Make();
        s.Bind();
        // The period clock runs in the cases that never fall due as well; it is the tick that
        // decides.
        EXPECT_TRUE(timers.period);
        int analysedAt = 0;
        for (int tick = 1; tick <= 200 && analysedAt == 0; ++tick) {
            s.PeriodTick();
            if (s.Busy()) analysedAt = tick;
        }
        EXPECT_EQ(analysedAt, c.due);
        if (c.due == 0) continue;
        Settle();
        EXPECT_EQ(s.PeriodTickCount(), 0);
        // The count began again at zero, so due - 1 ticks must stay quiet. For a period of one
        // minute this loop does not run at all and the very next tick analyses.
        for (int tick = 1; tick < c.due; ++tick) s.PeriodTick();
        EXPECT_FALSE(s.Busy());
        s.PeriodTick();
        EXPECT_TRUE(s.Busy());
        Settle();
    }
}

TEST_F(JobSessionTest, ABusySessionOnlyCountsItsTicksAndAnalysesAtTheFirstIdleOne) {
    job.PeriodAnalyze = 1;
    job.Hours = 0;
    job.minutes = 2;
    JobSession& s = Make();
    s.Bind();
    s.PeriodTick();
    s.Analyze();
    s.PeriodTick();  // due, but busy: only counts
    EXPECT_EQ(s.PeriodTickCount(), 2);
    Settle();
    EXPECT_EQ(events.analyses, 1);
    // The count already stands at 2 with a period of 2, so this third tick is past due. It still
    // starts the analysis, which a test for exactly the due count would miss, and sets the count
    // back to zero.
    s.PeriodTick();
    EXPECT_TRUE(s.Busy());
    EXPECT_EQ(s.PeriodTickCount(), 0);
    Settle();
}

// An owed synchronisation runs once, even when the start and the period both owe it.
TEST_F(JobSessionTest, AnOwedSyncRunsOnce) {
    job.StartSync = 1;
    job.PeriodAnalyze = 1;
    job.PeriodSync = 1;
    job.Hours = 0;
    job.minutes = 1;
    JobSession& s = Make();
    s.Bind();
    EXPECT_TRUE(s.SyncAfterAnalysis());
    // The period is one minute, so this tick starts the analysis and adds the period's debt to the
    // one from the start. Both flags are then set for the same analysis.
    s.PeriodTick();
    EXPECT_TRUE(s.SyncAfterPeriodic());
    Settle();  // the analysis, then the one synchronisation it is followed by
    EXPECT_EQ(events.analyses, 1);
    EXPECT_EQ(events.syncs, 1);
    EXPECT_FALSE(s.SyncAfterAnalysis());
    EXPECT_FALSE(s.SyncAfterPeriodic());
    s.Analyze();
    Settle();
    EXPECT_EQ(events.syncs, 1);
}

TEST_F(JobSessionTest, CancelDuringAnAnalysisLeavesNoResultAndNoFollowUp) {
    for (int i = 0; i < 300; ++i) Put(L("many/f" + std::to_string(i)), "x", kNewTime);
    job.StartSync = 1;
    job.LogoffAnalyze = 1;
    JobSession& s = Make();
    s.Bind();
    s.Analyze();
    // No report has been handed on yet, so the session still counts as analysing and the cancel
    // always arrives in time.
    s.Cancel();
    EXPECT_FALSE(s.CanCancel());
    EXPECT_TRUE(run.StopRequested.load());
    Settle();
    EXPECT_EQ(s.State(), SessionState::kIdle);
    EXPECT_EQ(s.LastAnalysis().kind, AnalysisEnding::kCancelled);
    EXPECT_EQ(s.ResultTree(), nullptr);
    // The cancel clears the debt, so a later analysis would not be followed by a synchronisation
    // the user had stopped.
    EXPECT_FALSE(s.SyncAfterAnalysis());
    EXPECT_EQ(events.syncs, 0);
    EXPECT_TRUE(powerOff.outcomes.empty());
    EXPECT_NE(events.log.find("not switched off: the analysis was canceled"), std::string::npos);
}

// LogoffAnalyze waits for the owed synchronisation; LogoffSync follows a synchronisation that
// was not cancelled. One request either way.
TEST_F(JobSessionTest, PowerOffFollowsTheLastRunOnce) {
    struct Case {
        int32_t logoffAnalyze, logoffSync, startSync;
        size_t requests;
        int syncs;
    };
    // {1, 0, 1} asks after the synchronisation, not after the analysis. {1, 1, 1} has two reasons
    // and still makes one request. {0, 1, 0} makes none, because no synchronisation ever runs.
    for (const Case c : {Case{1, 0, 0, 1, 0}, Case{1, 0, 1, 1, 1}, Case{0, 1, 1, 1, 1},
                         Case{1, 1, 1, 1, 1}, Case{0, 1, 0, 0, 0}, Case{0, 0, 1, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.logoffAnalyze) + std::to_string(c.logoffSync) +
                     std::to_string(c.startSync));
        job.LogoffAnalyze = c.logoffAnalyze;
        job.LogoffSync = c.logoffSync;
        job.StartSync = c.startSync;
        events = RecordingEvents{};
        powerOff.outcomes.clear();
        JobSession& s = Make();
        s.Bind();
        s.Analyze();
        // The analysis asks at its end only when no synchronisation follows it.
        s.Inbox()->HandleUntil([&] { return events.analyses == 1; });
        EXPECT_EQ(powerOff.outcomes.size(), c.logoffAnalyze == 1 && c.startSync == 0 ? 1u : 0u);
        Settle();
        EXPECT_EQ(events.syncs, c.syncs);
        EXPECT_EQ(powerOff.outcomes.size(), c.requests);
    }
}

TEST_F(JobSessionTest, ABackupJobNeverCopiesIntoTheLeftFolder) {
    job.SyncDirection = 2;  // Backup: left to right only
    JobSession& s = Make();
    s.Analyze();
    Settle();
    // The file that is only on the right, r.txt, counts for neither direction, so two of the three
    // differences remain to be copied.
    EXPECT_EQ(s.Totals().toLeft, 0);
    EXPECT_EQ(s.Totals().toRight, 2);
    EXPECT_EQ(s.SyncClicked(), SyncRequest::kStarted);
    Settle();
    EXPECT_EQ(s.CopiedFiles(), 2);
    EXPECT_NE(::access(L("r.txt").c_str(), F_OK), 0);
    EXPECT_EQ(test::ReadFile(R("newer.txt")), "new left");
}

TEST_F(JobSessionTest, ADeletedJobIsNeverRunAndItsTriggerStops) {
    job.PeriodAnalyze = 1;
    job.minutes = 0;
    job.Hours = 0;
    JobSession& s = Make();
    s.Bind();
    // The job is marked after Bind, so the session has to look at its state on each trigger. With
    // a period of zero the next tick would otherwise analyse.
    job.ListState = Job::kDeleted;
    s.PeriodTick();
    EXPECT_FALSE(s.Busy());
    EXPECT_FALSE(timers.period);
    s.Analyze();
    EXPECT_FALSE(s.Busy());
}

TEST_F(JobSessionTest, ChangedFoldersDropTheRowsBeforeAnySync) {
    JobSession& s = Make();
    s.Analyze();
    Settle();
    // The rows describe the old pair of folders. JobChanged compares and drops them, so a later
    // click cannot copy by a result that belongs to another folder.
    job.RFolder.FolerAllName = dir / "elsewhere";
    EXPECT_TRUE(s.JobChanged());
    EXPECT_EQ(s.State(), SessionState::kIdle);
    EXPECT_EQ(s.ResultTree(), nullptr);
    EXPECT_EQ(s.SyncClicked(), SyncRequest::kDropped);
}

TEST_F(JobSessionTest, StoppingARunJoinsItAndOwesNothing) {
    for (int i = 0; i < 300; ++i) Put(L("many/f" + std::to_string(i)), "x", kNewTime);
    job.StartSync = 1;
    JobSession& s = Make();
    s.Bind();
    s.Analyze();
    // Returns only when the work has ended, so no Settle is needed. The stopped analysis is not
    // told as finished, and the owed synchronisation does not start.
    const std::string line = s.StopRun("the window was closed");
    EXPECT_FALSE(s.Busy());
    EXPECT_NE(line.find("was stopped (the window was closed)"), std::string::npos);
    EXPECT_FALSE(run.Busy.load());
    // With nothing running there is nothing to stop, and the empty line tells the caller that
    // there is nothing to log.
    EXPECT_TRUE(s.StopRun("again").empty());
    EXPECT_EQ(events.analyses, 0);
}

}  // namespace
}  // namespace twinfold
