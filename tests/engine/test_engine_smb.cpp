// The analysis and the synchronisation run with the right folder on a share of the test
// Samba server.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "engine/RowFileCommands.h"
#include "engine/Scanner.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/WorkingNames.h"
#include "tests/engine/SyncReportRecorder.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The two times lie 100,000,000 seconds apart, more than three years, so rounding of file times on
// the share cannot turn older into newer or make them equal.
constexpr time_t kOld = 1600000000;
constexpr time_t kNew = 1700000000;

using Sink = test::SyncReportRecorder;

// Gives each test a local left folder and a share folder named after the test, joined by one job.
// Tests reach the share in two ways: they prepare and check files directly through shareDir, while
// the engine goes through the server by job.RFolder.
class EngineOverSmb : public ::testing::Test {
  protected:
    EngineOverSmb() : server(test::TestSambaServer()) {
        shareDir = server.guestShareFolder() + "/" + testName();
        // The share folder outlives a test process that was killed, so it is emptied before use;
        // otherwise old files would enter the counts.
        test::RemoveTree(shareDir);
        test::MakeDirs(shareDir);
        test::MakeDirs(dir / "L");
        job.SyncName = "Backup1";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "L";
        job.RFolder.DeviceType = FolderSource::kNetwork;
        // The same folder as shareDir, named the way the engine sees it: the share, a backslash,
        // then the test's name.
        job.RFolder.FolerAllName = server.Unc("share\\" + testName());
    }
    // The share folder lies outside dir, so it has to be removed here. Members are destroyed after
    // this body, so shareDir is still valid.
    ~EngineOverSmb() override { test::RemoveTree(shareDir); }

    // Works from the constructor on, because gtest sets the current test before it builds the
    // fixture. Outside a running test current_test_info() is null.
    static std::string testName() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // The time is set after the content, since writing would move it to the present again.
    void Put(const std::string& path, const std::string& content, time_t time) {
        test::WriteFile(path, content);
        test::SetMTime(path, time);
    }

    AnalysisResult Analyse() { return RunAnalysis(job, sink); }

    // The share's files are made here as root; the guest the server maps us to must be able
    // to change them, as a user's own files on a share would be.
    void OpenUpShareFolder() {
        // Permissions are added to what is there and none are taken away. Files put on the share
        // after this call do not get them.
        for (const auto& e : fs::recursive_directory_iterator(shareDir)) {
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
        }
        // The iterator yields what is below shareDir but not shareDir itself, and the guest needs
        // write access there to create and rename files at the top level.
        fs::permissions(shareDir, fs::perms::all, fs::perm_options::add);
    }

    // `afterAnalysis`, when given, changes the folders between the analysis and the run.
    std::unique_ptr<SyncRow> SyncAll(const std::function<void()>& afterAnalysis = {}) {
        OpenUpShareFolder();
        AnalysisResult result = Analyse();
        // EXPECT instead of ASSERT, because a fatal assertion returns without a value and this
        // method returns the rows. The null check below stops it when there is no tree.
        EXPECT_EQ(result.noConnect, 0);
        if (!result.tree) return nullptr;
        if (afterAnalysis) afterAnalysis();
        // The tree becomes rows, the rows become a plan, and the run works through the plan's
        // items. Anything afterAnalysis changed is therefore unknown to the plan and has to be met
        // by the run itself.
        auto rows = RebuildRows(job, *result.tree, kFilterChanges);
        run = std::make_unique<SyncRun>(PlanSync(*rows).items, dir / "data", job, sink);
        run->Run();
        return rows;
    }

