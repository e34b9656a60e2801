// How an unattended run's outcome is judged and told: the kind and text of each outcome,
// the conflicts an analysis leaves, and the journal line and desktop notice it gives.

#include "engine/RunOutcome.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/ResultTree.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/support/JournalStandIn.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::JournalStandIn;

TEST(RunOutcomeTable, KindAndTextOfEachOutcome) {
    // The outcomes are filled by position: job, refusal, unreachable text, broken text, then the
    // counts of failed files, copied files, unlisted folders and conflicts. Changing the order of
    // RunOutcome's members would silently shift these values, above all among the four strings and
    // the four counts.
    struct Case {
        const char* name;
        RunOutcome outcome;
        OutcomeKind kind;
        const char* text;
    } cases[] = {
        {"done", {"Docs", "", "", "", 0, 3, 0, 0}, OutcomeKind::kDone, "3 files copied"},
        {"one file", {"Docs", "", "", "", 0, 1, 0, 0}, OutcomeKind::kDone, "1 file copied"},
        {"failed",
         {"Docs", "", "", "", 2, 5, 0, 0},
         OutcomeKind::kFailed,
         "2 files failed, 5 files copied"},
        {"not listed",
         {"Docs", "", "", "", 0, 0, 1, 0},
         OutcomeKind::kFailed,
         "1 folder could not be listed, 0 files copied"},
        {"conflicts",
         {"Docs", "", "", "", 0, 4, 0, 2},
         OutcomeKind::kConflicts,
         "2 conflicts were left for you to decide, 4 files "
         "copied"},
        {"one conflict",
         {"Docs", "", "", "", 0, 0, 0, 1},
         OutcomeKind::kConflicts,
         "1 conflict was left for you to decide, 0 files copied"},
        {"unreachable",
         {"Docs", "", "Cann't connect the right folder!", "", 0, 0, 0, 0},
         OutcomeKind::kUnreachable,
         "Cann't connect the right folder!"},
        {"refused",
         {"Docs", "The two folders are the same", "", "", 0, 0, 0, 0},
         OutcomeKind::kRefused,
         "The two folders are the same"},
        {"broken",
         {"", "", "", "Only 1 of the 3 jobs could be read", 0, 0, 0, 0},
         OutcomeKind::kBroken,
         "Only 1 of the 3 jobs could be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindOf(c.outcome), c.kind);
        // Only kDone needs nobody; the other kinds in the table all ask for attention. A folder
        // that could not be listed is enough for kFailed, even with no failed file.
        EXPECT_EQ(NeedsAttention(c.outcome), c.kind != OutcomeKind::kDone);
        // Counts are worded with singular or plural, and the copied count is told even when it is
        // 0. A refusal, an unreachable side or a broken start gives its own text alone, without
        // counts.
        EXPECT_EQ(OutcomeText(c.outcome), c.text);
    }
}

class ConflictsTest : public test::LocalPairFixture {};

// Pairs of one time and different sizes are called the same by the analysis: nothing
// copies them, so they are counted for the user, in folders too.
TEST_F(ConflictsTest, PairsOfOneTimeAndDifferentSizesAreCounted) {
    // Same time and same size: the plain match that must not be counted.
    Put(L("same.txt"), "abc", test::kOldTime);
    Put(R("same.txt"), "abc", test::kOldTime);
    // Equal times with 5 against 11 bytes: the time cannot say which side is newer, so this is a
    // conflict. The next pair, 1 against 2 bytes, lies two folders deep to prove that the count
    // goes down the whole tree.
    Put(L("a/clash.txt"), "short", test::kOldTime);
    Put(R("a/clash.txt"), "longer text", test::kOldTime);
    Put(L("b/c/clash2.txt"), "1", test::kOldTime);
    Put(R("b/c/clash2.txt"), "22", test::kOldTime);
    // Sizes differ here too, 3 against 6 bytes, but the times differ as well, so the newer side
    // decides and no conflict is left.
    Put(L("newer.txt"), "new", test::kNewTime);
    Put(R("newer.txt"), "older!", test::kOldTime);
    test::QuietSink quiet;
    const AnalysisResult result = RunAnalysis(job, quiet);
    ASSERT_TRUE(result.tree);
    // The two are a/clash.txt and b/c/clash2.txt.
    EXPECT_EQ(CountConflicts(*result.tree), 2);
}

class TellOutcomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(journal.bound());
        ASSERT_FALSE(bus.address().empty()) << bus.error();
        ASSERT_TRUE(server.Ready()) << server.error();
        // The second path is the syslog socket. It names a socket that nothing here creates, so a
        // fallback cannot reach the log of the machine running the tests.
        channels.journal = {journal.path(), dir / "no-syslog.sock"};
    }

    // The order of these members matters: the journal socket lies in dir, and both the environment
    // variable and the server take their address from bus. They are destroyed in reverse, so the
    // variable is restored before the bus goes away.
    test::TempDir dir;
    JournalStandIn journal{dir / "journal.sock"};
    test::SessionBus bus;
    test::ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    test::FakeNotificationServer server{bus.address(), false};
    OutcomeChannels channels;
};

