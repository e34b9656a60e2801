// End-to-end: how `twinfold-cli run` ends when nobody watches it. The built program runs
// with a session bus of the test's own (a real dbus-daemon with a notification server on
// it) and a stand-in for the journal's socket.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "tests/support/JournalStandIn.h"
#include "tests/support/SessionBus.h"
#include "tests/support/ShellQuote.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::JournalStandIn;

constexpr time_t kOld = 1600000000;
constexpr time_t kNew = 1700000000;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class RunOutcomeCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(journal.bound());
        ASSERT_FALSE(bus.address().empty()) << bus.error();
        server = std::make_unique<test::FakeNotificationServer>(bus.address(), false);
        ASSERT_TRUE(server->Ready()) << server->error();
    }

    // The command line that runs the program as a timer would: its messages go to files.
    std::string Command(const std::vector<std::string>& args) {
        std::string command = "TZ=UTC0 TWINFOLD_HOME=" + test::ShellQuoted(dir / "home") +
                              " TWINFOLD_JOURNAL_SOCKET=" + test::ShellQuoted(journal.path()) +
                              " DBUS_SESSION_BUS_ADDRESS=" + test::ShellQuoted(bus.address()) +
                              " " + test::ShellQuoted(TWINFOLD_CLI_PATH);
        for (const std::string& arg : args) command += " " + test::ShellQuoted(arg);
        return command;
    }

    Outcome Run(const std::vector<std::string>& args) {
        const std::string command = Command(args) + " >" + test::ShellQuoted(dir / "out") + " 2>" +
                                    test::ShellQuoted(dir / "err") + " </dev/null";
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = test::ReadFile(dir / "out");
        outcome.err = test::ReadFile(dir / "err");
        return outcome;
    }

    // The journal entries the program wrote, as their fields.
    std::vector<std::map<std::string, std::string>> JournalEntries() {
        std::vector<std::map<std::string, std::string>> entries;
        for (const std::string& datagram : journal.Take()) {
            entries.push_back(JournalStandIn::Fields(datagram));
        }
        return entries;
    }

    void Put(const std::string& rel, const std::string& content, time_t time) {
        test::WriteFile(dir / rel, content);
        test::SetMTime(dir / rel, time);
    }

    void AddJob(JobList& list, const std::string& name, const std::string& left,
                const std::string& right) {
        auto job = std::make_unique<Job>();
        job->SyncName = name;
        job->LFolder.DeviceType = FolderSource::kLocal;
        job->LFolder.FolerAllName = left;
        job->RFolder.DeviceType = FolderSource::kLocal;
        job->RFolder.FolerAllName = right;
        list.AddSyncTask(std::move(job));
    }

    test::TempDir dir;
    JournalStandIn journal{dir / "journal.sock"};
    test::SessionBus bus;
    std::unique_ptr<test::FakeNotificationServer> server;
};

// A task list of which only a part can be read is a failed run: it says what it could not
// read, in text and in JSON, in the journal and on the desktop, and the jobs it could read
// still run.
TEST_F(RunOutcomeCliTest, PartlyReadableTaskListFailsTheRunAndIsNamed) {
    Put("L1/a.txt", "a", kNew);
    Put("L3/c.txt", "c", kNew);
    for (const char* folder : {"R1", "L2", "R2", "R3"}) test::MakeDirs(dir / folder);
    JobList list;
    AddJob(list, "First", dir / "L1", dir / "R1");
    AddJob(list, "Broken", dir / "L2", dir / "R2");
    AddJob(list, "Third", dir / "L3", dir / "R3");
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    // The second job's direction is no number.
    std::string text = test::ReadFile(dir / "jobs.tnd");
    const size_t second =
        text.find("<SyncDirection>0</SyncDirection>", text.find("<SyncName>Broken</SyncName>"));
    ASSERT_NE(second, std::string::npos);
    text.replace(second, 32, "<SyncDirection>x</SyncDirection>");
    test::WriteFile(dir / "jobs.tnd", text);

    const Outcome plain = Run({"run", "--tasklist", dir / "jobs.tnd"});
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_NE(plain.err.find("Only 1 of the 3 jobs of the task list"), std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("\"Broken\""), std::string::npos) << plain.err;
    EXPECT_EQ(test::ReadFile(dir / "R1/a.txt"), "a");
    EXPECT_FALSE(std::filesystem::exists(dir / "R3/c.txt")) << "the job after the broken one";

    const auto entries = JournalEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].at("TWINFOLD_OUTCOME"), "broken");
    EXPECT_EQ(entries[0].at("PRIORITY"), "3");
    EXPECT_NE(entries[0].at("MESSAGE").find("Only 1 of the 3 jobs"), std::string::npos);
    EXPECT_EQ(entries[1].at("TWINFOLD_JOB"), "First");
    EXPECT_EQ(entries[1].at("TWINFOLD_OUTCOME"), "done");
    const auto notices = server->Received();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "Twinfold: the jobs could not be run");
    EXPECT_NE(notices[0].body.find("\"Broken\""), std::string::npos) << notices[0].body;

    const Outcome json = Run({"run", "--tasklist", dir / "jobs.tnd", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("{\"taskList\":{\"path\":\"" + dir / "jobs.tnd" +
                            "\",\"readInFull\":false,\"error\":\"Only 1 of the 3 jobs"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"outcome\":\"done\"}"), std::string::npos) << json.out;
}

