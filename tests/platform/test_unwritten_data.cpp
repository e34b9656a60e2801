#include "platform/UnwrittenData.h"

#include <gtest/gtest.h>

namespace twinfold {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

TEST(UnwrittenData, AddsDirtyAndWritebackOfMeminfo) {
    const struct {
        const char* text;
        int64_t bytes;
    } cases[] = {
        {"MemTotal:       24682496 kB\nDirty:              2048 kB\nWriteback:           512 kB\n",
         2560 * 1024},
        {"Writeback:           1 kB\nDirty:   0 kB\n", 1024},
        // "Dirty" must be the whole name: WritebackTmp and the like are other lines.
        {"WritebackTmp:        9 kB\nDirty:   1 kB\nWriteback:  2 kB\n", 3 * 1024},
        {"Dirty:   1 kB\n", -1},                   // no Writeback line
        {"Dirty:   x kB\nWriteback: 0 kB\n", -1},  // not a number
        {"Dirty:   5 MB\nWriteback: 0 kB\n", -1},  // not the unit meminfo uses
        {"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnwrittenBytesOfMeminfo(c.text), c.bytes) << c.text;
    }
}

TEST(UnwrittenData, ReadsThisSystemsFigures) { EXPECT_GE(SystemUnwrittenBytes(), 0); }

// A run that flushed the whole file system waited for another program's 2 GiB.
TEST(UnwrittenData, FlushesTheWholeFileSystemOnlyWhenLittleElseIsPending) {
    const struct {
        int64_t unwritten;
        int64_t bytes;
        FlushWay way;
    } cases[] = {
        {0, 0, FlushWay::kWholeFileSystem},
        {300 * kMiB, 256 * kMiB, FlushWay::kWholeFileSystem},  // mostly the run's own data
        {64 * kMiB, 0, FlushWay::kWholeFileSystem},
        {64 * kMiB + 1, 0, FlushWay::kEachFile},
        {2048 * kMiB, 8 * kMiB, FlushWay::kEachFile},
        {-1, 0, FlushWay::kEachFile},  // unknown: never wait for others
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseFlush(c.unwritten, c.bytes), c.way) << c.unwritten << " " << c.bytes;
    }
}

}  // namespace
}  // namespace twinfold