TEST_F(TellOutcomeTest, FailureGoesToTheJournalAndTheDesktop) {
    RunOutcome outcome;
    outcome.job = "Photos";
    outcome.failedFiles = 2;
    outcome.copiedFiles = 7;
    std::string problem;
    TellRunOutcome(outcome, channels, problem);
    // The problem text stays empty when both channels took the message.
    EXPECT_EQ(problem, "");

    const auto datagrams = journal.Take();
    ASSERT_EQ(datagrams.size(), 1u);
    // Fields are read with at(), so a missing field throws and fails the test instead of comparing
    // as empty text.
    const auto fields = JournalStandIn::Fields(datagrams[0]);
    EXPECT_EQ(fields.at("MESSAGE"), "Photos: 2 files failed, 7 files copied");
    // Syslog level 3 is an error; a finished run is written at 6, informational.
    EXPECT_EQ(fields.at("PRIORITY"), "3");
    EXPECT_EQ(fields.at("SYSLOG_IDENTIFIER"), "twinfold");
    EXPECT_EQ(fields.at("TWINFOLD_JOB"), "Photos");
    EXPECT_EQ(fields.at("TWINFOLD_OUTCOME"), "failed");

    const auto notices = server.Received();
    ASSERT_EQ(notices.size(), 1u);
    // The notice names the job in its summary and leaves it out of the body, while the journal
    // message carries both in one line.
    EXPECT_EQ(notices[0].summary, "Twinfold: Photos failed");
    EXPECT_EQ(notices[0].body, "2 files failed, 7 files copied");
}

// A run that needs nobody is only written down; so is every run when the desktop is not
// asked for (someone watches the program's own messages).
TEST_F(TellOutcomeTest, OnlyOutcomesThatNeedTheUserReachTheDesktop) {
    RunOutcome done;
    done.job = "Docs";
    done.copiedFiles = 1;
    std::string problem;
    // The desktop is still switched on for this call, so it is the outcome's kind that holds the
    // notice back.
    TellRunOutcome(done, channels, problem);
    RunOutcome refused;
    refused.job = "Docs";
    refused.refusal = "The two folders are the same";
    // A refusal would need attention, so from here only the switch keeps it off the desktop.
    channels.desktop = false;
    TellRunOutcome(refused, channels, problem);

    const auto datagrams = journal.Take();
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(JournalStandIn::Fields(datagrams[0]).at("PRIORITY"), "6");
    EXPECT_EQ(JournalStandIn::Fields(datagrams[0]).at("TWINFOLD_OUTCOME"), "done");
    EXPECT_EQ(JournalStandIn::Fields(datagrams[1]).at("TWINFOLD_OUTCOME"), "refused");
    // Checked after both calls, so it covers the outcome that needs nobody and the switched-off
    // desktop alike.
    EXPECT_TRUE(server.Received().empty());
}

