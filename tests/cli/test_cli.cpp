// End-to-end tests of twinfold-cli: the built program on real folders.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "platform/DosDateTime.h"
#include "tests/support/AsNobody.h"
#include "tests/support/ShellQuote.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// These two instants lie 100,000,000 seconds apart, more than three years, so no test that pairs
// them depends on how finely times are compared. The JSON tests spell them out as text, such as
// 2020-09-13T12:26:40, which holds only because the program is run with TZ=UTC0.
constexpr time_t kOld = 1600000000;  // 2020-09-13T12:26:40 UTC
constexpr time_t kNew = 1700000000;  // 2023-11-14T22:13:20 UTC

// What one run left behind. Shell fills only the status and standard error, so `out` stays empty
// in its results, and a test that wants standard output from there must redirect it to a file and
// read that.
struct Outcome {
    // Stays -1 when the child did not end by exiting, for example when a signal ended it. No test
    // expects -1, so such a run fails its status check.
    int status = -1;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so tests share no folders. Runs within one
// test do share the data folder "home", which is how a second run finds the memory that the first
// one left.
class CliTest : public ::testing::Test {
  protected:
    // Both roots exist from the start because a missing root ends a run with status 3. The data
    // folder is not made here; CliAsNobody makes it itself.
    CliTest() {
        test::MakeDirs(dir / "L");
        test::MakeDirs(dir / "R");
    }

    // What every run of the program gets: UTC, its data folder inside the test's folder, and
    // no way to the desktop or the journal of the user who runs the tests.
    std::string Environment() const {
        // These are assignments in front of a shell command, so they hold for that one command and
        // add to the inherited environment. The blank at the end parts the last one from the
        // program's path, which the callers append directly.
        return "TZ=UTC0 TWINFOLD_HOME=" + test::ShellQuoted(dir / "home") +
               " DBUS_SESSION_BUS_ADDRESS=unix:path=" + test::ShellQuoted(dir / "no-bus") +
               " TWINFOLD_JOURNAL_SOCKET=" + test::ShellQuoted(dir / "no-journal") + " ";
    }

    // Runs the program in UTC with its data folder inside the test's folder.
    Outcome Cli(const std::vector<std::string>& args) {
        // Program and arguments are quoted one by one, since the shell would otherwise expand
        // "*.mp3", eat the backslashes of "\sub\x" and drop an argument made of two blanks.
        std::string command = Environment() + test::ShellQuoted(TWINFOLD_CLI_PATH);
        for (const std::string& arg : args) command += " " + test::ShellQuoted(arg);
        // Both output files are written anew by each run, so they must be read into the Outcome
        // before the next one starts. Input comes from /dev/null, so a program that asks for
        // something sees the end of input instead of hanging the test.
        command += " >" + test::ShellQuoted(dir / "out") + " 2>" + test::ShellQuoted(dir / "err") +
                   " </dev/null";
        // system() gives a wait status and not the exit code: an exit with 3 typically arrives as
        // 768. WIFEXITED and WEXITSTATUS have to unpack it before a test can compare it.
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = test::ReadFile(dir / "out");
        outcome.err = test::ReadFile(dir / "err");
        return outcome;
    }

    // Runs the program through the shell with the given redirections of its output, from the
    // test's folder; gives the status and standard error.
    Outcome Shell(const std::vector<std::string>& args, const std::string& redirections) {
        // The change of folder lets tests pass relative names such as "L/sub" or "R/../L". The
        // assignments of Environment() come after the "&&", so they apply to the program and not
        // to cd.
        std::string command = "cd " + test::ShellQuoted(dir.path()) + " && " + Environment() +
                              test::ShellQuoted(TWINFOLD_CLI_PATH);
        for (const std::string& arg : args) command += " " + test::ShellQuoted(arg);
        // The redirections go in unquoted because the shell must interpret them, so a caller
        // quotes any path within them itself. With ">&-" the program starts with descriptor 1
        // closed.
        command += " " + redirections + " 2>" + test::ShellQuoted(dir / "err") + " </dev/null";
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.err = test::ReadFile(dir / "err");
        return outcome;
    }

    // Runs the program as user nobody: root lists every folder, an ordinary user does not.
    Outcome CliAsNobody(const std::vector<std::string>& args) {
        // This happens before the fork, while the process still has its own rights: nobody could
        // not create "home" in the test's folder, and needs mode 0777 to keep its data there.
        test::MakeDirs(dir / "home");
        chmod((dir / "home").c_str(), 0777);
        // The user has to change between fork and exec, so this method cannot go through system()
        // as the other two do. It builds redirections, arguments and environment by hand instead.
        const pid_t pid = fork();
        if (pid == 0) {
            // The files are opened before the change of user, because nobody may not create files
            // in the test's folder. Descriptors that are already open stay usable after the rights
            // are dropped.
            const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            // The order in this chain matters: the descriptors are put in place as 0, 1 and 2
            // first, and DropToNobody comes last. If any step fails, the program is not started,
            // so a test cannot pass by running it with the wrong rights.
            if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                dup2(in, 0) < 0 || !test::DropToNobody()) {
                // 120 and 121 lie outside the statuses 0 to 4 that these tests expect of the
                // program, so a failed setup is told apart from a result. _exit leaves out the
                // exit handlers and the buffered output copied from the test process.
                _exit(120);
            }
            // execve replaces the whole environment, so PATH has to be named here and nothing else
            // is inherited. The values are not quoted, as no shell reads them. In these
            // expressions "/" binds tighter than "+", so each path is built before it is appended.
            std::vector<std::string> env = {"TZ=UTC0", "TWINFOLD_HOME=" + dir / "home",
                                            "PATH=/usr/bin:/bin",
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir / "no-bus",
                                            "TWINFOLD_JOURNAL_SOCKET=" + dir / "no-journal"};
            // execve takes pointers to non-const char but does not change the strings, which is
            // why the casts are acceptable. The list must end with a null pointer.
            std::vector<char*> argv = {const_cast<char*>(TWINFOLD_CLI_PATH)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            // The pointers refer to the strings held in `env`, so that vector must be complete
            // before this loop and must live until execve.
            std::vector<char*> envp;
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(TWINFOLD_CLI_PATH, argv.data(), envp.data());
            // Reached only when execve fails, since a successful call does not return.
            _exit(121);
        }
        int raw = 0;
        // The files may be read only after the child has ended, or the output could be incomplete.
        // The wait also removes the finished child from the process table.
        waitpid(pid, &raw, 0);
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = test::ReadFile(dir / "out");
        outcome.err = test::ReadFile(dir / "err");
        return outcome;
    }

