/*
 * Checks deleting and restoring the file on one side of a result row, with real folders on disk. A
 * delete moves the file to the same relative path under __Save__ in its own side's root, and a
 * restore swaps that kept version with the current file. Both commands also rewrite the row's
 * path, size, time, state and direction, so the tests compare the disk and the row after a
 * command. Where commands are chained, the order counts: a later one starts from the row and the
 * kept version that the earlier one left.
 */
#include "engine/RowFileCommands.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/ResultTree.h"
#include "engine/RunLock.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileSystem.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class RowFileCommandsTest : public ::testing::Test {
  protected:
    // Builds the row by hand instead of running an analysis. The sizes match the contents (8 bytes
    // for "left now", 9 for "right now"), but the time 1234 is not the files' real one, and the
    // state is simply set to right newer.
    RowFileCommandsTest() {
        job.SyncName = "job";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "L";
        job.RFolder.DeviceType = FolderSource::kLocal;
        job.RFolder.FolerAllName = dir / "R";
        test::WriteFile(dir / "L/docs/a.txt", "left now");
        test::WriteFile(dir / "R/docs/a.txt", "right now");
        jobRow = MakeJobRow(job);
        auto docs = std::make_unique<SyncRow>();
        docs->data.IsFolder = 1;
        docs->data.Name = "docs";
        SyncRow& folder = jobRow->AddChild(std::move(docs));
        auto row = std::make_unique<SyncRow>();
        row->data.Name = "a.txt";
        row->data.State = stRightNewer;
        row->data.LeftPath = dir / "L/docs/a.txt";
        row->data.RightPath = dir / "R/docs/a.txt";
        row->data.LeftTime = row->data.RightTime = 1234;
        row->data.LeftSize = 8;
        row->data.RightSize = 9;
        // State has to be set before this call, since the defaults follow from it.
        ApplyStateDefaults(row->data);
        // The folder row takes ownership, so the address is taken from the reference AddChild
        // returns; the local pointer is empty after the move.
        file = &folder.AddChild(std::move(row));
    }

    TempDir dir;
    Job job;
    std::unique_ptr<SyncRow> jobRow;
    // Borrowed from the tree under jobRow, and valid only while that tree keeps the row.
    SyncRow* file = nullptr;
};

TEST_F(RowFileCommandsTest, DeleteLeftKeepsTheFileInSaveAndTheRowStays) {
    // A version is already kept, so the delete has to replace it instead of failing or adding a
    // second one.
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "older kept version");
    const RowFileOutcome outcome = DeleteRowFile(*file, RowSide::kLeft, job, dir / "data");
    ASSERT_EQ(outcome.error, kErrorSuccess);
    EXPECT_EQ(outcome.path, dir / "L/docs/a.txt");
    EXPECT_EQ(outcome.savedAt, dir / "L/__Save__/docs/a.txt");
    EXPECT_FALSE(fs::exists(dir / "L/docs/a.txt"));
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/docs/a.txt"), "left now") << "one version per file";
    // No file may remain under the .p name once the delete has succeeded.
    EXPECT_FALSE(fs::exists(dir / "L/__Save__/docs/a.txt.p"));
    EXPECT_EQ(file->data.State, stRightOnly);
    EXPECT_TRUE(file->data.LeftPath.empty());
    EXPECT_EQ(file->data.LeftSize, 0);
    EXPECT_EQ(file->data.LeftTime, 0);
    // The right file would be copied back: the row does not move.
    EXPECT_EQ(file->data.Direction, kDirectionNone);
    // Right only would normally call for a copy to the left, which would undo the delete, so the
    // row is set to stay and the plan for the whole tree comes out empty.
    EXPECT_EQ(file->data.DirectImage, kPicDontMove);
    EXPECT_EQ(file->data.LeftImage, kPicEmpty);
    EXPECT_EQ(file->data.RightImage, kPicEmpty);
    EXPECT_TRUE(PlanSync(*jobRow).items.empty());
    // Restore finds it where a replaced file's previous version lies.
    EXPECT_EQ(RowFilePath(*file, RowSide::kLeft, job), dir / "L/docs/a.txt");
    // LeftPath is empty by now, so neither this path nor the one above can be taken from it; a
    // restore depends on both still being found.
    EXPECT_EQ(PreviousVersionOf(*file, RowSide::kLeft, job, dir / "data"),
              dir / "L/__Save__/docs/a.txt");
}

