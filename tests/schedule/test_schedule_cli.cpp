// "twinfold-cli schedule" end to end: the program is run as a user runs it, against a
// temporary XDG_CONFIG_HOME and without a user manager.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "schedule/ScheduledStarts.h"
#include "schedule/UnitFiles.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/LocalJob.h"

namespace {

using twinfold::test::ListingOrder;
using twinfold::test::ProcessResult;
using twinfold::test::ReadFile;
using twinfold::test::ScheduleSandbox;
using twinfold::test::WriteFile;

// Runs the program as a child process and judges it by its exit status, its output and the unit
// files it leaves. The child inherits the environment that the sandbox has set, so the unit folder
// and the default task list of both processes are the same temporary ones.
class ScheduleCli : public ::testing::Test {
  protected:
    ProcessResult Cli(std::vector<std::string> args) {
        // The path goes in front because RunProcess() takes the first word as the program. Each
        // run overwrites the same two output files in the sandbox, so runs must follow one
        // another; the result holds its own copy of the text.
        args.insert(args.begin(), TWINFOLD_CLI_PATH);
        return twinfold::test::RunProcess(args, sandbox.dir());
    }
    std::vector<std::string> Units() {
        std::vector<std::string> names;
        struct stat info {};
        // A folder that was never made counts as holding no units. The tests of refused input need
        // this, since there nothing has created it yet.
        if (stat(sandbox.UnitFolder().c_str(), &info) != 0) return names;
        for (const std::string& name : ListingOrder(sandbox.UnitFolder())) {
            if (name.ends_with(".timer") || name.ends_with(".service")) names.push_back(name);
        }
        // Directory order is not defined, and the tests compare with fixed lists; sorted, a
        // schedule's .service comes before its .timer.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A task list with jobs of these names, each with its start settings.
    struct JobMade {
        std::string name;
        int startAnalyze = 0;
        int startSync = 0;
    };
    // Returns void because ASSERT_TRUE needs that. A failure here ends this helper but not the
    // test that called it. Calling it again with the same path puts a new list in place of the old
    // one.
    void WriteTaskList(const std::string& path, const std::vector<JobMade>& jobs) {
        twinfold::JobList list;
        for (const JobMade& made : jobs) {
            // The job's name is also its folder's name, so tests find a job's files at jobs/NAME/L
            // and jobs/NAME/R. The right side starts out empty.
            const std::string left = sandbox.dir() / ("jobs/" + made.name + "/L");
            const std::string right = sandbox.dir() / ("jobs/" + made.name + "/R");
            twinfold::test::MakeDirs(left);
            twinfold::test::MakeDirs(right);
            auto job =
                std::make_unique<twinfold::Job>(twinfold::test::LocalJob(made.name, left, right));
            job->StartAnalyze = made.startAnalyze;
            job->StartSync = made.startSync;
            list.AddSyncTask(std::move(job));
        }
        twinfold::test::MakeDirs(path.substr(0, path.rfind('/')));
        ASSERT_TRUE(twinfold::SaveTaskList(list, path).written);
    }

    ScheduleSandbox sandbox;
};

TEST_F(ScheduleCli, AddsListsAndRemovesSchedules) {
    WriteTaskList(sandbox.dir() / "my tasks.tnd", {{"Photos"}, {"Music"}});
    auto run = Cli({"schedule", "add", "--daily", "3", "--at", "09:30", "--name", "nightly",
                    "--tasklist", sandbox.dir() / "my tasks.tnd", "Photos", "--Odd"});
    // A job name that "run" would read as an option is refused.
    EXPECT_EQ(run.status, 2) << run.err;
    // The name "nightly" is still free, which holds only if the refused call above left no unit
    // behind.
    run = Cli({"schedule", "add", "--daily", "3", "--at", "09:30", "--name", "nightly",
               "--tasklist", sandbox.dir() / "my tasks.tnd", "Photos", "Music"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Scheduled \"nightly\"\n");
    run = Cli({"schedule", "add", "--weekly", "2", "--days", "wed,FRI", "--at", "7:05"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Cuts the name out of the message: 11 characters stand before it, up to the opening quote,
    // and 2 after it, the closing quote and the line break. For "nightly" the output has 20
    // characters, and 20 - 13 = 7 are kept.
    const std::string generated = run.out.substr(11, run.out.size() - 13);
    EXPECT_EQ(generated.size(), 17u) << run.out;  // mm-dd-yyyy_hhnnss
    run = Cli({"schedule", "add", "--monthly", "31", "--at", "23:59", "--name", "month end"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string service = ReadFile(sandbox.UnitFolder() + "/twinfold-nightly.service");
    // The ':' tells systemd to leave '$' in the arguments alone, and the quotes keep "my
    // tasks.tnd" one argument in spite of its space.
    EXPECT_NE(service.find("ExecStart=:\"" + std::string(TWINFOLD_CLI_PATH) +
                           "\" \"run\" \"--tasklist\" \"" + (sandbox.dir() / "my tasks.tnd") +
                           "\" \"Photos\" \"Music\"\n"),
              std::string::npos)
        << service;

    // The sandbox sets TZ to UTC for this process and for the program it starts, so both take the
    // day from the same clock.
    const twinfold::schedule::CivilDate t = twinfold::schedule::LocalToday();
    char today[16];
    std::snprintf(today, sizeof today, "%04d-%02d-%02d", t.year, t.month, t.day);
    run = Cli({"schedule", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The lines are in name order, and the generated name comes first because it begins with a
    // digit. Input is shown in one form: "7:05" as 07:05 and "wed,FRI" as wed,fri.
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
    // Both files of the removed schedule are gone and the other two pairs are untouched; a timer
    // left without its service would show up here.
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
    // The arguments follow "schedule" on the command line; the error is a piece that the message
    // must contain, not the whole of it.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The numbers are the first ones outside each range: 0 and 32 for 1 to 31, 366 for 1 to 365,
    // 57 for 1 to 56. Apart from the value under test the arguments are mostly sound, so that the
    // expected message is the one that comes up.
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
    // One check after the loop is enough: the cases share the folder and none of them removes a
    // unit, so a file written by any case would still be there.
    EXPECT_TRUE(Units().empty());
}

TEST_F(ScheduleCli, RefusesAnExistingNameAndAMissingTaskList) {
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "n"}).status, 0);
    const std::string before = ReadFile(sandbox.UnitFolder() + "/twinfold-n.timer");
    // The second call differs in kind and time, so overwriting the first schedule would change the
    // timer's text compared below.
    auto run = Cli({"schedule", "add", "--monthly", "5", "--at", "11:00", "--name", "n"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("a schedule named \"n\" exists already"), std::string::npos);
    EXPECT_EQ(ReadFile(sandbox.UnitFolder() + "/twinfold-n.timer"), before);

    run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "m", "--tasklist",
               sandbox.dir() / "missing.tnd"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read the task list"), std::string::npos) << run.err;
    // These are the two files of "n"; the failed call for "m" left neither a timer nor a service.
    EXPECT_EQ(Units().size(), 2u);
}

TEST_F(ScheduleCli, LeavesTheSchedulesOfOtherProgramsAlone) {
    // Writes from within the test into the folder that the program reads, as another program
    // sharing the folder would.
    twinfold::schedule::TaskScheduler scheduler(sandbox.UnitFolder(), twinfold::test::NoManager,
                                                twinfold::test::NobodyVerifies);
    ASSERT_EQ(scheduler.CreateWorkItem("window", 0, 1, 8, 0, "/opt/twinfold/Twinfold", {"-Scan"}),
              0);
    auto run = Cli({"schedule", "list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    run = Cli({"schedule", "remove", "window"});
    // The name does exist in the folder, but that is not enough: a schedule that list does not
    // show cannot be removed either, and is answered like an unknown name.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Units().size(), 2u);
}

TEST_F(ScheduleCli, ListingReportsAUnitItCannotRead) {
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "ok"}).status, 0);
    // The section names the schedule but gives no start time, so no schedule can be made of it.
    // The listing goes on to the sound one, and status 1 tells a script that it is not complete.
    WriteFile(sandbox.UnitFolder() + "/twinfold-broken.timer", "[X-Twinfold]\nName=broken\n");
    const auto run = Cli({"schedule", "list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ok\tDaily\t10:00"), std::string::npos);
    EXPECT_NE(run.err.find("cannot read the timer twinfold-broken.timer"), std::string::npos);
}

TEST_F(ScheduleCli, ReportsAUnitFolderItCannotWrite) {
    // The unit folder lies below this path, so making it fails with ENOTDIR, whose text ends the
    // expected message.
    WriteFile(sandbox.dir() / "config/systemd", "a file, not a folder");
    const auto run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("cannot write the timer in " + sandbox.UnitFolder() + ": Not a directory"),
        std::string::npos)
        << run.err;
}

TEST_F(ScheduleCli, RefusesAJobNameTheTaskListDoesNotHold) {
    const std::string list = sandbox.dir() / "tasks.tnd";
    WriteTaskList(list, {{"Photos"}});
    // "Photo" is the beginning of a name that exists, so a comparison of prefixes would let it
    // pass. One unknown name refuses the whole call, although "Photos" is in the list.
    auto run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--tasklist", list,
                    "Photos", "Photo"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("there is no job named \"Photo\" in " + list), std::string::npos)
        << run.err;
    EXPECT_TRUE(Units().empty());

    // The program's own list when none is given.
    run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "Photos"});
    // With job names to check and no list to check them against, the call is refused with 2; a
    // list named by --tasklist that cannot be read gave 1 above.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the task list " + sandbox.TaskList() + " does not exist"),
              std::string::npos)
        << run.err;
    WriteTaskList(sandbox.TaskList(), {{"Music"}});
    run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "Photos"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Units().empty());
    // The spaces around the name do not count when it is looked up, so this finds the job "Music".
    run = Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "m", " Music "});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Units().size(), 2u);
}

