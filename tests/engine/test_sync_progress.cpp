#include "engine/SyncProgress.h"

#include <gtest/gtest.h>

namespace twinfold {
namespace {

TEST(SyncProgress, CountsFilesAndBytesAndMovesTheBarByBytes) {
    SyncProgress progress;
    progress.Start(3, 10000, 100.0);
    EXPECT_EQ(progress.Position(1000), 0);
    progress.FileStarted(2, "big.iso");
    EXPECT_EQ(progress.Figures(100.5).currentFile, "big.iso");
    progress.FileHandled(2, 9000, 104.5);
    SyncProgressFigures figures = progress.Figures(104.5);
    EXPECT_EQ(figures.filesDone, 1);
    EXPECT_EQ(figures.filesTotal, 3);
    EXPECT_EQ(figures.bytesDone, 9000);
    EXPECT_EQ(figures.bytesTotal, 10000);
    EXPECT_EQ(figures.currentFile, "");
    EXPECT_EQ(progress.Position(1000), 900) << "one file of three, but nine tenths of the bytes";
    EXPECT_DOUBLE_EQ(figures.bytesPerSecond, 2000.0);
    EXPECT_EQ(figures.secondsLeft, 1) << "1000 bytes at 2000 per second, rounded";
    // A report repeated for the same file counts once; an unknown item is ignored.
    progress.FileHandled(2, 9000, 105.0);
    progress.FileHandled(7, 10, 105.0);
    EXPECT_EQ(progress.Figures(105.0).filesDone, 1);
    EXPECT_EQ(progress.Figures(105.0).bytesDone, 9000);
    // A file larger than when the run was planned never takes the bar past its end.
    progress.FileHandled(0, 5000, 105.0);
    progress.FileHandled(1, 0, 105.0);
    EXPECT_EQ(progress.Position(1000), 1000);
    EXPECT_EQ(progress.Figures(105.0).bytesDone, 10000);
}

TEST(SyncProgress, BytesWrittenOfFilesUnderWayMoveTheBarAndCountOnce) {
    SyncProgress progress;
    progress.Start(3, 10000, 0.0);
    progress.FileStarted(0, "big.iso");
    progress.FileBytes(0, 2000, 1.0);
    EXPECT_EQ(progress.Position(1000), 200);
    progress.FileBytes(0, 6000, 2.0);
    EXPECT_EQ(progress.Position(1000), 600);
    SyncProgressFigures figures = progress.Figures(2.0);
    EXPECT_EQ(figures.filesDone, 0);
    EXPECT_EQ(figures.bytesDone, 6000);
    EXPECT_DOUBLE_EQ(figures.bytesPerSecond, 3000.0) << "measured up to the last bytes told";
    // A second file of the group is written before the first is handled: both count.
    progress.FileBytes(1, 1000, 2.5);
    EXPECT_EQ(progress.Figures(2.5).bytesDone, 7000);
    // Handled, a file's bytes count whole and its partial count goes.
    progress.FileHandled(0, 8000, 3.0);
    EXPECT_EQ(progress.Figures(3.0).bytesDone, 9000);
    // Bytes told late for a handled file or for no file of the run change nothing.
    progress.FileBytes(0, 8000, 3.1);
    progress.FileBytes(9, 500, 3.1);
    EXPECT_EQ(progress.Figures(3.1).bytesDone, 9000);
    // More than planned never takes the bar past its end.
    progress.FileBytes(1, 50000, 3.2);
    EXPECT_EQ(progress.Position(1000), 1000);
    progress.FileHandled(1, 2000, 3.5);
    progress.FileHandled(2, 0, 3.5);
    EXPECT_EQ(progress.Figures(3.5).bytesDone, 10000);
    // A new run starts from nothing.
    progress.Start(1, 100, 4.0);
    EXPECT_EQ(progress.Figures(4.0).bytesDone, 0);
}

TEST(SyncProgress, TellsNoRateBeforeASecondAndMovesByFilesWithoutBytes) {
    SyncProgress progress;
    progress.Start(4, 0, 0.0);
    progress.FileHandled(0, 0, 0.2);
    const SyncProgressFigures figures = progress.Figures(0.2);
    EXPECT_EQ(figures.bytesPerSecond, 0.0);
    EXPECT_EQ(figures.secondsLeft, -1);
    EXPECT_EQ(progress.Position(100), 25);
}

TEST(SyncProgress, SaysItInWords) {
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 bytes"},        {1, "1 byte"},
                 {1023, "1023 bytes"},  {1024, "1 KB"},
                 {1536, "1.5 KB"},      {40 * 1048576LL, "40 MB"},
                 {123456789, "118 MB"}, {2415919104LL, "2.25 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(ByteCountText(s.bytes), s.text) << s.bytes;
    EXPECT_EQ(DurationText(18), "18 s");
    EXPECT_EQ(DurationText(245), "4 min 5 s");
    EXPECT_EQ(DurationText(120), "2 min");
    EXPECT_EQ(DurationText(7800), "2 h 10 min");

    SyncProgressFigures figures;
    figures.filesDone = 3;
    figures.filesTotal = 12;
    figures.bytesDone = 1536 * 1024;
    figures.bytesTotal = 40 * 1048576LL;
    figures.bytesPerSecond = 2.1 * 1048576;
    figures.secondsLeft = 18;
    EXPECT_EQ(SyncProgressText(figures),
              "3 of 12 files, 1.5 MB of 40 MB, 2.1 MB/s, about 18 s left");
    figures.filesDone = 12;
    EXPECT_EQ(SyncProgressText(figures).find("left"), std::string::npos) << "nothing is left";
}

}  // namespace
}  // namespace twinfold
