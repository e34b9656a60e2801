// End-to-end tests of twinfold-cli: the built program on real folders.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/TaskListFile.h"
#include "jobs/UTSyncTask.h"
#include "platform/DosDateTime.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr time_t kOld = 1600000000;  // 2020-09-13T12:26:40 UTC
constexpr time_t kNew = 1700000000;  // 2023-11-14T22:13:20 UTC

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Quoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

class CliTest : public ::testing::Test {
  protected:
    CliTest() {
        test::MakeDirs(dir / "L");
        test::MakeDirs(dir / "R");
    }

    // Runs the program in UTC with its data folder inside the test's folder.
    Outcome Cli(const std::vector<std::string>& args) {
        std::string command =
            "TZ=UTC0 TWINFOLD_HOME=" + Quoted(dir / "home") + " " + Quoted(TWINFOLD_CLI_PATH);
        for (const std::string& arg : args) command += " " + Quoted(arg);
        command += " >" + Quoted(dir / "out") + " 2>" + Quoted(dir / "err") + " </dev/null";
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = test::ReadFile(dir / "out");
        outcome.err = test::ReadFile(dir / "err");
        return outcome;
    }

    void Put(const std::string& rel, const std::string& content, time_t time) {
        test::WriteFile(dir / rel, content);
        test::SetMTime(dir / rel, time);
    }

    // One file in every state, and a folder that only the left side has.
    void EveryState() {
        Put("L/same.txt", "s", kOld);
        Put("R/same.txt", "s", kOld);
        Put("L/left.txt", "left", kOld);
        Put("R/right.txt", "right!", kOld);
        Put("L/newer-left.txt", "nl", kNew);
        Put("R/newer-left.txt", "old", kOld);
        Put("L/newer-right.txt", "old", kOld);
        Put("R/newer-right.txt", "nr", kNew);
        Put("L/only/inner.txt", "i", kOld);
        test::SetMTime(dir / "L/only", kOld);
    }

    TempDir dir;
};

TEST_F(CliTest, AnalyzeJsonListsEveryState) {
    EveryState();
    const Outcome o = Cli({"analyze", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string& j = o.out;
    EXPECT_NE(j.find("{\"left\":\"" + dir / "L" + "\",\"right\":\"" + dir / "R" +
                     "\",\"fileCount\":6,\"leftChanges\":2,\"rightChanges\":3,\"items\":["),
              std::string::npos)
        << j;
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

TEST_F(CliTest, SyncLeavesNothingToDo) {
    EveryState();
    const Outcome synced = Cli({"sync", dir / "L", dir / "R", "--json"});
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_NE(synced.out.find("\"copied\":5,\"failed\":0,\"files\":["), std::string::npos)
        << synced.out;
    EXPECT_NE(synced.out.find(R"({"path":"only/inner.txt","direction":2,"ok":true,"error":null})"),
              std::string::npos);
    EXPECT_NE(synced.out.find(R"({"path":"right.txt","direction":1,"ok":true,"error":null})"),
              std::string::npos);
    const Outcome again = Cli({"analyze", dir / "L", dir / "R", "--json"});
    EXPECT_NE(again.out.find("\"fileCount\":6,\"leftChanges\":0,\"rightChanges\":0"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(test::ReadFile(dir / "L/newer-right.txt"), "nr");
    EXPECT_EQ(test::ReadFile(dir / "R/newer-left.txt"), "nl");
}

TEST_F(CliTest, SaveOldKeepsThePreviousVersion) {
    Put("L/doc.txt", "new", kNew);
    Put("R/doc.txt", "old", kOld);
    const Outcome o = Cli({"sync", dir / "L", dir / "R", "--save-old"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::ReadFile(dir / "R/doc.txt"), "new");
    EXPECT_EQ(test::ReadFile(dir / "R/__Save__/doc.txt"), "old");
    EXPECT_NE(o.out.find("Total numbers of error files : 0; Total numbers of synched files : 1"),
              std::string::npos)
        << o.out;

    Put("L/doc.txt", "newer", kNew + 10);
    ASSERT_EQ(Cli({"sync", dir / "L", dir / "R"}).status, 0);
    EXPECT_EQ(test::ReadFile(dir / "R/__Save__/doc.txt"), "old") << "no --save-old: kept as is";
}

TEST_F(CliTest, ExitStatusesAndTheirMessages) {
    Put("L/sub/x.txt", "x", kNew);
    Put("R/sub", "a file where the folder should be", kOld);
    Put("L/fine.txt", "f", kNew);
    test::WriteFile(dir / "broken.tnd", "<TaskList><Tast>");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // in standard error
    } cases[] = {
        {{"analyze", dir / "L", dir / "R"}, 0, ""},
        {{"sync", dir / "L", dir / "R"}, 1, dir / "R/sub/x.txt File Writing error!"},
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
    TSyncTaskList list;
    const auto add = [&](const std::string& name, const std::string& left, const std::string& right,
                         int saveOld) {
        auto job = std::make_unique<TSyncTask>();
        job->SyncName = name;
        job->LFolder.DeviceType = TFolderSource::kLocal;
        job->LFolder.FolerAllName = left;
        job->RFolder.DeviceType = TFolderSource::kLocal;
        job->RFolder.FolerAllName = right;
        job->SaveOldFile = saveOld;
        job->StartAnalyze = 1;
        list.AddSyncTask(std::move(job));
    };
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
    EXPECT_NE(all.err.find("Unreachable: Cann't connect the right folder!"), std::string::npos);
    EXPECT_NE(all.out.find("{\"name\":\"Unreachable\",\"left\":"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\"error\":\"Cann't connect the right folder!\""), std::string::npos);
    EXPECT_NE(all.out.find("{\"name\":\"Photos\""), std::string::npos);
    EXPECT_EQ(test::ReadFile(dir / "R2/b.txt"), "b");
    EXPECT_EQ(test::ReadFile(dir / "R/a.txt"), "a");

    Put("L/c.txt", "c", kNew);
    const Outcome one = Cli({"run", "--tasklist", dir / "jobs.tnd", " Docs "});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(test::ReadFile(dir / "R/c.txt"), "c");
    EXPECT_EQ(Cli({"run", "--tasklist", dir / "jobs.tnd", "docs"}).status, 2) << "exact case";
}

TEST_F(CliTest, FiltersApplyToBothSides) {
    Put("L/keep.doc", "k", kNew);
    Put("L/skip.txt", "s", kNew);
    Put("L/big.doc", std::string(5000, 'b'), kNew);
    const Outcome o = Cli({"sync", dir / "L", dir / "R", "--include", ".doc", "--include-size-max",
                           "4096", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir / "R/keep.doc"));
    EXPECT_FALSE(fs::exists(dir / "R/skip.txt"));
    EXPECT_FALSE(fs::exists(dir / "R/big.doc"));
}

}  // namespace
}  // namespace twinfold