TEST_F(ScheduleCli, TwoSchedulesWithoutANameGetTwoNames) {
    const auto first = Cli({"schedule", "add", "--daily", "1", "--at", "10:00"});
    const auto second = Cli({"schedule", "add", "--daily", "1", "--at", "10:00"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    // The generated name is the only part of the message that can differ, so different output
    // means different names, even when both calls fall in the same second.
    EXPECT_NE(first.out, second.out);
    EXPECT_EQ(Units().size(), 4u);

    // Whatever second the next one is made in, its name is taken already.
    twinfold::schedule::TaskScheduler scheduler(sandbox.UnitFolder(), twinfold::test::NoManager,
                                                twinfold::test::NobodyVerifies);
    const time_t now = time(nullptr);
    std::set<std::string> taken;
    // Covers the next two minutes, so the program must be started again within that time for its
    // name to be taken.
    for (time_t t = now; t < now + 120; ++t) {
        struct tm local {};
        localtime_r(&t, &local);
        char name[32];
        // This must be the form that the program generates, in the same time zone. Otherwise the
        // names made here would not stand in its way and the third name would carry no number.
        std::strftime(name, sizeof name, "%m-%d-%Y_%H%M%S", &local);
        if (taken.insert(name).second) {
            // The two schedules above may hold a name of this very second already.
            const int made = scheduler.CreateWorkItem(name, 0, 1, 8, 0, "/opt/other/program", {});
            ASSERT_TRUE(made == 0 || made == EEXIST) << name << ": " << made;
        }
    }
    const auto third = Cli({"schedule", "add", "--daily", "1", "--at", "10:00"});
    ASSERT_EQ(third.status, 0) << third.err;
    const std::string made = third.out.substr(11, third.out.size() - 13);
    // A taken name of a second gets "-2", or more when the two above took that second too.
    std::smatch parts;
    // The first group reaches to the last hyphen that is followed by one to three digits up to the
    // end: mm-dd-yyyy_hhnnss-2 splits into the plain name and 2. Without a number the last hyphen
    // is followed by yyyy_hhnnss, which does not match, so an unnumbered name fails here.
    ASSERT_TRUE(std::regex_match(made, parts, std::regex(R"((.*)-([0-9]{1,3}))"))) << third.out;
    EXPECT_GE(std::stoi(parts[2].str()), 2) << made;
    EXPECT_EQ(taken.count(parts[1].str()), 1u) << made;
    EXPECT_NE(Cli({"schedule", "list"}).out.find(made + "\tDaily\t10:00"), std::string::npos);
}

// An install folder with every character systemd treats specially, and job names like it:
// what the timer starts is that program, with those names, and the run really happens.
TEST_F(ScheduleCli, AnInstallPathWithQuotesAndDollarsSchedulesWhatRuns) {
    // To systemd '%' begins a specifier, '$' a variable, and quotes and the backslash belong to
    // its quoting. The shell, too, gives meaning to all of these but '%'.
    const std::string folder = sandbox.dir() / "it's \"$HOME\" 100%n \\ ${X}";
    twinfold::test::MakeDirs(folder);
    const std::string cli = folder + "/twinfold-cli";
    // A hard link is quick but works only within one file system; where it fails the program is
    // copied. Either way it has a real path of its own in the odd folder.
    ASSERT_EQ(
        link(TWINFOLD_CLI_PATH, cli.c_str()) == 0 ||
            twinfold::test::RunProcess({"cp", TWINFOLD_CLI_PATH, cli}, sandbox.dir()).status == 0,
        true);
    const std::string job = "a$HOME \"b\" %n \\";
    WriteTaskList(sandbox.TaskList(), {{job}});
    WriteFile(sandbox.dir() / ("jobs/" + job + "/L/new.txt"), "copied");

    const auto added = twinfold::test::RunProcess(
        {cli, "schedule", "add", "--daily", "2", "--at", "10:00", "--name", "odd", job},
        sandbox.dir());
    ASSERT_EQ(added.status, 0) << added.err;
    const auto listed =
        twinfold::test::RunProcess({cli, "schedule", "list", "--json"}, sandbox.dir());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"loads\":true"), std::string::npos) << listed.out;

    const std::string service = sandbox.UnitFolder() + "/twinfold-odd.service";
    // Follows the command the way systemd takes it: the dump gives the words after quoting and
    // specifiers are undone, then variables are replaced unless the command is marked with ':',
    // and the result is what gets run below.
    const twinfold::test::SystemdReading read =
        twinfold::test::ReadAsSystemd(service, sandbox.dir());
    ASSERT_EQ(read.status, 0) << read.log;
    ASSERT_EQ(read.starts.size(), 1u);
    const std::vector<std::string> started = twinfold::test::SubstitutedAtStart(
        read.starts.front(),
        twinfold::test::MarkedWithoutVariables(ReadFile(service), "ExecStart"));
    // The shell takes "twinfold-start" as $0 and the folder as $1. It changes to the folder, shift
    // drops that word, and "$@" is then the program, "run" and the job. The odd names are passed
    // as arguments and are not part of the script text, so the shell does not interpret them; exec
    // makes the exit status the program's own.
    EXPECT_EQ(started,
              (std::vector<std::string>{"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"",
                                        "twinfold-start", folder, cli, "run", job}));
    // Starts in "/", so the folder is reached only by the command's own cd. The copied file then
    // proves that the job's name arrived whole.
    EXPECT_EQ(twinfold::test::RunInFolder(started, "/"), 0);
    EXPECT_EQ(ReadFile(sandbox.dir() / ("jobs/" + job + "/R/new.txt")), "copied");
}

