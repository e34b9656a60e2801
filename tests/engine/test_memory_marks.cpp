// The marks an analysis takes from the memory of the last run on a local pair: each scenario
// with and without the memory; a memory that is damaged, missing or of another pair changes
// nothing but its log line; a side that vanished stops the analysis; times of the repeated
// hour of a clock change are told apart.

#include "engine/MemoryMarks.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/ResultTree.h"
#include "engine/RunMemory.h"
#include "platform/DosDateTime.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/MemoryScenarios.h"
#include "tests/support/ScopedEnv.h"

namespace twinfold {
namespace {

using test::LocalPairFixture;
using test::MarksScenario;
using test::QuietSink;

class MemoryMarksLocal : public LocalPairFixture,
                         public ::testing::WithParamInterface<MarksScenario> {};

TEST_P(MemoryMarksLocal, WithMemory) {
    test::RunMarksScenario(GetParam(), job, left(), right(), dir / "data", true);
}

TEST_P(MemoryMarksLocal, WithoutMemory) {
    test::RunMarksScenario(GetParam(), job, left(), right(), dir / "data", false);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MemoryMarksLocal, ::testing::ValuesIn(test::MarksScenarios()),
                         [](const auto& scenario) { return std::string(scenario.param.name); });

class MemoryUseLocal : public LocalPairFixture {
  protected:
    // A pair as a first sync left it, and its memory stored.
    void SyncedPair(int files) {
        for (int i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            Put(L(name), name, test::kOldTime);
            Put(R(name), name, test::kOldTime);
        }
        const AnalysisResult first = RunAnalysis(job, sink, ProbeNetworkFolder, nullptr, {file});
        ASSERT_TRUE(first.tree);
        ASSERT_EQ(StoreRunMemory(file, MemoryOfAnalysis(job, first)), 0);
    }
    AnalysisResult Analyse(bool allowEmptySide = false) {
        return RunAnalysis(job, sink, ProbeNetworkFolder, nullptr, {file, allowEmptySide});
    }

    QuietSink sink;
    std::string file = MemoryFileOf(dir / "data", job);
};

// A damaged, foreign or unreadable memory is said once and the analysis is the one of a
// first run: a deletion is an item on one side, unmarked.
TEST_F(MemoryUseLocal, UnusableMemoryComparesByTimeAloneAndSaysSo) {
    SyncedPair(3);
    ASSERT_EQ(std::remove(R("f1.txt").c_str()), 0);
    const std::string good = test::ReadFile(file);
    struct Case {
        const char* name;
        std::string bytes;
        const char* note;
    } cases[] = {
        {"cut", good.substr(0, good.size() / 2), "damaged"},
        {"flipped", std::string(good).replace(20, 1, "\x7f"), "damaged"},
        {"other pair", EncodeRunMemory(RunMemory("/elsewhere", right())), "another pair"},
        {"empty", "", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(file, c.bytes);
        const AnalysisResult result = Analyse();
        ASSERT_TRUE(result.tree);
        EXPECT_FALSE(result.memoryLoaded);
        EXPECT_NE(result.memoryNote.find(c.note), std::string::npos) << result.memoryNote;
        const auto items = test::ItemsAndMarks(*result.tree);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items.at("f1.txt"), "");
        EXPECT_EQ(result.tree->RightChanges, 1);
    }
    // The good memory again: the deletion is known.
    test::WriteFile(file, good);
    const AnalysisResult result = Analyse();
    ASSERT_TRUE(result.tree);
    EXPECT_TRUE(result.memoryLoaded);
    EXPECT_EQ(result.memoryNote, "");
    EXPECT_EQ(test::ItemsAndMarks(*result.tree).at("f1.txt"), "deleted:right");
    EXPECT_EQ(result.marks.deleted, 1);
}

TEST_F(MemoryUseLocal, SideEmptiedSinceTheLastRunStopsTheAnalysis) {
    SyncedPair(12);
    test::RemoveTree(right());
    test::MakeDirs(right());
    AnalysisResult result = Analyse();
    EXPECT_FALSE(result.tree);
    EXPECT_EQ(result.vanished.side, kRightUnreachable);
    EXPECT_EQ(result.vanished.heldFiles, 12);
    EXPECT_EQ(VanishedSideText(result.vanished),
              "The right folder held 12 files at the last run and is empty now; is the disk or "
              "share connected?");
    // The user says the side is as it should be: everything shows as deleted there.
    result = Analyse(/*allowEmptySide=*/true);
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(result.marks.deleted, 12);
}

TEST_F(MemoryUseLocal, FewFilesGoneIsNoVanishedSide) {
    SyncedPair(9);
    test::RemoveTree(left());
    test::MakeDirs(left());
    const AnalysisResult result = Analyse();
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(result.vanished.side, 0);
    EXPECT_EQ(result.marks.deleted, 9);
}

TEST_F(MemoryUseLocal, RootOnAnotherFileSystemStopsTheAnalysis) {
    SyncedPair(2);
    LoadedMemory loaded = LoadRunMemory(file, left(), right());
    ASSERT_EQ(loaded.outcome, MemoryLoad::kLoaded);
    ASSERT_NE(loaded.memory.leftDevice, 0u);
    // As if the last run had seen the left root on another disk.
    loaded.memory.leftDevice ^= 1;
    ASSERT_EQ(StoreRunMemory(file, loaded.memory), 0);
    const AnalysisResult result = Analyse();
    EXPECT_FALSE(result.tree);
    EXPECT_EQ(result.vanished.side, kLeftUnreachable);
    EXPECT_TRUE(result.vanished.otherFileSystem);
    EXPECT_EQ(VanishedSideText(result.vanished),
              "The left folder held 2 files at the last run and lies on another file system "
              "now; is its disk mounted?");
}

TEST(VanishedSide, WhichSideAndWhy) {
    RunMemory memory("l", "r");
    for (int i = 0; i < 10; ++i) {
        memory.Add("f" + std::to_string(i), {1, 1, 1}, i < 9 ? SideRecord{1, 1, 1} : SideRecord{});
    }
    memory.leftDevice = 5;
    memory.rightDevice = 0;
    memory.Seal();
    struct Case {
        const char* name;
        int64_t leftFiles, rightFiles;
        uint64_t leftDevice, rightDevice;
        int side;
        bool otherFileSystem;
    } cases[] = {
        {"both as before", 10, 9, 5, 0, 0, false},
        {"left empty", 0, 9, 5, 0, kLeftUnreachable, false},
        {"right empty with 9 files before", 10, 0, 5, 0, 0, false},
        {"left on another device", 10, 9, 6, 0, kLeftUnreachable, true},
        {"left device unknown now", 10, 9, 0, 0, 0, false},
        {"a share's device says nothing", 10, 9, 5, 77, 0, false},
        {"a mount's source and a device number", 10, 9, 5 | kMountSourceTag, 0, 0, false},
    };
    for (const Case& c : cases) {
        const VanishedSide found =
            FindVanishedSide(memory, c.leftFiles, c.rightFiles, c.leftDevice, c.rightDevice);
        EXPECT_EQ(found.side, c.side) << c.name;
        EXPECT_EQ(found.otherFileSystem, c.otherFileSystem) << c.name;
    }
}

TEST(VanishedSide, CountsAreGroupedByThousands) {
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(1000), "1 000");
    EXPECT_EQ(GroupedCount(12000), "12 000");
    EXPECT_EQ(GroupedCount(1234567), "1 234 567");
    EXPECT_EQ(VanishedSideText({kRightUnreachable, 12000, false}),
              "The right folder held 12 000 files at the last run and is empty now; is the disk "
              "or share connected?");
    EXPECT_EQ(VanishedSideText({kLeftUnreachable, 1, false}),
              "The left folder held 1 file at the last run and is empty now; is the disk or share "
              "connected?");
}

// 2026-10-25 in Berlin: 02:30 comes twice, first in summer time (00:30 UTC), then in winter
// time (01:30 UTC). Both have one DOS value; the later write must still be the newer.
// Puts the time zone back, and the conversions' cache with it, when the test ends.
class ZoneForTest {
  public:
    explicit ZoneForTest(const char* zone) {
        m_zone.emplace("TZ", zone);
        ResetLocalTimeZoneCache();
    }
    ~ZoneForTest() {
        m_zone.reset();
        ResetLocalTimeZoneCache();
    }

