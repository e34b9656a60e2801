// "twinfold-cli schedule" end to end: the program is run as a user runs it, against a
// temporary XDG_CONFIG_HOME and without a user manager.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "schedule/ScheduleTaskUnit.h"
#include "schedule/UnitFiles.h"
#include "tests/schedule/ScheduleTestSupport.h"

namespace {

using twinfold::test::ListingOrder;
using twinfold::test::ProcessResult;
using twinfold::test::ReadFile;
using twinfold::test::ScheduleSandbox;
using twinfold::test::WriteFile;

class ScheduleCli : public ::testing::Test {
  protected:
    ProcessResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), TWINFOLD_CLI_PATH);
        return twinfold::test::RunProcess(args, sandbox.dir());
    }
    std::vector<std::string> Units() {
        std::vector<std::string> names;
        struct stat info {};
        if (stat(sandbox.UnitFolder().c_str(), &info) != 0) return names;
        for (const std::string& name : ListingOrder(sandbox.UnitFolder())) {
            if (name.ends_with(".timer") || name.ends_with(".service")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScheduleSandbox sandbox;
};

TEST_F(ScheduleCli, AddsListsAndRemovesSchedules) {
    WriteFile(sandbox.dir() / "my tasks.tnd", "");
    auto run = Cli({"schedule", "add", "--daily", "3", "--at", "09:30", "--name", "nightly",
                    "--tasklist", sandbox.dir() / "my tasks.tnd", "Photos", "--Odd"});
    // A job name that "run" would read as an option is refused.
    EXPECT_EQ(run.status, 2) << run.err;
    run = Cli({"schedule", "add", "--daily", "3", "--at", "09:30", "--name", "nightly",
               "--tasklist", sandbox.dir() / "my tasks.tnd", "Photos", "Music"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Scheduled \"nightly\"\n");
    run = Cli({"schedule", "add", "--weekly", "2", "--days", "wed,FRI", "--at", "7:05"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string generated = run.out.substr(11, run.out.size() - 13);
    EXPECT_EQ(generated.size(), 17u) << run.out;  // mm-dd-yyyy_hhnnss
    run = Cli({"schedule", "add", "--monthly", "31", "--at", "23:59", "--name", "month end"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string service = ReadFile(sandbox.UnitFolder() + "/twinfold-nightly.service");
    EXPECT_NE(service.find("ExecStart=\"" + std::string(TWINFOLD_CLI_PATH) +
                           "\" \"run\" \"--tasklist\" \"" + (sandbox.dir() / "my tasks.tnd") +
                           "\" \"Photos\" \"Music\"\n"),
              std::string::npos)
        << service;

    const twinfold::schedule::CivilDate t = twinfold::schedule::LocalToday();
    char today[16];
    std::snprintf(today, sizeof today, "%04d-%02d-%02d", t.year, t.month, t.day);
    run = Cli({"schedule", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, generated + "\tWeekly\t07:05\tevery 2 week(s) on wed,fri from " + today +
                           "\trun\n"
                           "month end\tMonthly\t23:59\tday 31 of every month\trun\n"
                           "nightly\tDaily\t09:30\tevery 3 day(s) from " +
                           today + "\trun --tasklist " + (sandbox.dir() / "my tasks.tnd") +
                           " Photos Music\n");

    run = Cli({"schedule", "list", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("{\"name\":\"month end\",\"kind\":\"Monthly\",\"at\":\"23:59\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"every\":2,\"days\":[\"wed\",\"fri\"],\"arguments\":[\"run\"]"),
              std::string::npos)
        << run.out;

    run = Cli({"schedule", "remove", "month end"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Units(), (std::vector<std::string>{
                           "twinfold-" + generated + ".service", "twinfold-" + generated + ".timer",
                           "twinfold-nightly.service", "twinfold-nightly.timer"}));
    run = Cli({"schedule", "remove", "month end"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("there is no schedule named \"month end\""), std::string::npos);

    // What it wrote is what systemd reads.
    std::vector<std::string> verify = {"systemd-analyze", "verify", "--user"};
    for (const std::string& unit : Units()) verify.push_back(sandbox.UnitFolder() + "/" + unit);
    run = twinfold::test::RunProcess(verify, sandbox.dir());
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(ScheduleCli, RefusesBadInputAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"add", "--daily", "1", "--at", "25:00"}, "--at takes a time from 00:00 to 23:59"},
        {{"add", "--daily", "1", "--at", "12:60"}, "--at takes a time"},
        {{"add", "--daily", "1", "--at", "noon"}, "--at takes a time"},
        {{"add", "--daily", "1"}, "give the start time with --at HH:MM"},
        {{"add", "--monthly", "32", "--at", "10:00"}, "--monthly takes a number from 1 to 31"},
        {{"add", "--monthly", "0", "--at", "10:00"}, "--monthly takes a number from 1 to 31"},
        {{"add", "--daily", "366", "--at", "10:00"}, "--daily takes a number from 1 to 365"},
        {{"add", "--weekly", "57", "--days", "mon", "--at", "10:00"},
         "--weekly takes a number from 1 to 56"},
        {{"add", "--daily", "-1", "--at", "10:00"}, "--daily takes a number"},
        {{"add", "--weekly", "1", "--days", "mon,funday", "--at", "10:00"},
         "unknown day \"funday\""},
        {{"add", "--weekly", "1", "--days", "", "--at", "10:00"}, "unknown day \"\""},
        {{"add", "--weekly", "1", "--at", "10:00"}, "--weekly needs --days"},
        {{"add", "--daily", "1", "--days", "mon", "--at", "10:00"}, "--days goes with --weekly"},
        {{"add", "--at", "10:00"}, "give one of --daily, --weekly and --monthly"},
        {{"add", "--daily", "1", "--monthly", "2", "--at", "10:00"}, "give one of"},
        {{"add", "--daily", "1", "--at", "10:00", "--every"}, "option --every needs a value"},
        {{"add", "--daily", "1", "--at", "10:00", "--name", std::string(300, 'n')},
         "the name is too long"},
        {{"add", "--daily", "1", "--at", "10:00", "--name", "tab\there"}, "control character"},
        {{"frobnicate"}, "unknown schedule command"},
        {{}, "schedule needs add, list or remove"},
        {{"list", "extra"}, "list takes no argument"},
        {{"remove"}, "remove takes one NAME"},
        {{"remove", "never made"}, "there is no schedule named \"never made\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"schedule"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Cli(args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(Units().empty());
}

TEST_F(ScheduleCli, RefusesAnExistingNameAndAMissingTaskList) {
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "n"}).status, 0);
    const std::string before = ReadFile(sandbox.UnitFolder() + "/twinfold-n.timer");
    auto run = Cli({"schedule", "add", "--monthly", "5", "--at", "11:00", "--name", "n"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("a schedule named \"n\" exists already"), std::string::npos);
    EXPECT_EQ(ReadFile(sandbox.UnitFolder() + "/twinfold-n.timer"), before);

    run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "m", "--tasklist",
               sandbox.dir() / "missing.tnd"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read the task list"), std::string::npos) << run.err;
    EXPECT_EQ(Units().size(), 2u);
}

TEST_F(ScheduleCli, LeavesTheSchedulesOfOtherProgramsAlone) {
    twinfold::schedule::TaskScheduler scheduler(sandbox.UnitFolder(), twinfold::test::NoManager,
                                                twinfold::test::NobodyVerifies);
    ASSERT_EQ(scheduler.CreateWorkItem("window", 0, 1, 8, 0, "/opt/twinfold/Twinfold", {"-Scan"}),
              0);
    auto run = Cli({"schedule", "list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    run = Cli({"schedule", "remove", "window"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Units().size(), 2u);
}

TEST_F(ScheduleCli, ListingReportsAUnitItCannotRead) {
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "ok"}).status, 0);
    WriteFile(sandbox.UnitFolder() + "/twinfold-broken.timer", "[X-Twinfold]\nName=broken\n");
    const auto run = Cli({"schedule", "list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ok\tDaily\t10:00"), std::string::npos);
    EXPECT_NE(run.err.find("cannot read the timer twinfold-broken.timer"), std::string::npos);
}

TEST_F(ScheduleCli, ReportsAUnitFolderItCannotWrite) {
    WriteFile(sandbox.dir() / "config/systemd", "a file, not a folder");
    const auto run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("cannot write the timer in " + sandbox.UnitFolder() + ": Not a directory"),
        std::string::npos)
        << run.err;
}

}  // namespace