    // Opens the test's folder to others, so that nobody can reach the fixtures.
    void OpenToOthers() {
        // A folder can be reached only when every folder above it can be searched, so opening the
        // test's own folder is not enough by itself. This check turns an unsuitable location into
        // a clear message.
        ASSERT_TRUE(test::SearchableByOthers(dir.path())) << "nobody cannot reach " << dir.path();
        // Mode 0755 lets others enter and list the folder but not write to it. Anything nobody
        // must change needs its own chmod, as "R" and "home" get.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    void Put(const std::string& rel, const std::string& content, time_t time) {
        // The content is written first, because writing sets the modification time to now and
        // would undo a time set before. Tests pass paths such as "L/only/inner.txt" without making
        // the folder beforehand.
        test::WriteFile(dir / rel, content);
        test::SetMTime(dir / rel, time);
    }

    // One file in every state, and a folder that only the left side has.
    void EveryState() {
        // The states in the JSON follow from these pairs: 0 equal, 1 left only, 2 right only, 3
        // newer on the right, 4 newer on the left. Of the six files, two must go to the left
        // (right.txt, newer-right.txt) and three to the right (left.txt, newer-left.txt,
        // only/inner.txt). Changing a file here changes the counts in the tests that use it.
        Put("L/same.txt", "s", kOld);
        Put("R/same.txt", "s", kOld);
        Put("L/left.txt", "left", kOld);
        Put("R/right.txt", "right!", kOld);
        Put("L/newer-left.txt", "nl", kNew);
        Put("R/newer-left.txt", "old", kOld);
        Put("L/newer-right.txt", "old", kOld);
        Put("R/newer-right.txt", "nr", kNew);
        Put("L/only/inner.txt", "i", kOld);
        // Creating inner.txt has just changed the time of its folder, so the folder's time is set
        // last. The expected JSON names that time for "only".
        test::SetMTime(dir / "L/only", kOld);
    }