// A window's synchronisation is told from a thread of its own; the conflicts come from the
// analysis it worked from.
TEST_F(TellOutcomeTest, FinishedSyncOfAWindowIsToldInTheBackground) {
    test::ScopedEnv socket("TWINFOLD_JOURNAL_SOCKET", journal.path());
    FileNode tree;
    auto clash = std::make_unique<FileNode>();
    clash->Name = "clash.txt";
    // Marked the same although the sizes are 1 and 2, which is just the state that counts as a
    // conflict.
    clash->State = stSame;
    clash->LeftSize = 1;
    clash->RightSize = 2;
    tree.Children.push_back(std::move(clash));

    // No failed files and three copied: the one conflict found in the tree is what turns this run
    // from done into conflicts.
    TellFinishedSync("Docs", 0, 3, &tree, false);
    // Taking this message before the next call keeps the two background tellings apart, so each
    // datagram is matched to its own run.
    const auto quiet = JournalStandIn::Fields(journal.Next());
    EXPECT_EQ(quiet.at("TWINFOLD_OUTCOME"), "conflicts");
    EXPECT_NE(quiet.at("MESSAGE").find("1 conflict was left for you to decide"), std::string::npos);

    // Without a tree there are no conflicts to count, and the outcome rests on the two failed
    // files.
    TellFinishedSync("Photos", 2, 1, nullptr, true);
    const auto failed = JournalStandIn::Fields(journal.Next());
    EXPECT_EQ(failed.at("MESSAGE"), "Photos: 2 files failed, 1 file copied");
    // The notice comes from another thread, so the test has to wait for it. That the first one is
    // for Photos also shows that the Docs run, told with the desktop off, sent none before it.
    const auto notices = server.WaitFor(1);
    EXPECT_EQ(notices[0].summary, "Twinfold: Photos failed");
}

// Neither a missing journal nor a missing desktop fails anything; the caller learns why.
TEST(TellOutcome, UnreachableChannelsAreOnlySaid) {
    test::TempDir dir;
    // The slash operator binds before the plus, so the path inside dir is built first and then put
    // behind "unix:path=". Nothing listens there.
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
    OutcomeChannels channels;
    channels.journal = {dir / "a.sock", dir / "b.sock"};
    RunOutcome outcome;
    outcome.job = "Docs";
    // An unreachable folder needs attention, so the desktop is tried as well and both channels get
    // the chance to fail.
    outcome.unreachable = "Cann't connect the right folder!";
    std::string problem;
    TellRunOutcome(outcome, channels, problem);
    EXPECT_NE(problem.find("the journal cannot be reached"), std::string::npos) << problem;
    // Both reasons stand in the one text: a failed journal does not stop the attempt at a notice,
    // nor does the second reason overwrite the first.
    EXPECT_NE(problem.find("no desktop notice"), std::string::npos) << problem;
}

TEST(TellOutcome, JournalSocketMayBeNamedInTheEnvironment) {
    {
        // A null value removes the variable, so the defaults are tested whatever the calling
        // environment holds. The inner block ends this before the variable is set below.
        test::ScopedEnv unset("TWINFOLD_JOURNAL_SOCKET", nullptr);
        EXPECT_EQ(JournalSocketsFromEnvironment().journal, "/run/systemd/journal/socket");
        EXPECT_EQ(JournalSocketsFromEnvironment().syslog, "/dev/log");
    }
    test::ScopedEnv set("TWINFOLD_JOURNAL_SOCKET", "/run/systemd/journal.backup/socket");
    EXPECT_EQ(JournalSocketsFromEnvironment().journal, "/run/systemd/journal.backup/socket");
    // Naming a journal socket also drops the syslog path, so messages meant for a chosen socket do
    // not fall back to /dev/log.
    EXPECT_EQ(JournalSocketsFromEnvironment().syslog, "");
}

}  // namespace
}  // namespace twinfold