    // Returns bare names, of folders as well as files, from all levels. That is enough to look for
    // leftovers, whichever folder they lie in.
    std::vector<std::string> NamesBelow(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    test::SambaServer& server;
    TempDir dir;
    std::string shareDir;
    Job job;
    Sink sink;
    // Kept after SyncAll returns so that tests can read its counters. A further SyncAll replaces
    // it, and the counters start again.
    std::unique_ptr<SyncRun> run;
};

TEST_F(EngineOverSmb, AnalysesAShareFolder) {
    Put(dir / "L/both.txt", "left", kNew);
    Put(shareDir + "/both.txt", "right", kOld);
    Put(dir / "L/left.txt", "l", kOld);
    Put(shareDir + "/sub/right.txt", "r", kOld);
    const AnalysisResult result = Analyse();
    ASSERT_EQ(result.noConnect, 0);
    ASSERT_TRUE(result.tree);
    // both.txt exists on two sides but counts once, and the folder "sub" is not counted: both.txt,
    // left.txt and right.txt make 3.
    EXPECT_EQ(result.tree->FileCount, 3);
    EXPECT_EQ(result.tree->LeftChanges, 1);   // right.txt comes to the left
    EXPECT_EQ(result.tree->RightChanges, 2);  // left.txt and the newer both.txt go right
    for (const auto& node : result.tree->Children) {
        if (node->Name == "both.txt") {
            EXPECT_EQ(node->State, stLeftNewer);
            // The right path is joined with a backslash, following the form of the share's root.
            EXPECT_EQ(node->RightPath(), job.RFolder.FolerAllName + "\\both.txt");
            // "right" has 5 bytes and "left" has 4, so sizes taken from the wrong side would show.
            EXPECT_EQ(node->RightSize, 5);
        }
    }
}

TEST_F(EngineOverSmb, UnreachableNetworkFolders) {
    struct Case {
        std::string right;
    } cases[] = {
        {server.Unc("protected")},              // a share the guest may not open
        {server.Unc("share\\no-such-folder")},  // a folder that is not there
        {server.Unc("nosuchshare\\x")},         // a share that is not there
    };
    for (const Case& c : cases) {
        job.RFolder.FolerAllName = c.right;
        // The sink is shared by the cases, and the comparison below is with the whole list of
        // events, so those of the previous case must go.
        sink.events.clear();
        const AnalysisResult result = Analyse();
        EXPECT_EQ(result.noConnect, kRightUnreachable) << c.right;
        EXPECT_FALSE(result.tree);
        // The whole list is compared: one report for the right side, and no other event beside it.
        EXPECT_EQ(sink.events, std::vector<std::string>{"noconnect 2"}) << c.right;
    }
}

TEST_F(EngineOverSmb, SynchronisesBothWaysWithoutLeftovers) {
    Put(dir / "L/docs/new.txt", "to the share", kNew);
    Put(dir / "L/docs/replace.txt", "newer left", kNew);
    Put(shareDir + "/docs/replace.txt", "older right", kOld);
    // Neither "deep" nor "er" exists on the left, so the run has to create both levels before the
    // file can be copied.
    Put(shareDir + "/deep/er/from-share.txt", std::string(300000, 's'), kNew);
    SyncAll();
    // Two files go to the share and one comes from it. The folders created on the way are not
    // counted.
    EXPECT_EQ(run->CopiedFiles(), 3);
    EXPECT_EQ(run->FailedFiles(), 0);
    EXPECT_EQ(test::ReadFile(shareDir + "/docs/new.txt"), "to the share");
    EXPECT_EQ(test::ReadFile(shareDir + "/docs/replace.txt"), "newer left");
    EXPECT_EQ(test::ReadFile(dir / "L/deep/er/from-share.txt"), std::string(300000, 's'));
    // Looks through the whole share folder, because a leftover would lie beside its target in a
    // subfolder.
    for (const std::string& name : NamesBelow(shareDir)) {
        EXPECT_FALSE(name.ends_with(".p")) << name;
        EXPECT_FALSE(IsOwnTemporaryName(name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "data/__Save__")) << "no previous versions asked for";

    const AnalysisResult again = Analyse();
    // The run must leave both sides equal in the analysis's own eyes, or the next synchronisation
    // would copy the same files again.
    EXPECT_EQ(again.tree->LeftChanges + again.tree->RightChanges, 0);
}

TEST_F(EngineOverSmb, KeepsPreviousVersionsOfShareFilesInTheDataFolder) {
    // Asks for the previous version to be kept. The test above leaves this at its default and
    // expects no __Save__ folder.
    job.SaveOldFile = 1;
    Put(dir / "L/docs/a.txt", "second", kNew);
    Put(shareDir + "/docs/a.txt", "first", kOld);
    SyncAll();
    ASSERT_EQ(run->FailedFiles(), 0);
    // Below __Save__ come the job's name, the host, the share and then the path on the share, so
    // the UNC path turns into ordinary folders.
    const std::string kept =
        dir / ("data/__Save__/Backup1/127.0.0.1/share/" + testName() + "/docs/a.txt");
    EXPECT_EQ(test::ReadFile(kept), "first");
    EXPECT_EQ(test::ReadFile(shareDir + "/docs/a.txt"), "second");
    struct stat st {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    // The kept version has the time of the file it was, not the time at which it was set aside.
    EXPECT_EQ(st.st_mtim.tv_sec, kOld);
    for (const std::string& name : NamesBelow(shareDir)) {
        EXPECT_FALSE(name.ends_with(".p")) << name;
    }
}

// A run killed between the two renames of a replace left the old content of each target
// aside. The next run sees each file as the user has it, puts it back and goes on: the
// restoration is no change, and no file fails with "the target changed".
TEST_F(EngineOverSmb, AReplaceCutOffByAKillIsNoChangeForTheNextRun) {
    // Builds what the kill leaves for one target: no file under the target's own name, but three
    // files beside it that share a prefix ending in i. Different values of i keep the leftovers of
    // the three targets apart.
    const auto cutOff = [&](int i, const std::string& path, const std::string& old, time_t time) {
        const fs::path target(shareDir + "/" + path);
        const std::string own = target.parent_path() / ".~twinfold-00000000000";
        // The old content keeps its own time, and that is what the analysis has to compare: with
        // kNew, to-left.txt must come out as newer on the right.
        Put(own + std::to_string(i) + "-old.tmp", old, time);
        // This note ties the old content to its target. It holds the file name without a folder,
        // so the target is the one in the note's own folder.
        Put(own + std::to_string(i) + "-replace.tmp",
            "twinfold replace\n" + target.filename().string(), kOld);
        Put(own + std::to_string(i) + ".tmp", "half of a new content", kNew);
    };
    // The left file is newer: the share's file is replaced once more.
    Put(dir / "L/replace.txt", "newest left", kNew);
    cutOff(1, "replace.txt", "old right", kOld);
    // Both the same: nothing to do.
    Put(dir / "L/same.txt", "same", kOld);
    cutOff(2, "same.txt", "same", kOld);
    // The share's file is newer: it comes to the left, out of a folder nothing is written to.
    Put(dir / "L/from/to-left.txt", "old left", kOld);
    cutOff(3, "from/to-left.txt", "newer right", kNew);

    // Analysed before SyncAll so that the states can be checked while the leftovers still stand in
    // for the targets.
    const AnalysisResult seen = Analyse();
    ASSERT_TRUE(seen.tree);
    // The bare name serves as key, which works because no name occurs twice here. Two levels are
    // enough for this tree.
    std::map<std::string, int32_t> states;
    for (const auto& node : seen.tree->Children) {
        states[node->Name] = node->State;
        for (const auto& child : node->Children) states[child->Name] = child->State;
    }
    // Comparing the whole map also shows that none of the temporary files appears as an entry of
    // its own.
    EXPECT_EQ(states, (std::map<std::string, int32_t>{{"replace.txt", stLeftNewer},
                                                      {"same.txt", stSame},
                                                      {"from", stSame},
                                                      {"to-left.txt", stRightNewer}}));

    SyncAll();
    EXPECT_EQ(run->FailedFiles(), 0);
    // replace.txt goes to the share and to-left.txt comes from it. Putting same.txt back under its
    // name is not counted as a copy.
    EXPECT_EQ(run->CopiedFiles(), 2);
    for (const FileReport& report : sink.reports) {
        EXPECT_NE(report.error, kErrorTargetChanged) << report.text;
    }
    EXPECT_EQ(test::ReadFile(shareDir + "/replace.txt"), "newest left");
    EXPECT_EQ(test::ReadFile(shareDir + "/same.txt"), "same");
    EXPECT_EQ(test::ReadFile(shareDir + "/from/to-left.txt"), "newer right");
    EXPECT_EQ(test::ReadFile(dir / "L/from/to-left.txt"), "newer right");
    for (const std::string& name : NamesBelow(shareDir)) {
        // The half-written new content and the notes must be gone too, not just the old content
        // that was renamed back.
        EXPECT_FALSE(IsOwnTemporaryName(name)) << name;
    }
    const AnalysisResult again = Analyse();
    EXPECT_EQ(again.tree->LeftChanges + again.tree->RightChanges, 0);
}

TEST_F(EngineOverSmb, FailedTransferLeavesTheShareAsItWas) {
    Put(dir / "L/sub/x.txt", "x", kNew);
    // A second file with nothing in its way, to show that the run goes on after a failure.
    Put(dir / "L/fine.txt", "fine", kNew);
    // The file in the way comes after the analysis, which would leave a clash alone.
    SyncAll([&] { Put(shareDir + "/sub", "a file where the folder should be", kOld); });
    // The plan still holds sub/x.txt, but the folder "sub" cannot be created where a file of that
    // name now stands. That makes one failure, and fine.txt is the one copy.
    EXPECT_EQ(run->FailedFiles(), 1);
    EXPECT_EQ(run->CopiedFiles(), 1);
    EXPECT_EQ(test::ReadFile(shareDir + "/sub"), "a file where the folder should be");
    const std::string target = job.RFolder.FolerAllName + "\\sub\\x.txt";
    // The share answered: a file in the way is a write error, not a network failure.
    bool reported = false;
    // The events are searched instead of compared as a list, since fine.txt adds events of its
    // own.
    for (const std::string& e : sink.events) {
        if (e == "writeerror " + target) reported = true;
        EXPECT_FALSE(e.starts_with("status 1 ")) << e;
    }
    EXPECT_TRUE(reported) << "write failure reported with the target path";
}

// The same name is a file on the left and a folder on the right. Copying either way would mean
// removing the other, so the plan must leave the pair alone.
TEST_F(EngineOverSmb, AClashWithAShareFolderIsNeverCopied) {
    Put(dir / "L/clash", "a file", kNew);
    Put(shareDir + "/clash/inside.txt", "in a folder", kOld);
    auto rows = SyncAll();
    ASSERT_TRUE(rows);
    EXPECT_EQ(run->CopiedFiles() + run->FailedFiles(), 0);
    EXPECT_EQ(test::ReadFile(shareDir + "/clash/inside.txt"), "in a folder");
    // The clash passes the changes filter although nothing will be copied, so the user gets to see
    // the row and its explanation.
    ASSERT_EQ(rows->children.size(), 1u);
    EXPECT_EQ(rows->children[0]->data.ErrorText, kKindClashText);
}

TEST_F(EngineOverSmb, DeleteAndRestoreOnAShareKeepTheFileInTheDataFolder) {
    Put(dir / "L/docs/a.txt", "left", kOld);
    Put(shareDir + "/docs/a.txt", "share now", kNew);
    // This test calls the row commands directly and does not go through SyncAll, so it has to open
    // the folder itself.
    OpenUpShareFolder();
    AnalysisResult result = Analyse();
    ASSERT_TRUE(result.tree);
    auto rows = RebuildRows(job, *result.tree, kFilterChanges);
    // The first child is "docs" and its first child is a.txt. at() throws if a level is missing,
    // where [] would read outside the vector.
    SyncRow* row = rows->children.at(0)->children.at(0).get();
    ASSERT_EQ(row->data.Name, "a.txt");
    const std::string kept =
        dir / ("data/__Save__/Backup1/127.0.0.1/share/" + testName() + "/docs/a.txt");

    // Deleting on the share moves the content into the data folder, at the path a run would use
    // for a previous version, and updates the row in place.
    const RowFileOutcome deleted = DeleteRowFile(*row, RowSide::kRight, job, dir / "data");
    ASSERT_EQ(deleted.error, kErrorSuccess) << FailureReason(deleted.error);
    EXPECT_EQ(deleted.savedAt, kept);
    EXPECT_EQ(test::ReadFile(kept), "share now");
    EXPECT_FALSE(fs::exists(shareDir + "/docs/a.txt"));
    EXPECT_EQ(row->data.State, stLeftOnly);
    // The left file would now look like one to copy over, which would undo the deletion. Without a
    // direction the row stays as the user left it.
    EXPECT_EQ(row->data.Direction, kDirectionNone);

    const RowFileOutcome back = RestoreRowFile(*row, RowSide::kRight, job, dir / "data");
    ASSERT_EQ(back.error, kErrorSuccess) << FailureReason(back.error);
    EXPECT_EQ(test::ReadFile(shareDir + "/docs/a.txt"), "share now");
    // Restoring uses up the kept version: the content is back on the share and no second copy
    // stays behind.
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(row->data.State, stRightNewer);

    // A second kept version is swapped in, and the share's file is kept in its place.
    Put(kept, "share before", kOld - 100);
    const RowFileOutcome swapped = RestoreRowFile(*row, RowSide::kRight, job, dir / "data");
    ASSERT_EQ(swapped.error, kErrorSuccess) << FailureReason(swapped.error);
    EXPECT_EQ(test::ReadFile(shareDir + "/docs/a.txt"), "share before");
    // Both versions belong at the same kept path, so the swap must not overwrite the one before it
    // has the other in place. Each content is checked on its new side.
    EXPECT_EQ(test::ReadFile(kept), "share now");
    EXPECT_EQ(swapped.savedAt, kept);
    for (const std::string& name : NamesBelow(shareDir)) {
        EXPECT_FALSE(name.ends_with(".p")) << name;
    }
    // The older share file would be overwritten by the left one: the row does not move.
    EXPECT_EQ(row->data.State, stLeftNewer);
    EXPECT_EQ(row->data.Direction, kDirectionNone);
}

}  // namespace
}  // namespace twinfold

namespace twinfold {
namespace {

TEST_F(EngineOverSmb, SynchronisesThroughTheUrlFormWithATrailingSlash) {
    // Forward slashes and a slash at the end, unlike the fixture's UNC path. Joining names to this
    // root must still reach the same folder.
    job.RFolder.FolerAllName = "smb://127.0.0.1/share/" + testName() + "/";
    Put(dir / "L/new/one.txt", "1", kNew);
    Put(shareDir + "/two.txt", "2", kNew);
    SyncAll();
    EXPECT_EQ(run->FailedFiles(), 0);
    // "new" does not exist on the share, so this covers creating a folder below the URL root as
    // well as writing a file.
    EXPECT_EQ(test::ReadFile(shareDir + "/new/one.txt"), "1");
    EXPECT_EQ(test::ReadFile(dir / "L/two.txt"), "2");
    const AnalysisResult again = Analyse();
    ASSERT_TRUE(again.tree);
    EXPECT_EQ(again.tree->LeftChanges + again.tree->RightChanges, 0);
}

// Records the reason of every failed transfer beside its target path.
class ReasonRecorder final : public test::SyncReportRecorder {
  public:
    // The base class runs first, so its own record stays complete. Other kinds of status pass
    // through without leaving a reason.
    void EngineStatus(const FileReport& report) override {
        test::SyncReportRecorder::EngineStatus(report);
        if (report.kind == kStatusTransferFailed) failures[report.text] = report.error;
    }
    void EngineWriteError(const FileReport& report) override {
        test::SyncReportRecorder::EngineWriteError(report);
        failures[report.text] = report.error;
    }
    // Keyed by target path: a later failure of the same target replaces the earlier reason.
    std::map<std::string, ErrorCode> failures;
};

TEST_F(EngineOverSmb, NamesTheShareCannotHoldFailWithTheirReasonWhileTheRestCopies) {
    Put(dir / "L/fine.txt", "fine", kNew);
    // A backslash, a colon and a dot at the end are all legal in a local POSIX file name, so the
    // left side can hold these files although the share cannot.
    Put(dir / "L/a\\b.txt", "backslash", kNew);
    Put(dir / "L/x:y", "colon", kNew);
    Put(dir / "L/trail.", "dot", kNew);
    // One file name on the left, but a path if its backslashes were read as separators: into sub,
    // back to the root, then one level above it. up.txt would then land beside the test's folder.
    Put(dir / "L/sub\\..\\..\\up.txt", "escape", kNew);
    // The file's own name is fine; the folder above it is what the share cannot hold.
    Put(dir / "L/bad:dir/inside.txt", "below a bad folder name", kNew);
    // Two separate files on the case-sensitive left side, but one and the same name to the share.
    Put(dir / "L/Readme.txt", "mixed case", kNew);
    Put(dir / "L/README.txt", "upper case", kNew);
    OpenUpShareFolder();
    AnalysisResult result = Analyse();
    ASSERT_TRUE(result.tree);
    auto rows = RebuildRows(job, *result.tree, kFilterChanges);
    // SyncAll reports to the fixture's sink, so its steps are repeated here with a recorder that
    // keeps the reasons.
    ReasonRecorder reasons;
    run = std::make_unique<SyncRun>(PlanSync(*rows).items, dir / "data", job, reasons);
    run->Run();

    const std::string root = job.RFolder.FolerAllName + "\\";
    EXPECT_EQ(run->CopiedFiles(), 2);
    // Of the eight files, fine.txt and one Readme are copied. The five invalid names and the other
    // Readme make up the six failures.
    EXPECT_EQ(run->FailedFiles(), 6);
    const std::map<std::string, ErrorCode> expected = {
        {root + "a\\b.txt", kErrorInvalidName},
        {root + "x:y", kErrorInvalidName},
        {root + "trail.", kErrorInvalidName},
        {root + "sub\\..\\..\\up.txt", kErrorInvalidName},
        {root + "bad:dir\\inside.txt", kErrorInvalidName},
    };
    for (const auto& [target, code] : expected) {
        // Checked before the lookup, because [] on the map would add an empty entry for a target
        // that never failed.
        ASSERT_TRUE(reasons.failures.count(target)) << target;
        EXPECT_EQ(reasons.failures[target], code) << target;
    }
    // One of the two names that differ only in case lands; the other fails as a collision.
    const bool mixedLanded = fs::exists(shareDir + "/Readme.txt");
    // Which of the two comes first is left open, so the expected names follow from what is found
    // on the share.
    const std::string landed = mixedLanded ? "Readme.txt" : "README.txt";
    const std::string refused = mixedLanded ? "README.txt" : "Readme.txt";
    EXPECT_EQ(reasons.failures[root + refused], kErrorNameCollision);
    EXPECT_EQ(test::ReadFile(shareDir + "/" + landed), mixedLanded ? "mixed case" : "upper case");

    std::vector<std::string> names = NamesBelow(shareDir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{landed, "fine.txt"}))
        << "nothing written elsewhere or under another name";
    // One level above the test's folder, where the name with the two ".." steps would have led.
    EXPECT_FALSE(fs::exists(server.guestShareFolder() + "/up.txt"));
}

}  // namespace
}  // namespace twinfold