  private:
    std::optional<test::ScopedEnv> m_zone;
};

TEST_F(MemoryUseLocal, RepeatedHourOfAClockChangeIsTwoTimes) {
    const ZoneForTest berlin("Europe/Berlin");
    const time_t summer = 1'792'888'200;  // 2026-10-25 00:30:00 UTC, 02:30 CEST
    const time_t winter = summer + 3600;  // 2026-10-25 01:30:00 UTC, 02:30 CET
    ASSERT_EQ(DosDateTimeFromUnix(summer), DosDateTimeFromUnix(winter));
    Put(L("a.txt"), "earlier", summer);
    Put(R("a.txt"), "later!", winter);
    Put(L("b.txt"), "same step", winter);
    test::SetMTime(L("b.txt"), winter, 1);
    Put(R("b.txt"), "same step", winter);
    test::SetMTime(R("b.txt"), winter + 1, 999'999'999);
    const AnalysisResult result = RunAnalysis(job, sink);
    ASSERT_TRUE(result.tree);
    ASSERT_EQ(result.tree->Children.size(), 2u);
    for (const auto& item : result.tree->Children) {
        if (item->Name == "a.txt") {
            EXPECT_EQ(item->State, stRightNewer);
            EXPECT_EQ(item->LeftTime, item->RightTime);
        } else {
            // The two-second step stays: these are one time.
            EXPECT_EQ(item->State, stSame);
        }
    }
}

TEST(FileTimes, ComparedByTheirUtcStepWhereKnown) {
    const int32_t dos = PackDosDateTime({2026, 10, 25, 2, 30, 0});
    const int32_t first = PackDosDateTime({1980, 1, 1, 0, 0, 0});
    const int64_t s = 1'000'000'000;
    struct Case {
        const char* name;
        int32_t dosA;
        int64_t nsA;
        int32_t dosB;
        int64_t nsB;
        int order;
    } cases[] = {
        {"repeated hour", dos, 1'792'888'200 * s, dos, 1'792'891'800 * s, -1},
        {"one step", dos, 1'792'888'200 * s, dos, 1'792'888'201 * s + 999'999'999, 0},
        {"next step", dos, 1'792'888'201 * s + 999'999'999, dos, 1'792'888'202 * s, -1},
        {"time unknown", dos, 0, dos, 1'792'891'800 * s, 0},
        {"clamped to 1980", first, 100 * s, first, 200 * s, 0},
        {"dos order where times unknown", dos + 1, 0, dos, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareFileTimes(c.dosA, c.nsA, c.dosB, c.nsB), c.order) << c.name;
        EXPECT_EQ(CompareFileTimes(c.dosB, c.nsB, c.dosA, c.nsA), -c.order) << c.name;
    }
}

}  // namespace
}  // namespace twinfold
