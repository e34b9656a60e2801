// Journal lines through stand-in sockets: the native form the journal reads, the syslog
// form where no journal answers, and the failure when neither does.

#include "platform/SystemJournal.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/JournalStandIn.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::JournalStandIn;

TEST(SystemJournal, EntryReachesTheJournalWithItsFields) {
    test::TempDir dir;
    JournalStandIn journal(dir / "journal.sock");
    JournalStandIn syslog(dir / "syslog.sock");
    ASSERT_TRUE(journal.bound() && syslog.bound());
    JournalEntry entry;
    entry.priority = JournalPriority::kError;
    // A line break and bytes that are not UTF-8 travel whole, in the binary form.
    entry.message = "Photos: 2 files failed\nsecond line \xff";
    entry.fields = {{"TWINFOLD_JOB", "Photos"},
                    {"TWINFOLD_OUTCOME", "failed"},
                    {"_PID", "1"},     // trusted fields are the journal's own
                    {"lower", "x"},    // not a field name
                    {"9LIVES", "x"}};  // neither
    ASSERT_EQ(WriteToJournal(entry, {journal.path(), syslog.path()}), 0);

    const auto datagrams = journal.Take();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_TRUE(syslog.Take().empty()) << "the journal took it";
    const auto fields = JournalStandIn::Fields(datagrams[0]);
    EXPECT_EQ(fields.at("MESSAGE"), entry.message);
    EXPECT_EQ(fields.at("PRIORITY"), "3");
    EXPECT_EQ(fields.at("SYSLOG_IDENTIFIER"), "twinfold");
    EXPECT_EQ(fields.at("SYSLOG_PID"), std::to_string(getpid()));
    EXPECT_EQ(fields.at("TWINFOLD_JOB"), "Photos");
    EXPECT_EQ(fields.at("TWINFOLD_OUTCOME"), "failed");
    EXPECT_EQ(fields.count("_PID"), 0u);
    EXPECT_EQ(fields.count("lower"), 0u);
    EXPECT_EQ(fields.count("9LIVES"), 0u);
}

TEST(SystemJournal, WithoutAJournalTheLineGoesToSyslog) {
    test::TempDir dir;
    JournalStandIn syslog(dir / "syslog.sock");
    ASSERT_TRUE(syslog.bound());
    JournalEntry entry;
    entry.priority = JournalPriority::kWarning;
    entry.message = "Docs: 1 pair left\nas it is";
    ASSERT_EQ(WriteToJournal(entry, {dir / "no-journal.sock", syslog.path()}), 0);
    const auto lines = syslog.Take();
    ASSERT_EQ(lines.size(), 1u);
    // User facility (8) + warning (4); one line, the identifier and the process.
    EXPECT_TRUE(lines[0].starts_with("<12>")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" twinfold[" + std::to_string(getpid()) +
                                   "]: Docs: 1 pair left as it is"))
        << lines[0];
}

TEST(SystemJournal, NeitherSocketGivesTheFailure) {
    test::TempDir dir;
    JournalEntry entry;
    entry.message = "lost";
    EXPECT_EQ(WriteToJournal(entry, {dir / "a.sock", dir / "b.sock"}), ENOENT);
}

// A very long message is cut rather than lost.
TEST(SystemJournal, LongMessageIsCutToWhatADatagramHolds) {
    test::TempDir dir;
    JournalStandIn journal(dir / "journal.sock");
    ASSERT_TRUE(journal.bound());
    JournalEntry entry;
    entry.message = std::string(1 << 20, 'x');
    ASSERT_EQ(WriteToJournal(entry, {journal.path(), dir / "none.sock"}), 0);
    const auto datagrams = journal.Take();
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string message = JournalStandIn::Fields(datagrams[0]).at("MESSAGE");
    EXPECT_GT(message.size(), 1000u);
    EXPECT_LT(message.size(), entry.message.size());
}

}  // namespace
}  // namespace twinfold
