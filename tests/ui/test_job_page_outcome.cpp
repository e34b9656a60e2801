// What the job's page tells about a synchronisation that ended: the journal always, the
// desktop when the page is not in front. A dbus-daemon of the test's own with a small
// notification server stands in for the desktop, a socket for the journal.

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ResultTree.h"
#include "jobs/Job.h"
#include "tests/support/JournalStandIn.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"
#include "ui/jobpage/JobPage.h"

namespace twinfold {
namespace {

using test::JournalStandIn;

constexpr time_t kOld = 1600000000;
constexpr time_t kNew = 1700000000;

class JobPageOutcomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::TestApp();
        ASSERT_TRUE(journal.bound());
        ASSERT_FALSE(bus.address().empty()) << bus.error();
        ASSERT_TRUE(server.Ready()) << server.error();
        Put("left/new.txt", "new", kNew);
        Put("left/clash.txt", "short", kOld);
        Put("right/clash.txt", "longer", kOld);
        test::MakeDirs(dir / "data");
        job.SyncName = "Holiday photos";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "left";
        job.RFolder.DeviceType = FolderSource::kLocal;
        job.RFolder.FolerAllName = dir / "right";
        // A periodic analysis followed by a synchronisation, every minute.
        job.PeriodAnalyze = 1;
        job.PeriodSync = 1;
        job.Hours = 0;
        job.minutes = 1;
    }

    void Put(const std::string& rel, const std::string& content, time_t when) {
        test::WriteFile(dir / rel, content);
        test::SetMTime(dir / rel, when);
    }

    // Lets the period fall due and waits for the synchronisation that follows.
    void PeriodicRun(JobPage& view) {
        view.BindJob();
        QSignalSpy synced(&view, &JobPage::SyncEnded);
        view.PeriodTick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return synced.count() > 0; }, 30000));
    }

    test::TempDir dir;
    JournalStandIn journal{dir / "journal.sock"};
    test::ScopedEnv journalSocket{"TWINFOLD_JOURNAL_SOCKET", journal.path()};
    test::SessionBus bus;
    test::ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    test::FakeNotificationServer server{bus.address(), false};
    Job job;
    JobRunState run;
};

TEST_F(JobPageOutcomeTest, PeriodicRunBehindOtherWindowsReachesTheDesktop) {
    JobPage view(job, run, dir / "data");  // never shown: not in front
    PeriodicRun(view);
    EXPECT_EQ(test::ReadFile(dir / "right/new.txt"), "new");

    const auto fields = JournalStandIn::Fields(journal.Next());
    EXPECT_EQ(fields.at("TWINFOLD_JOB"), "Holiday photos");
    EXPECT_EQ(fields.at("TWINFOLD_OUTCOME"), "conflicts");
    const auto notices = server.WaitFor(1);
    EXPECT_EQ(notices[0].summary, "Twinfold: Holiday photos left files to decide");
    EXPECT_EQ(notices[0].body, "1 conflict was left for you to decide, 1 file copied");
}

TEST_F(JobPageOutcomeTest, RunOfThePageInFrontIsOnlyWrittenDown) {
    JobPage view(job, run, dir / "data");
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    PeriodicRun(view);
    const auto fields = JournalStandIn::Fields(journal.Next());
    EXPECT_EQ(fields.at("TWINFOLD_OUTCOME"), "conflicts");
    // The notice, had there been one, is sent right after the journal line by the same
    // thread; a later run's notice arrives after it.
    view.hide();
    Put("left/new.txt", "newer", kNew + 60);
    Put("left/more.txt", "more", kNew);
    PeriodicRun(view);
    (void)journal.Next();
    const auto notices = server.WaitFor(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].body.find("2 files copied"), std::string::npos) << notices[0].body;
    EXPECT_EQ(test::ReadFile(dir / "right/new.txt"), "newer");
}

// A periodic analysis that ends before anything is compared (a folder out of reach, a pair
// refused) is told like a synchronisation that failed.
TEST_F(JobPageOutcomeTest, PeriodicAnalysisThatCannotStartReachesTheDesktop) {
    struct Case {
        const char* right;  // below the test folder
        const char* outcome;
    };
    size_t told = 0;
    for (const Case c : {Case{"gone", "unreachable"}, Case{"left", "refused"}}) {
        job.RFolder.FolerAllName = dir / c.right;
        job.PeriodSync = 0;
        JobPage view(job, run, dir / "data");  // never shown: not in front
        view.BindJob();
        QSignalSpy ended(&view, &JobPage::AnalysisEnded);
        view.PeriodTick();
        if (std::string(c.outcome) == "unreachable") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
        }
        const auto fields = JournalStandIn::Fields(journal.Next());
        EXPECT_EQ(fields.at("TWINFOLD_JOB"), "Holiday photos") << c.right;
        EXPECT_EQ(fields.at("TWINFOLD_OUTCOME"), c.outcome) << c.right;
        const auto notices = server.WaitFor(++told);
        ASSERT_EQ(notices.size(), told) << c.right;
        EXPECT_NE(notices.back().summary.find("Holiday photos"), std::string::npos)
            << notices.back().summary;
    }
}

}  // namespace
}  // namespace twinfold