// Each way a job can end badly reaches the desktop with the job and the reason, and the
// journal with its kind; a job that went well is only written down.
TEST_F(RunOutcomeCliTest, JobsThatNeedTheUserAreNotified) {
    Put("L/new.txt", "n", kNew);
    Put("L/clash.txt", "short", kOld);
    Put("R/clash.txt", "longer", kOld);
    Put("L2/fine.txt", "f", kNew);
    test::MakeDirs(dir / "R2");
    JobList list;
    AddJob(list, "Same folder", dir / "L", dir / "L");
    AddJob(list, "Gone", dir / "L", dir / "missing");
    AddJob(list, "Clash", dir / "L", dir / "R");
    AddJob(list, "Fine", dir / "L2", dir / "R2");
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);

    const Outcome o = Run({"run", "--tasklist", dir / "jobs.tnd"});
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_EQ(test::ReadFile(dir / "R/new.txt"), "n");

    const auto entries = JournalEntries();
    ASSERT_EQ(entries.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {{"Same folder", "refused"},
                                                            {"Gone", "unreachable"},
                                                            {"Clash", "conflicts"},
                                                            {"Fine", "done"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].at("TWINFOLD_JOB"), expected[i].first);
        EXPECT_EQ(entries[i].at("TWINFOLD_OUTCOME"), expected[i].second);
        EXPECT_TRUE(entries[i].at("MESSAGE").starts_with(std::string(expected[i].first) + ": "));
    }

    const auto notices = server->Received();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].summary, "Twinfold: Same folder was not run");
    EXPECT_EQ(notices[1].summary, "Twinfold: Gone could not reach a folder");
    EXPECT_NE(notices[1].body.find("Cann't connect the right folder!"), std::string::npos)
        << notices[1].body;
    EXPECT_EQ(notices[2].summary, "Twinfold: Clash left files to decide");
    EXPECT_EQ(notices[2].body, "1 conflict was left for you to decide, 1 file copied");
}

// A timer that names a job the task list no longer holds runs nothing, and says so.
TEST_F(RunOutcomeCliTest, UnknownJobOfATimerIsNotified) {
    test::MakeDirs(dir / "L");
    test::MakeDirs(dir / "R");
    JobList list;
    AddJob(list, "Kept", dir / "L", dir / "R");
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    const Outcome o = Run({"run", "--tasklist", dir / "jobs.tnd", "Deleted"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("no job named \"Deleted\""), std::string::npos) << o.err;
    const auto entries = JournalEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("TWINFOLD_JOB"), "Deleted");
    EXPECT_EQ(entries[0].at("TWINFOLD_OUTCOME"), "broken");
    const auto notices = server->Received();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "Twinfold: Deleted could not be run");
    EXPECT_NE(notices[0].body.find("holds no job of this name"), std::string::npos);
}

// Someone who runs the program in a terminal reads its messages there: no desktop notice,
// but the journal still gets the line.
TEST_F(RunOutcomeCliTest, RunInATerminalIsNotNotified) {
    test::MakeDirs(dir / "L");
    JobList list;
    AddJob(list, "Gone", dir / "L", dir / "missing");
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    // script(1) gives the program a terminal of its own.
    const std::string command =
        "script -qec " + test::ShellQuoted(Command({"run", "--tasklist", dir / "jobs.tnd"})) +
        " /dev/null >" + test::ShellQuoted(dir / "out") + " 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 3) << test::ReadFile(dir / "out");
    EXPECT_NE(test::ReadFile(dir / "out").find("Cann't connect the right folder!"),
              std::string::npos);
    const auto entries = JournalEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("TWINFOLD_OUTCOME"), "unreachable");
    EXPECT_TRUE(server->Received().empty());
}

// Without its lock no run writes a file, and each failure says why.
TEST_F(RunOutcomeCliTest, LockFolderThatCannotBeMadeIsNamed) {
    Put("L/a.txt", "a", kNew);
    test::MakeDirs(dir / "R");
    test::WriteFile(dir / "home", "a file where the data folder should be");
    const Outcome o = Run({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("the lock folder in the data folder cannot be made"), std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "R/a.txt"));
}

// Names that are not UTF-8 or hold line breaks: JSON keeps them apart, text keeps them on
// one line each.
TEST_F(RunOutcomeCliTest, OddNamesStayApartInJsonAndOnOneLineInText) {
    Put("L/\xFF"
        "a",
        "1", kNew);
    Put("L/\xFE"
        "a",
        "2", kNew);
    Put("L/two\nlines", "3", kNew);
    Put("L/\x1B]0;title\x07", "4", kNew);
    test::MakeDirs(dir / "R");

    const Outcome json = Run({"analyze", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(R"("path":"�a","pathBytes":"\\xffa")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("path":"�a","pathBytes":"\\xfea")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("path":"two\nlines","folder")"), std::string::npos) << json.out;

    const Outcome text = Run({"analyze", dir / "L", dir / "R"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line :
         {"  -> \\xffa (left only)\n", "  -> \\xfea (left only)\n",
          "  -> two\\nlines (left only)\n", "  -> \\x1b]0;title\\x07 (left only)\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
    }
    EXPECT_EQ(text.out.find('\x1B'), std::string::npos);

    // The synchronised files carry their names byte for byte.
    const Outcome synced = Run({"sync", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(test::ReadFile(dir / "R/\xFF"
                                   "a"),
              "1");
    EXPECT_NE(synced.out.find(R"({"path":"�a","pathBytes":"\\xfea","direction":2,"ok":true)"),
              std::string::npos)
        << synced.out;
}

}  // namespace
}  // namespace twinfold