TEST_F(RowFileCommandsTest, DeleteRightKeepsTheFileInSave) {
    // Nothing is kept on the right yet, so the delete also has to create __Save__/docs under the
    // right root.
    const RowFileOutcome outcome = DeleteRowFile(*file, RowSide::kRight, job, dir / "data");
    ASSERT_EQ(outcome.error, kErrorSuccess);
    EXPECT_FALSE(fs::exists(dir / "R/docs/a.txt"));
    EXPECT_EQ(test::ReadFile(dir / "R/__Save__/docs/a.txt"), "right now");
    EXPECT_EQ(file->data.State, stLeftOnly);
    EXPECT_TRUE(file->data.RightPath.empty());
    EXPECT_EQ(file->data.Direction, kDirectionNone);
    EXPECT_EQ(file->data.DirectImage, kPicDontMove);
}

TEST_F(RowFileCommandsTest, TheOnlyCopyDeletedComesBackByRestore) {
    // The first delete leaves the row as left only, and the second empties the other side too.
    // Each side's version goes into its own __Save__, so they do not replace each other.
    ASSERT_EQ(DeleteRowFile(*file, RowSide::kRight, job, dir / "data").error, kErrorSuccess);
    ASSERT_EQ(DeleteRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_TRUE(file->data.LeftPath.empty());
    EXPECT_TRUE(file->data.RightPath.empty());
    EXPECT_EQ(file->data.Direction, kDirectionNone);
    EXPECT_EQ(DeleteRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorFileNotFound)
        << "nothing left to delete";

    // Only the left side is asked for. With no current file to swap in, the kept version moves out
    // and its place in __Save__ stays empty.
    const RowFileOutcome restored = RestoreRowFile(*file, RowSide::kLeft, job, dir / "data");
    ASSERT_EQ(restored.error, kErrorSuccess);
    EXPECT_TRUE(restored.savedAt.empty()) << "no current file to keep";
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
    EXPECT_FALSE(fs::exists(dir / "L/__Save__/docs/a.txt"));
    EXPECT_EQ(file->data.LeftPath, dir / "L/docs/a.txt");
    EXPECT_EQ(file->data.LeftSize, 8);
    EXPECT_EQ(file->data.State, stLeftOnly);
    // The restored file may go right again; it is never overwritten from there.
    EXPECT_EQ(file->data.Direction, kDirectionLeftToRight);
}

TEST_F(RowFileCommandsTest, FailedDeleteChangesNothing) {
    fs::remove(dir / "L/docs/a.txt");
    test::MakeDirs(dir / "L/docs/a.txt");  // a folder stands at the file's path
    // A copy, not a reference, so that it still holds the old values if the command changes the
    // row.
    const SyncRowData before = file->data;
    EXPECT_NE(DeleteRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_TRUE(fs::is_directory(dir / "L/docs/a.txt"));
    EXPECT_EQ(file->data.State, before.State);
    EXPECT_EQ(file->data.LeftPath, before.LeftPath);
    EXPECT_EQ(file->data.Direction, before.Direction);
    EXPECT_EQ(DeleteRowFile(*jobRow, RowSide::kLeft, job, dir / "data").error, kErrorFileNotFound)
        << "folder rows have no file";

    // A folder in the kept version's place: the file stays where it was.
    test::WriteFile(dir / "R/__Save__/docs/a.txt/inside", "x");
    // The folder at the kept version's place is not empty, so a file cannot be renamed over it.
    // The delete has to notice this without losing the right file or leaving it under the .p name.
    EXPECT_NE(DeleteRowFile(*file, RowSide::kRight, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "R/docs/a.txt"), "right now");
    EXPECT_FALSE(fs::exists(dir / "R/__Save__/docs/a.txt.p"));
    EXPECT_EQ(file->data.RightPath, before.RightPath);
}

TEST_F(RowFileCommandsTest, NoCommandWhileARunWritesTheTree) {
    RunLock run;
    std::string busy;
    // The lock files must be in the folder the commands use for this data folder, or the two would
    // not see each other's locks.
    ASSERT_EQ(run.TryLock({dir / "L"}, dir / "data/locks", busy), kErrorSuccess);
    EXPECT_EQ(DeleteRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorFolderBusy);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
    // With a version to restore in place, the error below can only come from the lock and not from
    // a missing file.
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    EXPECT_EQ(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorFolderBusy);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
    run.Unlock();
    // The same delete succeeds once the lock is gone, which shows that the refusal above changed
    // neither the row nor the file.
    EXPECT_EQ(DeleteRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
}

TEST_F(RowFileCommandsTest, RestoreSwapsThePreviousVersionWithTheCurrentFile) {
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    test::SetMTime(dir / "L/__Save__/docs/a.txt", 1500000000);
    test::SetMTime(dir / "R/docs/a.txt", 1400000000);
    EXPECT_EQ(PreviousVersionOf(*file, RowSide::kLeft, job, dir / "data"),
              dir / "L/__Save__/docs/a.txt");
    // The kept file brings its own time along: the row must show 1500000000 and 11 bytes, the
    // length of "left before", not the moment of the restore.
    const RowFileOutcome outcome = RestoreRowFile(*file, RowSide::kLeft, job, dir / "data");
    ASSERT_EQ(outcome.error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left before");
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/docs/a.txt"), "left now")
        << "the replaced file is the previous version now";
    EXPECT_EQ(outcome.savedAt, dir / "L/__Save__/docs/a.txt");
    EXPECT_FALSE(fs::exists(dir / "L/docs/a.txt.p"));
    EXPECT_EQ(file->data.LeftSize, 11);
    EXPECT_EQ(file->data.LeftTime, DosDateTimeFromUnix(1500000000));
    // The restored left file is the newer one now, and goes right.
    file->data.RightTime = DosDateTimeFromUnix(1400000000);
    // The first of these brings "left now" back and the second "left before". The row's right time
    // is now the file's real 1400000000, so the left one at 1500000000 counts as newer.
    ASSERT_EQ(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    ASSERT_EQ(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left before") << "two restores undo";
    EXPECT_EQ(file->data.State, stLeftNewer);
    EXPECT_EQ(file->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(file->data.LeftImage, kPicCanMoveLeft);
    EXPECT_EQ(file->data.RightImage, kPicMoveRight);

    // A previous version older than the other side's file: nothing would keep it, so the row
    // does not move.
    test::WriteFile(dir / "R/__Save__/docs/a.txt", "right before");
    test::SetMTime(dir / "R/__Save__/docs/a.txt", 1300000000);
    // The right file goes from 1400000000 back to 1300000000, so the left one is still newer. The
    // state is the same as before, yet the direction is none, because a copy from the left would
    // overwrite what was just restored.
    ASSERT_EQ(RestoreRowFile(*file, RowSide::kRight, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "R/docs/a.txt"), "right before");
    EXPECT_EQ(file->data.State, stLeftNewer);
    EXPECT_EQ(file->data.Direction, kDirectionNone);
    EXPECT_EQ(file->data.DirectImage, kPicDontMove);
}

TEST_F(RowFileCommandsTest, FailedRestorePutsTheCurrentFileBack) {
    // No previous version at all.
    EXPECT_NE(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");

    // The aside name is taken by a folder: the current file keeps its name.
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    test::MakeDirs(dir / "L/docs/a.txt.p/x");
    // A restore first moves the current file aside to a.txt.p. The folder there is not empty, so
    // that step fails before the kept version is touched.
    EXPECT_NE(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/docs/a.txt"), "left before");
    EXPECT_EQ(file->data.State, stRightNewer);

    // A user's own file under the aside name is never replaced.
    test::RemoveTree(dir / "L/docs/a.txt.p");
    test::WriteFile(dir / "L/docs/a.txt.p", "the user's");
    // A plain rename would silently replace a regular file, so unlike the folder above, this case
    // fails only if the restore makes sure the name is free.
    EXPECT_NE(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt.p"), "the user's");
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
}

TEST_F(RowFileCommandsTest, APreviousVersionThatCannotMoveLeavesTheCurrentFileInPlace) {
    // The kept version lies in a folder the user may not change: it cannot leave it.
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    // Handing files to another user needs root. lchown changes a link itself and not the file it
    // points to.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        ASSERT_EQ(lchown(entry.path().c_str(), test::kNobodyId, test::kNobodyId), 0);
    }
    // The iterator does not yield the top folder itself. Without this call the other user could
    // not create the data folder in it.
    ASSERT_EQ(chown(dir.path().c_str(), test::kNobodyId, test::kNobodyId), 0);
    // Moving a file out of a folder needs write permission on that folder, so reading and entering
    // alone block the restore. Root would pass regardless, hence the run as nobody.
    fs::permissions(dir / "L/__Save__/docs", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string outcome = test::RunAsNobody([&] {
        const RowFileOutcome restore = RestoreRowFile(*file, RowSide::kLeft, job, dir / "data");
        return std::to_string(restore.error.Failed()) + test::ReadFile(dir / "L/docs/a.txt") +
               std::to_string(fs::exists(dir / "L/docs/a.txt.p"));
    });
    // Three results in one string: 1 for the failed restore, then the current file's content, then
    // 0 because nothing is left under the aside name.
    EXPECT_EQ(outcome, "1left now0");
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/docs/a.txt"), "left before");
}

TEST_F(RowFileCommandsTest, AClashRowHasNoFileCommands) {
    // Only the state changes; both files and both paths are still there, so the refusals below
    // come from the state alone.
    file->data.State = stKindClash;
    EXPECT_EQ(DeleteRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorFileNotFound);
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    EXPECT_EQ(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data").error, kErrorFileNotFound);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
}

}  // namespace
}  // namespace twinfold