    // Joining with "/" gives plain text that can be appended to, which is how the tests build
    // expected messages that begin with a full path.
    TempDir dir;
};

// The header is checked as one string, which pins the order of its fields and the counts 6, 2 and
// 3 described at EveryState.
TEST_F(CliTest, AnalyzeJsonListsEveryState) {
    EveryState();
    const Outcome o = Cli({"analyze", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string& j = o.out;
    EXPECT_NE(j.find("{\"left\":\"" + dir / "L" + "\",\"right\":\"" + dir / "R" +
                     "\",\"fileCount\":6,\"leftChanges\":2,\"rightChanges\":3,\"items\":["),
              std::string::npos)
        << j;
    // Each item is searched for on its own, so a failure names the one that is missing. A side
    // without the file has null for time and size. The last text runs from the folder "only" into
    // its child, which pins that the child follows at once and that the folder carries the counts
    // of what it holds.
    for (
        const std::string item : {
            R"({"path":"same.txt","folder":false,"state":0,"leftTime":"2020-09-13T12:26:40","leftSize":1,"rightTime":"2020-09-13T12:26:40","rightSize":1})",
            R"({"path":"left.txt","folder":false,"state":1,"leftTime":"2020-09-13T12:26:40","leftSize":4,"rightTime":null,"rightSize":null})",
            R"({"path":"right.txt","folder":false,"state":2,"leftTime":null,"leftSize":null,"rightTime":"2020-09-13T12:26:40","rightSize":6})",
            R"({"path":"newer-right.txt","folder":false,"state":3,"leftTime":"2020-09-13T12:26:40","leftSize":3,"rightTime":"2023-11-14T22:13:20","rightSize":2})",
            R"({"path":"newer-left.txt","folder":false,"state":4,"leftTime":"2023-11-14T22:13:20","leftSize":2,"rightTime":"2020-09-13T12:26:40","rightSize":3})",
            R"({"path":"only","folder":true,"state":1,"leftTime":"2020-09-13T12:26:40","leftSize":0,"rightTime":null,"rightSize":null,"fileCount":1,"leftChanges":0,"rightChanges":1},{"path":"only/inner.txt","folder":false,"state":1)",
        }) {
        EXPECT_NE(j.find(item), std::string::npos) << item << "\nin\n" << j;
    }
    // Depth first in result order: right-only entries come after every left entry.
    EXPECT_GT(j.find("\"right.txt\""), j.find("\"only/inner.txt\""));
}

// A sync leaves the pair's memory; the next analysis marks what changed since, and --forget
// makes it a first run again.
TEST_F(CliTest, AnalyzeJsonGivesTheMarksOfTheLastRunsMemory) {
    // The first sync copies all three files to the right and records them. The changes made after
    // it are what the next analysis has to tell apart from files that were never paired.
    Put("L/gone.txt", "g", kOld);
    Put("L/both.txt", "b", kOld);
    Put("L/moved.txt", "moved", kOld);
    ASSERT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
    ASSERT_EQ(std::remove((dir / "R/gone.txt").c_str()), 0);
    Put("L/both.txt", "left edit", kNew);
    // The extra 60 seconds make the right file the newer one, hence state 3. Times alone would
    // call this an ordinary update; only the memory shows that the left file changed too.
    Put("R/both.txt", "right edit", kNew + 60);
    // A rename leaves content and modification time as they were, while the right side still holds
    // the old name. Without the memory that looks like one file only on the left and another only
    // on the right.
    ASSERT_EQ(std::rename((dir / "L/moved.txt").c_str(), (dir / "L/renamed.txt").c_str()), 0);

    Outcome o = Cli({"analyze", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    for (
        const std::string item : {
            R"({"path":"gone.txt","folder":false,"state":1,"deletedOn":"right",)",
            R"({"path":"both.txt","folder":false,"state":3,"conflict":"bothChanged",)",
            R"({"path":"renamed.txt","folder":false,"state":1,"renamedOn":"left","renamedFrom":"moved.txt",)",
        }) {
        EXPECT_NE(o.out.find(item), std::string::npos) << item << "\nin\n" << o.out;
    }
    // The search includes the following "folder" field, because the bare name moved.txt rightly
    // appears as the value of renamedFrom. What must be missing is an entry of its own for the old
    // name.
    EXPECT_EQ(o.out.find("\"moved.txt\",\"folder\""), std::string::npos) << o.out;
    // An analysis reads the memory and never changes it: the same marks again.
    EXPECT_EQ(Cli({"analyze", dir / "L", dir / "R", "--json"}).out, o.out);

    // With the memory dropped, the old name is an ordinary right-only file again, state 2, and the
    // marks of deletion and renaming are gone.
    o = Cli({"analyze", dir / "L", dir / "R", "--json", "--forget"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("deletedOn"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("renamedFrom"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(R"({"path":"moved.txt","folder":false,"state":2,)"), std::string::npos)
        << o.out;
}

TEST_F(CliTest, EmptiedSideIsRefusedUnlessAllowed) {
    // The number of files returns in the expected message, "held 12 files", so the two must be
    // changed together.
    for (int i = 0; i < 12; ++i) Put("L/f" + std::to_string(i) + ".txt", "x", kOld);
    ASSERT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
    // The folder is removed and made again, so it exists and is empty. A missing folder would be
    // refused for another reason, with the message that it cannot be connected.
    test::RemoveTree(dir / "R");
    test::MakeDirs(dir / "R");
    const std::string refusal =
        "The right folder held 12 files at the last run and is empty now; is the disk or share "
        "connected?";
    // The analysis is refused as well as the sync, with status 3, the one used for folders that
    // cannot be worked with. The refused analysis comes first and must not weaken the refusal of
    // the sync after it.
    for (const char* command : {"analyze", "sync"}) {
        const Outcome o = Cli({command, dir / "L", dir / "R"});
        EXPECT_EQ(o.status, 3) << command;
        EXPECT_NE(o.err.find(refusal), std::string::npos) << command << ": " << o.err;
    }
    EXPECT_FALSE(fs::exists(dir / "R/f0.txt")) << "nothing was copied";
    const Outcome allowed = Cli({"sync", dir / "L", dir / "R", "--allow-empty-side"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    // Deleted on the right since the last run: held back by the marks' rows, or copied where
    // they are not acted on yet; either way every left file is still there.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(fs::exists(dir / ("L/f" + std::to_string(i) + ".txt")));
}

TEST_F(CliTest, DamagedMemoryIsSaidAndTheRunGoesOn) {
    Put("L/a.txt", "a", kOld);
    ASSERT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
    // The name of the memory file is not assumed: whatever lies in "memory" under the data folder
    // is collected. One pair has been synchronised, so exactly one file must be there, and that
    // one is then damaged.
    const std::vector<std::string> files = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir / "home/memory"))
            out.push_back(entry.path());
        return out;
    }();
    ASSERT_EQ(files.size(), 1u);
    test::WriteFile(files[0], "damaged");
    const Outcome o = Cli({"analyze", dir / "L", dir / "R"});
    // Damaged memory is a warning and not a failure: the status stays 0 and the message goes to
    // standard error, where it does not mix with the report.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("The memory of the last run is damaged"), std::string::npos) << o.err;
}

TEST_F(CliTest, MemoryOptionsBelongToTheRunningCommands) {
    // Status 2 stands for a command line that cannot be accepted. "jobs" only lists, so options
    // that steer a comparison or a copy are refused there rather than silently ignored.
    EXPECT_EQ(Cli({"jobs", "--forget"}).status, 2);
    EXPECT_EQ(Cli({"jobs", "--allow-empty-side"}).status, 2);
}

TEST_F(CliTest, SyncLeavesNothingToDo) {
    EveryState();
    const Outcome synced = Cli({"sync", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(synced.status, 0) << synced.err;
    // Five of the six files are copied, as same.txt needs nothing. Direction 2 means towards the
    // right and 1 towards the left.
    EXPECT_NE(synced.out.find("\"copied\":5,\"failed\":0,\"files\":["), std::string::npos)
        << synced.out;
    EXPECT_NE(synced.out.find(R"({"path":"only/inner.txt","direction":2,"ok":true,"error":null})"),
              std::string::npos);
    EXPECT_NE(synced.out.find(R"({"path":"right.txt","direction":1,"ok":true,"error":null})"),
              std::string::npos);
    // The second analysis finds six files and no changes, so the copies must have taken over the
    // times of their sources. A copy dated now would show up as newer.
    const Outcome again = Cli({"analyze", dir / "L", dir / "R", "--json"});
    EXPECT_NE(again.out.find("\"fileCount\":6,\"leftChanges\":0,\"rightChanges\":0"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(test::ReadFile(dir / "L/newer-right.txt"), "nr");
    EXPECT_EQ(test::ReadFile(dir / "R/newer-left.txt"), "nl");
}

// A file facing a folder of its name, on either side, is never copied; the run names it and
// does not end as if the folders were in step.
TEST_F(CliTest, AFileFacingAFolderIsNamedAndNeverCopied) {
    // The clash is set up both ways round, once with the file on the left and once on the right.
    // Both files are newer than what the facing folder holds, so being newer must not be enough to
    // replace a folder.
    Put("L/report", "a file", kNew);
    Put("R/report/inside.txt", "in a folder", kOld);
    Put("R/photos", "a file on the right", kNew);
    Put("L/photos/a.jpg", "jpg", kOld);
    Put("L/plain.txt", "plain", kNew);
    const Outcome analysed = Cli({"analyze", dir / "L", dir / "R"});
    EXPECT_EQ(analysed.status, 0) << analysed.err;
    EXPECT_NE(analysed.out.find("  !! report (a folder stands where the file must go)"),
              std::string::npos)
        << analysed.out;
    // The analysis only reports the clash and ends with 0, while the sync ends with 1 because
    // something was left undone. plain.txt shows that the rest is still copied.
    const Outcome synced = Cli({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(synced.status, 1) << synced.err;
    EXPECT_NE(synced.err.find(dir / "L/report" + ": a folder stands where the file must go"),
              std::string::npos)
        << synced.err;
    EXPECT_NE(synced.err.find(dir / "R/photos" + ": a folder stands where the file must go"),
              std::string::npos)
        << synced.err;
    EXPECT_EQ(test::ReadFile(dir / "R/report/inside.txt"), "in a folder");
    EXPECT_EQ(test::ReadFile(dir / "R/photos"), "a file on the right");
    EXPECT_EQ(test::ReadFile(dir / "R/plain.txt"), "plain");
    // The clash is still there on a second sync, so the status is 1 again. Its entry has direction
    // 0, neither left nor right, since nothing was to be copied.
    const Outcome json = Cli({"sync", dir / "L", dir / "R", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find(R"({"path":"report","direction":0,"ok":false,"error":")"),
              std::string::npos)
        << json.out;
}

TEST_F(CliTest, SaveOldKeepsThePreviousVersion) {
    Put("L/doc.txt", "new", kNew);
    Put("R/doc.txt", "old", kOld);
    const Outcome o = Cli({"sync", dir / "L", dir / "R", "--save-old"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::ReadFile(dir / "R/doc.txt"), "new");
    // The replaced version is kept in "__Save__" within the folder where it was replaced, under
    // its own name.
    EXPECT_EQ(test::ReadFile(dir / "R/__Save__/doc.txt"), "old");
    EXPECT_NE(o.out.find("Total numbers of error files : 0; Total numbers of synched files : 1"),
              std::string::npos)
        << o.out;

    // The right file now carries the time kNew from the first copy, so the left one must be later
    // than that to be copied again. Had this run saved the old version too, "__Save__/doc.txt"
    // would hold "new" instead of "old".
    Put("L/doc.txt", "newer", kNew + 10);
    ASSERT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
    EXPECT_EQ(test::ReadFile(dir / "R/__Save__/doc.txt"), "old") << "no --save-old: kept as is";
}

// Two files of one time with different sizes: no time says which one to keep, so nothing is
// copied unless the command says what to do; what is left is named and the status says so.
TEST_F(CliTest, AConflictIsHeldBackUnlessTheCommandDecidesIt) {
    // Both files have the same time but 5 and 11 characters, so their sizes show that they differ
    // while their times name no winner.
    Put("L/n.txt", "short", kOld);
    Put("R/n.txt", "much longer", kOld);
    Put("L/plain.txt", "p", kNew);
    const Outcome held = Cli({"sync", dir / "L", dir / "R"});
    // Status 4 means that the run did its work but left something for the user to decide, unlike
    // 1, where something failed.
    EXPECT_EQ(held.status, 4) << held.err;
    EXPECT_NE(held.out.find("held back: n.txt (same time, different size)\n"), std::string::npos)
        << held.out;
    EXPECT_EQ(test::ReadFile(dir / "L/n.txt"), "short");
    EXPECT_EQ(test::ReadFile(dir / "R/n.txt"), "much longer");
    EXPECT_EQ(test::ReadFile(dir / "R/plain.txt"), "p") << "the rest is done";

    // "Newer" cannot tell two files of one time apart: still held back.
    const Outcome newer = Cli({"sync", dir / "L", dir / "R", "--conflicts", "newer", "--json"});
    EXPECT_EQ(newer.status, 4) << newer.err;
    EXPECT_NE(newer.out.find("\"heldBack\":[{\"path\":\"n.txt\",\"why\":\"same time, different "
                             "size\",\"conflict\":true}]"),
              std::string::npos)
        << newer.out;

    // With "both", the left file keeps the name and the right one gets a new name made from its
    // side and time. The time 12:26:40 becomes "1226", without the seconds. Each folder must then
    // hold both files.
    const Outcome both = Cli({"sync", dir / "L", dir / "R", "--conflicts", "both"});
    EXPECT_EQ(both.status, 0) << both.err << both.out;
    EXPECT_EQ(both.out.find("held back"), std::string::npos) << both.out;
    // The right one's time, in the program's local time (UTC here), to the minute.
    const std::string kept = "n (right 2020-09-13 1226).txt";
    for (const char* side : {"L/", "R/"}) {
        EXPECT_EQ(test::ReadFile(dir / (std::string(side) + "n.txt")), "short") << side;
        EXPECT_EQ(test::ReadFile(dir / (std::string(side) + kept)), "much longer") << side;
    }
    // Both names now match on the two sides, so the decision is lasting: a plain sync finds no
    // conflict to hold back.
    const Outcome again = Cli({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(again.status, 0) << again.out;
}

// The marks of the memory reach the run: a rename is carried over, a deletion and a change
// on both sides wait for the user, and once told, nothing is lost on the way.
TEST_F(CliTest, TheLastRunsMarksAreActedOnByTheNextSync) {
    Put("L/gone.txt", "g", kOld);
    Put("L/both.txt", "b", kOld);
    Put("L/moved.txt", "moved", kOld);
    ASSERT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
    ASSERT_EQ(std::remove((dir / "R/gone.txt").c_str()), 0);
    Put("L/both.txt", "left edit", kNew);
    Put("R/both.txt", "right edit", kNew + 60);
    ASSERT_EQ(std::rename((dir / "L/moved.txt").c_str(), (dir / "L/renamed.txt").c_str()), 0);

    // This run is given no rule for deletions or conflicts. The rename is carried out because it
    // loses nothing, while the other two wait and make the status 4.
    const Outcome held = Cli({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(held.status, 4) << held.err << held.out;
    EXPECT_NE(held.out.find("held back: gone.txt (deleted on the right since the last run)\n"),
              std::string::npos)
        << held.out;
    EXPECT_NE(held.out.find("held back: both.txt (changed on both sides since the last run)\n"),
              std::string::npos)
        << held.out;
    EXPECT_EQ(test::ReadFile(dir / "L/gone.txt"), "g") << "a deletion is not carried over";
    EXPECT_FALSE(fs::exists(dir / "R/gone.txt")) << "nor is the file copied back";
    EXPECT_EQ(test::ReadFile(dir / "L/both.txt"), "left edit");
    EXPECT_EQ(test::ReadFile(dir / "R/both.txt"), "right edit");
    EXPECT_EQ(test::ReadFile(dir / "R/renamed.txt"), "moved") << "renamed, not copied";
    EXPECT_FALSE(fs::exists(dir / "R/moved.txt"));

    // The files held back are still marked after the previous run, so waiting did not make the
    // program forget the deletion or the conflict. That is what lets the user decide in a later
    // run.
    const Outcome told =
        Cli({"sync", dir / "L", dir / "R", "--deletions", "save", "--conflicts", "newer"});
    EXPECT_EQ(told.status, 0) << told.err << told.out;
    EXPECT_FALSE(fs::exists(dir / "L/gone.txt"));
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/gone.txt"), "g") << "moved where Restore finds it";
    EXPECT_EQ(test::ReadFile(dir / "L/both.txt"), "right edit") << "the newer one wins";
    // The losing version is saved although --save-old is not given, unlike an ordinary update,
    // which keeps no old version without that option.
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/both.txt"), "left edit") << "the other is kept";

    // Once the decisions are carried out, the memory must match the new state. Otherwise the same
    // marks would return and the plain sync at the end would not give 0.
    const Outcome after = Cli({"analyze", dir / "L", dir / "R", "--json"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out.find("deletedOn"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("conflict"), std::string::npos) << after.out;
    EXPECT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
}

// A job's own rule for conflicts is followed by run, and the command line can overrule it.
TEST_F(CliTest, RunFollowsTheJobsRuleForConflicts) {
    Put("L/n.txt", "short", kOld);
    Put("R/n.txt", "much longer", kOld);
    JobList list;
    auto job = std::make_unique<Job>();
    job->SyncName = "Docs";
    job->LFolder.DeviceType = FolderSource::kLocal;
    job->LFolder.FolerAllName = dir / "L";
    job->RFolder.DeviceType = FolderSource::kLocal;
    job->RFolder.FolerAllName = dir / "R";
    // The job's rule is to keep the newer file, which cannot settle two files of the same time.
    // Status 4 is therefore expected until --conflicts on the command line replaces the rule.
    job->WhenBothChanged = kBothChangedKeepNewer;
    list.AddSyncTask(std::move(job));
    // The program runs as its own process and sees the job only through this file, so the list
    // must be written before "run" is called.
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    const Outcome held = Cli({"run", "--tasklist", dir / "jobs.tnd"});
    EXPECT_EQ(held.status, 4) << held.err;
    EXPECT_NE(held.out.find("held back: n.txt"), std::string::npos) << held.out;

    const Outcome both = Cli({"run", "--tasklist", dir / "jobs.tnd", "--conflicts", "both"});
    EXPECT_EQ(both.status, 0) << both.err << both.out;
    EXPECT_EQ(test::ReadFile(dir / "R/n.txt"), "short");
}

TEST_F(CliTest, ExitStatusesAndTheirMessages) {
    Put("L/sub/x.txt", "x", kNew);
    // A link stands where the folder should be; a scan never lists it. (A file there would
    // be a clash, which is never copied.)
    Put("elsewhere", "a file where the folder should be", kOld);
    // The link leads to an ordinary file, so no folder can be entered there. The analysis still
    // ends with 0, and only the attempt to write "sub/x.txt" during the sync fails.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "R/sub");
    Put("L/fine.txt", "f", kNew);
    test::WriteFile(dir / "broken.tnd", "<TaskList><Tast>");
    // The cases run in order on the same folders, so the analysis comes before the sync that
    // copies fine.txt. An empty message is found in any text, so those cases check the status
    // alone. The date "02-30-2024 10:00" has the right form but names a day that does not exist.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // in standard error
    } cases[] = {
        {{"analyze", dir / "L", dir / "R"}, 0, ""},
        {{"sync", dir / "L", dir / "R"},
         1,
         dir / "R/sub/x.txt: File Writing error! (a symbolic link or special file stands there)"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{}, 2, "no command given"},
        {{"analyze", dir / "L", dir / "R", "--verbose"}, 2, "unknown option --verbose"},
        {{"analyze", dir / "L"}, 2, "expected LEFT and RIGHT folders"},
        {{"analyze", dir / "L", dir / "R", "--include-size-min", "12k"},
         2,
         "needs a count of bytes, not \"12k\""},
        {{"analyze", dir / "L", dir / "R", "--exclude-before", "02-30-2024 10:00"},
         2,
         "needs a date and time as \"MM-DD-YYYY hh:mm\""},
        {{"analyze", dir / "L", dir / "R", "--save-old"}, 2, "does not apply to this command"},
        {{"analyze", "\\\\server\\share", dir / "R"}, 2, "the left folder must be a local folder"},
        {{"jobs", "--tasklist", dir / "missing.tnd"}, 2, "does not exist"},
        {{"run", "--tasklist", dir / "broken.tnd"}, 2, "broken.tnd"},
        {{"run", "--tasklist", dir / "missing.tnd", "x"}, 2, "does not exist"},
        {{"analyze", dir / "L", dir / "L"}, 3, "Left and right folders are the same"},
        {{"analyze", dir / "L", dir / "L/sub"}, 3, "Cannot Analyze nested folders."},
        {{"analyze", dir / "L", "  "}, 3, "Folders is empty."},
        {{"analyze", dir / "L", dir / "nowhere"}, 3, "Cann't connect the right folder!"},
        {{"sync", dir / "nowhere", dir / "R"}, 3, "Cann't connect the left folder!"},
    };
    // The statuses form groups: 0 done, 1 a file could not be handled, 2 a command line or job
    // list that cannot be used, 3 folders that are refused or unreachable. The arguments are
    // joined into `shown` so that a failure tells which case it was.
    for (const Case& c : cases) {
        const Outcome o = Cli(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(o.status, c.status) << shown << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << shown << "\n" << o.err;
    }
}

TEST_F(CliTest, RunGoesThroughTheJobsOfATaskList) {
    Put("L/a.txt", "a", kNew);
    Put("L2/b.txt", "b", kNew);
    test::MakeDirs(dir / "R2");
    JobList list;
    // Only StartAnalyze is set, not its counterpart for synchronising, so the listing must read
    // "analyse yes, synchronise no".
    const auto add = [&](const std::string& name, const std::string& left, const std::string& right,
                         int saveOld) {
        auto job = std::make_unique<Job>();
        job->SyncName = name;
        job->LFolder.DeviceType = FolderSource::kLocal;
        job->LFolder.FolerAllName = left;
        job->RFolder.DeviceType = FolderSource::kLocal;
        job->RFolder.FolerAllName = right;
        job->SaveOldFile = saveOld;
        job->StartAnalyze = 1;
        list.AddSyncTask(std::move(job));
    };
    // The job that fails stands first on purpose: the copies made by "Photos" and "Docs" then
    // prove that the run goes on after it. The final status is still 3.
    add("Unreachable", dir / "L", dir / "gone", 0);
    add("Photos", dir / "L2", dir / "R2", 1);
    add("Docs", dir / "L", dir / "R", 0);
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);

    const Outcome listed = Cli({"jobs", "--tasklist", dir / "jobs.tnd"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Photos\n  left:  " + dir / "L2" + " (local)"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("at start: analyse yes, synchronise no"), std::string::npos);

    const Outcome all = Cli({"run", "--tasklist", dir / "jobs.tnd", "--json"});
    EXPECT_EQ(all.status, 3) << all.err;
    // The failure is told twice, for people on standard error and within the JSON entry of the
    // job, so a reader of either one learns of it.
    EXPECT_NE(all.err.find("Unreachable: Cann't connect the right folder!"), std::string::npos);
    EXPECT_NE(all.out.find("{\"name\":\"Unreachable\",\"left\":"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\"error\":\"Cann't connect the right folder! (no such folder"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("{\"name\":\"Photos\""), std::string::npos);
    EXPECT_EQ(test::ReadFile(dir / "R2/b.txt"), "b");
    EXPECT_EQ(test::ReadFile(dir / "R/a.txt"), "a");

    Put("L/c.txt", "c", kNew);
    // Blanks around the job's name are dropped, but upper and lower case must match, as "docs" is
    // refused with 2. Status 0 also shows that only the named job ran, since "Unreachable" would
    // have made it 3.
    const Outcome one = Cli({"run", "--tasklist", dir / "jobs.tnd", " Docs "});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(test::ReadFile(dir / "R/c.txt"), "c");
    EXPECT_EQ(Cli({"run", "--tasklist", dir / "jobs.tnd", "docs"}).status, 2) << "exact case";
}

// A Backup job's run copies left to right only: a file newer on the right and a file the
// right alone holds stay where they are, and the left folder is not written.
TEST_F(CliTest, ABackupJobsRunLeavesTheLeftFolderAlone) {
    EveryState();
    JobList list;
    auto job = std::make_unique<Job>();
    job->SyncName = "Backup";
    // Direction 2 is towards the right, the same number that the JSON gives for each file copied
    // that way. The two checks at the end rely on this: 1 must not appear and 2 must.
    job->SyncDirection = 2;
    job->LFolder.DeviceType = FolderSource::kLocal;
    job->LFolder.FolerAllName = dir / "L";
    job->RFolder.DeviceType = FolderSource::kLocal;
    job->RFolder.FolerAllName = dir / "R";
    list.AddSyncTask(std::move(job));
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    const Outcome run = Cli({"run", "--tasklist", dir / "jobs.tnd", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadFile(dir / "L/newer-right.txt"), "old");
    EXPECT_FALSE(fs::exists(dir / "L/right.txt"));
    EXPECT_EQ(test::ReadFile(dir / "R/newer-left.txt"), "nl");
    EXPECT_EQ(test::ReadFile(dir / "R/left.txt"), "left");
    EXPECT_EQ(test::ReadFile(dir / "R/only/inner.txt"), "i");
    EXPECT_EQ(run.out.find("\"direction\":1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"direction\":2"), std::string::npos) << run.out;
}

TEST_F(CliTest, FiltersApplyToBothSides) {
    Put("L/keep.doc", "k", kNew);
    Put("L/skip.txt", "s", kNew);
    // 5000 bytes is above the limit of 4096 while the name passes the filter, so this file is left
    // out for its size alone. skip.txt is the reverse: small enough, but without ".doc" in its
    // name.
    Put("L/big.doc", std::string(5000, 'b'), kNew);
    const Outcome o = Cli({"sync", dir / "L", dir / "R", "--include", ".doc", "--include-size-max",
                           "4096", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir / "R/keep.doc"));
    EXPECT_FALSE(fs::exists(dir / "R/skip.txt"));
    EXPECT_FALSE(fs::exists(dir / "R/big.doc"));
}

// The entries of --include and --exclude mean what the job editor's name lists mean.
TEST_F(CliTest, FilterEntriesArePatternsPathsOrText) {
    // Each file tries one kind of entry. "*.mp3" is a pattern. "\sub\x" is a path counted from the
    // root, so "other/sub/x" is kept, and its backslashes match the folders here. ".tmp" is plain
    // text that may stand anywhere in the name, as in draft.tmp.txt.
    Put("L/song.mp3", "m", kNew);
    Put("L/notes.txt", "n", kNew);
    Put("L/sub/x/deep.txt", "d", kNew);
    Put("L/other/sub/x/kept.txt", "k", kNew);
    Put("L/draft.tmp.txt", "t", kNew);
    const Outcome o = Cli({"sync", dir / "L", dir / "R", "--exclude", "*.mp3", "--exclude",
                           "\\sub\\x", "--exclude", ".tmp"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(dir / "R/song.mp3"));
    EXPECT_FALSE(fs::exists(dir / "R/sub/x/deep.txt"));
    EXPECT_FALSE(fs::exists(dir / "R/draft.tmp.txt"));
    EXPECT_TRUE(fs::exists(dir / "R/notes.txt"));
    EXPECT_TRUE(fs::exists(dir / "R/other/sub/x/kept.txt"));

    // The "?" stands for exactly one character: "a?.txt" takes a1.txt but not a10.txt. song.mp3
    // stays away here because it is not included, with no exclusion given.
    Put("L/a1.txt", "a", kNew);
    Put("L/a10.txt", "a", kNew);
    const Outcome only = Cli({"sync", dir / "L", dir / "R", "--include", "/a?.txt"});
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_TRUE(fs::exists(dir / "R/a1.txt"));
    EXPECT_FALSE(fs::exists(dir / "R/a10.txt"));
    EXPECT_FALSE(fs::exists(dir / "R/song.mp3"));
}

TEST_F(CliTest, FoldersThatCannotBeListedAreReportedAndLeftAlone) {
    OpenToOthers();
    Put("L/plain.txt", "plain", kNew);
    Put("L/locked/f.txt", "left, older", kOld);
    Put("L/secret/s.txt", "secret", kNew);
    Put("R/locked/f.txt", "right, newer", kNew);
    // The right folder can be written but not listed: taken as empty, its newer file would
    // be overwritten. The left one cannot be read at all.
    ASSERT_EQ(chmod((dir / "R").c_str(), 0777), 0);
    // Mode 0333 allows writing and entering but not listing. This is the risky case, as the right
    // file is the newer one and a program that took the folder for empty would copy the older left
    // file over it.
    ASSERT_EQ(chmod((dir / "R/locked").c_str(), 0333), 0);
    // Mode 0700 shuts nobody out entirely. Since its content is unknown, not even an empty
    // "secret" folder may appear on the right.
    ASSERT_EQ(chmod((dir / "L/secret").c_str(), 0700), 0);
    const std::string rightLine = dir / "R/locked: cannot be listed (permission denied)";
    const std::string leftLine = dir / "L/secret: cannot be listed (permission denied)";
    // The expected text covers the whole list with its closing bracket, so exactly these two
    // folders may be in it, the left one before the right one.
    const std::string json = "\"notListed\":[{\"path\":\"" + dir / "L/secret" +
                             "\",\"code\":5,\"reason\":\"permission denied\"},{\"path\":\"" +
                             dir / "R/locked" + "\",\"code\":5,\"reason\":\"permission denied\"}]";

    // These runs must go through CliAsNobody, since root would list both folders despite their
    // modes and there would be nothing to report.
    const Outcome analysed = CliAsNobody({"analyze", dir / "L", dir / "R", "--json"});
    EXPECT_EQ(analysed.status, 1) << analysed.err;
    EXPECT_NE(analysed.out.find(json), std::string::npos) << analysed.out;
    EXPECT_NE(analysed.err.find(rightLine), std::string::npos) << analysed.err;

    const Outcome synced = CliAsNobody({"sync", dir / "L", dir / "R"});
    // Status 1 tells that part of the pair was not compared, though plain.txt was copied. A status
    // of 0 would let a script believe that the folders are in step.
    EXPECT_EQ(synced.status, 1) << synced.err;
    EXPECT_NE(synced.err.find(rightLine), std::string::npos) << synced.err;
    EXPECT_NE(synced.err.find(leftLine), std::string::npos) << synced.err;
    EXPECT_NE(synced.out.find("Folders that cannot be listed : 2"), std::string::npos)
        << synced.out;
    EXPECT_EQ(test::ReadFile(dir / "R/locked/f.txt"), "right, newer");
    EXPECT_EQ(test::ReadFile(dir / "R/plain.txt"), "plain") << "the rest of the run goes on";
    EXPECT_FALSE(fs::exists(dir / "R/secret"));

    JobList list;
    auto job = std::make_unique<Job>();
    job->SyncName = "Locked";
    job->LFolder.DeviceType = FolderSource::kLocal;
    job->LFolder.FolerAllName = dir / "L";
    job->RFolder.DeviceType = FolderSource::kLocal;
    job->RFolder.FolerAllName = dir / "R";
    list.AddSyncTask(std::move(job));
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    // nobody must be able to read the job list, whatever mode it was saved with.
    ASSERT_EQ(chmod((dir / "jobs.tnd").c_str(), 0644), 0);
    const Outcome run = CliAsNobody({"run", "--tasklist", dir / "jobs.tnd", "--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find(json), std::string::npos) << run.out;
    EXPECT_EQ(test::ReadFile(dir / "R/locked/f.txt"), "right, newer");
}

TEST_F(CliTest, ARootThatCannotBeListedIsUnreachable) {
    OpenToOthers();
    Put("L/a.txt", "a", kNew);
    Put("R/a.txt", "r", kOld);
    // The same mode that only cost status 1 on a folder further down gives 3 on a root, because
    // without its listing nothing can be compared. The left file is newer, so a run that took the
    // right side for empty would overwrite "r".
    ASSERT_EQ(chmod((dir / "R").c_str(), 0333), 0);
    const Outcome right = CliAsNobody({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(right.status, 3) << right.err;
    EXPECT_NE(right.err.find("Cann't connect the right folder! (permission denied)"),
              std::string::npos)
        << right.err;
    EXPECT_EQ(test::ReadFile(dir / "R/a.txt"), "r");

    // The right folder is opened again, so that the second run can fail only because of the left
    // one.
    ASSERT_EQ(chmod((dir / "R").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "L").c_str(), 0700), 0);
    const Outcome left = CliAsNobody({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(left.status, 3) << left.err;
    EXPECT_NE(left.err.find("Cann't connect the left folder! (permission denied)"),
              std::string::npos)
        << left.err;
    EXPECT_EQ(test::ReadFile(dir / "R/a.txt"), "r");
}

TEST_F(CliTest, ASideOfUnknownKindIsRefused) {
    Put("L/a.txt", "old", kOld);
    Put("R/a.txt", "newer", kNew);
    JobList list;
    // 0 and 3 are the values just below and just above the known kinds 1 and 2. Each gets its own
    // job, and both messages are expected, so the run must not stop at the first.
    for (const int type : {0, 3}) {
        auto job = std::make_unique<Job>();
        job->SyncName = "Kind" + std::to_string(type);
        job->LFolder.DeviceType = FolderSource::kLocal;
        job->LFolder.FolerAllName = dir / "L";
        job->RFolder.DeviceType = type;
        job->RFolder.FolerAllName = dir / "R";
        list.AddSyncTask(std::move(job));
    }
    ASSERT_TRUE(SaveTaskList(list, dir / "jobs.tnd").written);
    const Outcome o = Cli({"run", "--tasklist", dir / "jobs.tnd"});
    EXPECT_EQ(o.status, 3) << o.err;
    for (const char* name : {"Kind0", "Kind3"}) {
        EXPECT_NE(o.err.find(std::string(name) + ": Cann't connect the right folder! (the kind of "
                                                 "folder is unknown: its DeviceType is neither 1 "
                                                 "(local) nor 2 (network))"),
                  std::string::npos)
            << o.err;
    }
    EXPECT_EQ(test::ReadFile(dir / "L/a.txt"), "old");
    EXPECT_EQ(test::ReadFile(dir / "R/a.txt"), "newer");
}

TEST_F(CliTest, RelativeAndLinkedFoldersAreJudgedAsTheFoldersTheyName) {
    Put("L/sub/x.txt", "x", kNew);
    test::MakeDirs(dir / "R");
    // The link gives the left folder a second name. Comparing paths as text would miss that
    // "link-to-L/sub" lies in "L".
    ASSERT_EQ(symlink((dir / "L").c_str(), (dir / "link-to-L").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"analyze", "L", "L/sub"}, 3, "Cannot Analyze nested folders."},
        {{"analyze", "L", "./L/"}, 3, "Left and right folders are the same"},
        {{"analyze", "L", "R/../L"}, 3, "Left and right folders are the same"},
        {{"analyze", "L", "link-to-L/sub"}, 3, "Cannot Analyze nested folders."},
        {{"analyze", dir / "link-to-L", "L/new"}, 3, "Cannot Analyze nested folders."},
        {{"analyze", "L", "R"}, 0, ""},
    };
    // Shell starts the program in the test's folder, which the relative names need. "L/new" does
    // not exist and is still refused as nested, so the position of a folder is judged even before
    // it is there.
    for (const Case& c : cases) {
        const Outcome o = Shell(c.args, ">/dev/null");
        EXPECT_EQ(o.status, c.status) << c.args[1] << " " << c.args[2] << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    const Outcome synced =
        Shell({"sync", "L", "R", "--json"}, ">" + test::ShellQuoted(dir / "out"));
    EXPECT_EQ(synced.status, 0) << synced.err;
    // The folders were given as "L" and "R", but the report names them by their full paths.
    EXPECT_NE(test::ReadFile(dir / "out")
                  .find("\"left\":\"" + dir / "L" + "\",\"right\":\"" + dir / "R" + "\""),
              std::string::npos);
    EXPECT_EQ(test::ReadFile(dir / "R/sub/x.txt"), "x");
}

TEST_F(CliTest, PairsTheExactNames) {
    // The names differ only by a blank at the end. "report " and "report" are therefore two files,
    // each missing on the other side, and both must end up in both folders.
    Put("L/report ", "new report", kNew);
    Put("R/report", "old report", kOld);
    // Here both names exist on both sides and the newer versions lie on opposite sides: "a" goes
    // to the right and "a " to the left. If the names were mixed up, at least one of the contents
    // would come out wrong.
    Put("L/a", "left a", kNew);
    Put("L/a ", "left a blank", kOld);
    Put("R/a", "right a", kOld);
    Put("R/a ", "right a blank", kNew);
    Put("L/dir /in.txt", "in dir blank", kNew);
    const Outcome o = Cli({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::ReadFile(dir / "R/report"), "old report");
    EXPECT_EQ(test::ReadFile(dir / "R/report "), "new report");
    EXPECT_EQ(test::ReadFile(dir / "L/report"), "old report");
    EXPECT_EQ(test::ReadFile(dir / "R/a"), "left a");
    EXPECT_EQ(test::ReadFile(dir / "L/a "), "right a blank");
    EXPECT_EQ(test::ReadFile(dir / "R/dir /in.txt"), "in dir blank");
    // The folder's blank must survive as well: the copy belongs in "dir ", and no "dir" may appear
    // beside it.
    EXPECT_FALSE(fs::exists(dir / "R/dir"));
}

TEST_F(CliTest, FilesDatedAfter2043AreKept) {
    // The value is beyond 2147483647, so it does not fit in a signed 32-bit time. In a packed DOS
    // date the year is a 7-bit offset from 1980, so 2044, with offset 64, sets the top bit.
    // Compared as signed numbers, such a file would seem older than one of 2020.
    constexpr time_t k2050 = 2540000000;
    Put("L/future.txt", "2050 on the left", k2050);
    Put("R/future.txt", "2020 on the right", kOld);
    Put("L/past.txt", "2020 on the left", kOld);
    Put("R/past.txt", "2050 on the right", k2050);
    const Outcome o = Cli({"sync", dir / "L", dir / "R"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The later file stands once on the left and once on the right, so a wrong order of times
    // would lose the 2050 version in both directions.
    EXPECT_EQ(test::ReadFile(dir / "R/future.txt"), "2050 on the left");
    EXPECT_EQ(test::ReadFile(dir / "L/past.txt"), "2050 on the right");
    const Outcome filtered =
        Cli({"analyze", dir / "L", dir / "R", "--include-after", "01-01-2044 00:00", "--json"});
    // After the sync both pairs are dated 2050 on both sides, so a filter for times from 2044 on
    // must let both through and find nothing left to copy.
    EXPECT_NE(filtered.out.find("\"fileCount\":2,\"leftChanges\":0,\"rightChanges\":0"),
              std::string::npos)
        << filtered.out;
}

TEST_F(CliTest, OutputThatCannotBeWrittenFailsTheCommand) {
    Put("L/a.txt", "a", kNew);
    Put("L/b.txt", "b", kNew);
    // /dev/full can be opened, but each write to it fails for lack of space. The error may surface
    // only when buffered output is flushed, so the program must check that too before it chooses
    // its status.
    const Outcome full = Shell({"analyze", dir / "L", dir / "R"}, ">/dev/full");
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.err.find("cannot write the standard output: No space left on device"),
              std::string::npos)
        << full.err;
    EXPECT_NE(Shell({"analyze", dir / "L", dir / "R", "--json"}, ">/dev/full").status, 0);

    // With standard output closed, no file the run opens may take its place and receive the
    // report: the copies hold exactly their sources.
    const Outcome closed = Shell({"sync", dir / "L", dir / "R"}, ">&-");
    EXPECT_NE(closed.status, 0);
    EXPECT_NE(closed.err.find("cannot write the standard output"), std::string::npos) << closed.err;
    // The lost report makes the status non-zero, yet the copying itself is complete. A file opened
    // while descriptor 1 is free would get that number, and the report would then end up in it.
    EXPECT_EQ(test::ReadFile(dir / "R/a.txt"), "a");
    EXPECT_EQ(test::ReadFile(dir / "R/b.txt"), "b");

    // The counterpart to the failures above: with an output that accepts everything, the same
    // command ends with 0 and says nothing on standard error.
    const Outcome fine = Shell({"analyze", dir / "L", dir / "R"}, ">/dev/null");
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
}

}  // namespace
}  // namespace twinfold