TEST_F(ScheduleCli, ListingMarksAScheduleSystemdDoesNotLoadAndRemoveTakesItAway) {
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "x"}).status, 0);
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "11:00", "--name", "y"}).status, 0);
    // What an older version wrote for a path with a quote in it.
    WriteFile(sandbox.UnitFolder() + "/twinfold-x.service",
              "[Service]\nType=exec\nExecStart=\"/opt/it's/twinfold-cli\" \"run\"\n");
    auto run = Cli({"schedule", "list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("x\tDaily\t10:00\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\trun\tNOT LOADED\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("y\tDaily\t11:00\tevery 1 day(s) from "), std::string::npos);
    EXPECT_NE(run.err.find("systemd does not load the schedule \"x\""), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("twinfold-x.service"), std::string::npos);
    // The fault of one schedule must not be laid on the other, which still loads.
    EXPECT_EQ(run.err.find("\"y\""), std::string::npos) << run.err;
    run = Cli({"schedule", "list", "--json"});
    EXPECT_NE(run.out.find("\"loads\":false,\"loadError\":"), std::string::npos) << run.out;

    run = Cli({"schedule", "remove", "x"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Units(), (std::vector<std::string>{"twinfold-y.service", "twinfold-y.timer"}));
}

TEST_F(ScheduleCli, BrokenFilesNamedLikeTimersAreSkippedWithAMessage) {
    ASSERT_EQ(Cli({"schedule", "add", "--daily", "1", "--at", "10:00", "--name", "ok"}).status, 0);
    const std::string folder = sandbox.UnitFolder();
    // Opening a FIFO to read waits for a writer, and /dev/zero never ends, so a listing that read
    // before looking at the kind of file would hang on either of them.
    ASSERT_EQ(mkfifo((folder + "/twinfold-fifo.timer").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "/twinfold-zero.timer").c_str()), 0);
    WriteFile(folder + "/twinfold-huge.timer", "");
    // 1 << 34 bytes are 16 GiB, but the file is sparse and takes up next to no disk space. The
    // shift needs off_t because it is too wide for an int.
    ASSERT_EQ(truncate((folder + "/twinfold-huge.timer").c_str(), off_t(1) << 34), 0);
    auto run = Cli({"schedule", "list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ok\tDaily\t10:00"), std::string::npos);
    for (const char* file : {"fifo", "zero"}) {
        EXPECT_NE(run.err.find(std::string("cannot read the timer twinfold-") + file +
                               ".timer, skipped: not a regular file"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_NE(run.err.find("twinfold-huge.timer, skipped: larger than"), std::string::npos);
    // No name can be read from inside the FIFO, so the schedule is found by its file name: "fifo"
    // stands for twinfold-fifo.timer.
    run = Cli({"schedule", "remove", "fifo"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("cannot be read (not a regular file); removing it"), std::string::npos);
    struct stat info {};
    EXPECT_NE(lstat((folder + "/twinfold-fifo.timer").c_str(), &info), 0);
}

// A scheduled start of the window, when it fires.
class Launch : public ScheduleCli {
  protected:
    void SetUp() override {
        // The numbers are StartAnalyze and StartSync, in all four combinations; "None" keeps the
        // zeros. Each job gets one file to copy, so the right sides show afterwards which jobs
        // ran.
        WriteTaskList(sandbox.TaskList(),
                      {{"Both", 1, 1}, {"AnalyseOnly", 1, 0}, {"SyncOnly", 0, 1}, {"None"}});
        for (const char* job : {"Both", "AnalyseOnly", "SyncOnly", "None"}) {
            WriteFile(sandbox.dir() / (std::string("jobs/") + job + "/L/new.txt"), job);
        }
        twinfold::test::WriteRecordingProgram(window);
    }
    // The file stays once it is copied, so a test that launches twice has to check for "not
    // synchronised" before the run that does it.
    bool Synced(const char* job) {
        struct stat info {};
        return stat((sandbox.dir() / (std::string("jobs/") + job + "/R/new.txt")).c_str(), &info) ==
               0;
    }
    // A display server that accepts connections: a listening socket, Wayland's kind or X's.
    int Listen(const std::string& path, bool abstractName) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name begins with a zero byte, which the cleared address already holds, so
        // the text goes in one place further on.
        std::memcpy(address.sun_path + (abstractName ? 1 : 0), path.data(), path.size());
        // Each byte within the length belongs to an abstract name, so the size of the whole
        // structure would give another name. The 20 characters of /tmp/.X11-unix/X4711 make 2 + 1
        // + 20 = 23.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                   (abstractName ? 1 : 0) + path.size());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        // Nobody calls accept(): the kernel completes a connection as soon as the socket listens,
        // so the tests need no server thread. The caller closes the returned descriptor.
        EXPECT_EQ(listen(fd, 4), 0);
        return fd;
    }

    // These members build on each other in this order: the paths need the sandbox of the base
    // class, and the variable needs the path in "recorded". The window's script inherits the
    // variable through the program.
    std::string window = sandbox.dir() / "install/Twinfold";
    std::string recorded = sandbox.dir() / "recorded";
    twinfold::test::ScopedEnv recorder{"TWINFOLD_TEST_OUT", recorded};
};

TEST_F(Launch, WithoutADisplayRunsTheJobsThatSynchroniseAtStart) {
    // A display named, but nothing answers there.
    const twinfold::test::ScopedEnv x11("DISPLAY", ":4710");
    const twinfold::test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-gone");
    const auto run = Cli({"schedule", "launch", window, "-Scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no display answers"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("running without a window: \"Both\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"AnalyseOnly\""), std::string::npos);
    EXPECT_TRUE(Synced("Both"));
    EXPECT_FALSE(Synced("AnalyseOnly"));
    // StartSync alone does not make a job run; it has to be analysed at start as well, so only
    // "Both" qualifies.
    EXPECT_FALSE(Synced("SyncOnly"));
    EXPECT_FALSE(Synced("None"));
    EXPECT_TRUE(ReadFile(recorded).empty());
}

TEST_F(Launch, WithoutAJobToRunDoesNothing) {
    // Takes the place of the list from SetUp(). Having nothing to run is no failure, so the
    // timer's start ends with 0.
    WriteTaskList(sandbox.TaskList(), {{"AnalyseOnly", 1, 0}});
    const auto run = Cli({"schedule", "launch", window, "-Scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no job synchronises at start"), std::string::npos) << run.err;
}

TEST_F(Launch, WithAWaylandDisplayStartsTheWindow) {
    // The sandbox folder is also XDG_RUNTIME_DIR, where a bare Wayland name is looked up, so
    // "wayland-test" leads to this socket.
    const int server = Listen(sandbox.dir() / "wayland-test", false);
    const twinfold::test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
    const auto run = Cli({"schedule", "launch", window, "-Scan"});
    close(server);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> words = twinfold::test::RecordedWords(recorded);
    // The script records its folder, its own path and the one argument. It is read as soon as the
    // program returns, so launch must not end before the window's program has written.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], window);
    EXPECT_EQ(words[2], "-Scan");
    EXPECT_FALSE(Synced("Both"));
}

TEST_F(Launch, WithAnXDisplayOverTcpStartsTheWindow) {
    // An X server on another host is reached at port 6000 + its number; here on loopback.
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one and getsockname() tells which.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    ASSERT_GT(port, 6000);
    // The display number is the port less 6000: port 40000 becomes display 34000. That is why a
    // port above 6000 is required first.
    const twinfold::test::ScopedEnv x11("DISPLAY", "127.0.0.1:" + std::to_string(port - 6000));
    auto run = Cli({"schedule", "launch", window, "-Scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(twinfold::test::RecordedWords(recorded).size(), 3u);
    EXPECT_FALSE(Synced("Both"));
    // Nobody there any more: the jobs run without the window.
    close(server);
    // Empties the first run's record; otherwise its three words would look like a second start of
    // the window.
    WriteFile(recorded, "");
    run = Cli({"schedule", "launch", window, "-Scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(recorded).empty());
    EXPECT_TRUE(Synced("Both"));
}

TEST_F(Launch, WithAnXDisplayStartsTheWindow) {
    // The abstract form of X's socket name leaves no file in /tmp, and closing the socket frees
    // the name.
    const int server = Listen("/tmp/.X11-unix/X4711", true);
    // The ".0" is the screen and takes no part in finding the socket, which is named after display
    // 4711 alone.
    const twinfold::test::ScopedEnv x11("DISPLAY", ":4711.0");
    const auto run = Cli({"schedule", "launch", window, "-Scan"});
    close(server);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(twinfold::test::RecordedWords(recorded).size(), 3u);
    EXPECT_FALSE(Synced("Both"));
}

}  // namespace
