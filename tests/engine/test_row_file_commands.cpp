#include "engine/RowFileCommands.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/SyncRows.h"
#include "engine/UFileStructure.h"
#include "jobs/UTSyncTask.h"
#include "platform/DosDateTime.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class RowFileCommandsTest : public ::testing::Test {
  protected:
    RowFileCommandsTest() {
        job.SyncName = "job";
        job.LFolder.DeviceType = TFolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "L";
        job.RFolder.DeviceType = TFolderSource::kLocal;
        job.RFolder.FolerAllName = dir / "R";
        test::WriteFile(dir / "L/docs/a.txt", "left now");
        test::WriteFile(dir / "R/docs/a.txt", "right now");
        jobRow = MakeJobRow(job);
        auto row = std::make_unique<SyncRow>();
        row->data.Name = "a.txt";
        row->data.State = stRightNewer;
        row->data.LeftPath = dir / "L/docs/a.txt";
        row->data.RightPath = dir / "R/docs/a.txt";
        row->data.LeftTime = row->data.RightTime = 1234;
        row->data.LeftSize = 8;
        row->data.RightSize = 9;
        ApplyStateDefaults(row->data);
        file = &jobRow->AddChild(std::move(row));
    }

    TempDir dir;
    TSyncTask job;
    std::unique_ptr<SyncRow> jobRow;
    SyncRow* file = nullptr;
};

TEST_F(RowFileCommandsTest, DeleteLeftMakesTheRowRightOnly) {
    ASSERT_EQ(DeleteRowFile(*file, RowSide::kLeft, job), 0);
    EXPECT_FALSE(fs::exists(dir / "L/docs/a.txt"));
    EXPECT_EQ(file->data.State, stRightOnly);
    EXPECT_TRUE(file->data.LeftPath.empty());
    EXPECT_EQ(file->data.LeftSize, 0);
    EXPECT_EQ(file->data.LeftTime, 0);
    EXPECT_EQ(file->data.LeftImage, kPicCantMove);
    EXPECT_EQ(file->data.RightImage, kPicMoveRight);
    EXPECT_EQ(file->data.Direction, kDirectionRightToLeft) << "direction unchanged";
}

TEST_F(RowFileCommandsTest, DeleteRightMakesTheRowLeftOnly) {
    ASSERT_EQ(DeleteRowFile(*file, RowSide::kRight, job), 0);
    EXPECT_FALSE(fs::exists(dir / "R/docs/a.txt"));
    EXPECT_EQ(file->data.State, stLeftOnly);
    EXPECT_TRUE(file->data.RightPath.empty());
    EXPECT_EQ(file->data.RightImage, kPicCantMove);
    EXPECT_EQ(file->data.LeftImage, kPicMoveLeft);
}

TEST_F(RowFileCommandsTest, FailedDeleteChangesNothing) {
    fs::remove(dir / "L/docs/a.txt");
    test::MakeDirs(dir / "L/docs/a.txt");  // a folder stands at the file's path
    const TSyncRowData before = file->data;
    EXPECT_NE(DeleteRowFile(*file, RowSide::kLeft, job), 0);
    EXPECT_TRUE(fs::is_directory(dir / "L/docs/a.txt"));
    EXPECT_EQ(file->data.State, before.State);
    EXPECT_EQ(file->data.LeftPath, before.LeftPath);
    EXPECT_EQ(DeleteRowFile(*jobRow, RowSide::kLeft, job), 2) << "folder rows have no file";
}

TEST_F(RowFileCommandsTest, RestoreMovesThePreviousVersionIn) {
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    test::SetMTime(dir / "L/__Save__/docs/a.txt", 1500000000);
    EXPECT_EQ(PreviousVersionOf(*file, RowSide::kLeft, job, dir / "data"),
              dir / "L/__Save__/docs/a.txt");
    ASSERT_EQ(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data"), 0);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left before");
    EXPECT_FALSE(fs::exists(dir / "L/__Save__/docs/a.txt")) << "moved, not copied";
    EXPECT_FALSE(fs::exists(dir / "L/docs/a.txt.p"));
    EXPECT_EQ(file->data.State, stLeftNewer);
    EXPECT_EQ(file->data.DirectImage, kPicCanMove);
    EXPECT_EQ(file->data.LeftImage, kPicMoveLeft);
    EXPECT_EQ(file->data.RightImage, kPicCanMoveRight);
    EXPECT_EQ(file->data.LeftSize, 11);
    EXPECT_EQ(file->data.LeftTime, DosDateTimeFromUnix(1500000000));

    test::WriteFile(dir / "R/__Save__/docs/a.txt", "right before");
    ASSERT_EQ(RestoreRowFile(*file, RowSide::kRight, job, dir / "data"), 0);
    EXPECT_EQ(test::ReadFile(dir / "R/docs/a.txt"), "right before");
    EXPECT_EQ(file->data.State, stRightNewer);
    EXPECT_EQ(file->data.LeftImage, kPicCanMoveLeft);
    EXPECT_EQ(file->data.RightImage, kPicMoveRight);
}

TEST_F(RowFileCommandsTest, FailedRestorePutsTheCurrentFileBack) {
    // No previous version at all.
    EXPECT_NE(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data"), 0);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");

    // A previous version that cannot be moved in: its name is taken by a folder of its own
    // at the ".p" step, so the current file keeps its name.
    test::WriteFile(dir / "L/__Save__/docs/a.txt", "left before");
    test::MakeDirs(dir / "L/docs/a.txt.p/x");
    EXPECT_NE(RestoreRowFile(*file, RowSide::kLeft, job, dir / "data"), 0);
    EXPECT_EQ(test::ReadFile(dir / "L/docs/a.txt"), "left now");
    EXPECT_EQ(test::ReadFile(dir / "L/__Save__/docs/a.txt"), "left before");
    EXPECT_EQ(file->data.State, stRightNewer);
}

}  // namespace
}  // namespace twinfold
