// The memory of a pair's last run: its file keeps every entry byte for byte, is named per
// pair, and a damaged, cut, foreign or missing file is told apart and never yields entries.

#include "engine/RunMemory.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// A side built from this has no file: its Present() is false, as the twice-added path shows below,
// so an entry with kNone on one side exists on the other side only.
constexpr SideRecord kNone{};

// Gives the tests five entries picked for their edge cases: an empty file, a one-sided entry each
// way, a negative time, odd bytes in a name, and times that differ by one unit. Expected counts
// below depend on this list, so adding an entry here changes them.
RunMemory SampleMemory() {
    RunMemory memory("/home/ann/Docs", "smb://server/share/Docs");
    // One device number is set and the other left at zero, so the round trip has to carry both
    // kinds of value.
    memory.leftDevice = 2049;
    memory.rightDevice = 0;
    // Added out of order: the memory sorts them.
    memory.Add("b/report.odt", {1234, 1'766'000'000'123'456'789, 77},
               {1234, 1'766'000'000'123'456'789, 0x1'0000'0042});
    // Size 0 is a real file, not an absent one: the left count of 4 below includes it.
    memory.Add("a.txt", {0, 315'532'800'000'000'000, 5}, kNone);
    memory.Add("b/report (old).odt", kNone, {99, -5, 3});
    // Accented letters in UTF-8, a backslash and a newline must come back unchanged, so the file
    // format cannot use them as unescaped separators.
    memory.Add("b/\xC3\xA9t\xC3\xA9 \\ name\n", {7, 1, 1}, {8, 2, 2});
    // The two times differ only in the last digit. A double cannot tell 1'000'000'000'000'000'001
    // from 1'000'000'000'000'000'000, so times must stay whole integers throughout.
    memory.Add("b/r", {1, 1'000'000'000'000'000'001, 0}, {1, 1'000'000'000'000'000'000, 0});
    memory.Seal();
    return memory;
}

// A failed ASSERT leaves only this helper, which keeps the loop from indexing past the shorter
// memory. Each entry's path is resolved through the memory that holds it. Device numbers are not
// compared here, so a caller that cares checks them itself.
void ExpectSameEntries(const RunMemory& a, const RunMemory& b) {
    ASSERT_EQ(a.Size(), b.Size());
    for (size_t i = 0; i < a.Size(); ++i) {
        EXPECT_EQ(a.PathOf(a.At(i)), b.PathOf(b.At(i)));
        EXPECT_EQ(a.At(i).left, b.At(i).left) << a.PathOf(a.At(i));
        EXPECT_EQ(a.At(i).right, b.At(i).right) << a.PathOf(a.At(i));
    }
}

TEST(RunMemory, EntriesAreSortedAndFoundByPath) {
    const RunMemory memory = SampleMemory();
    ASSERT_EQ(memory.Size(), 5u);
    EXPECT_EQ(memory.PathOf(memory.At(0)), "a.txt");
    for (size_t i = 1; i < memory.Size(); ++i) {
        // Strictly less, so a repeated path would fail too. By bytes the order is a.txt, b/r,
        // b/report (old).odt, b/report.odt and then the accented name, because a space sorts
        // before a dot.
        EXPECT_LT(memory.PathOf(memory.At(i - 1)), memory.PathOf(memory.At(i)));
    }
    ASSERT_NE(memory.Find("b/report.odt"), nullptr);
    EXPECT_EQ(memory.Find("b/report.odt")->left.id, 77u);
    // A prefix of two stored paths is no match, and "c" probes past the last entry.
    EXPECT_EQ(memory.Find("b/report"), nullptr);
    EXPECT_EQ(memory.Find("c"), nullptr);
    // Of five entries the left lacks "b/report (old).odt" and the right lacks "a.txt", which makes
    // 4 on each side.
    EXPECT_EQ(memory.FilesOn(true), 4u);
    EXPECT_EQ(memory.FilesOn(false), 4u);
}

TEST(RunMemory, PathAddedTwiceKeepsTheLastRecord) {
    RunMemory memory("l", "r");
    memory.Add("x", {1, 1, 1}, {1, 1, 1});
    memory.Add("a", {2, 2, 2}, kNone);
    memory.Add("x", {3, 3, 3}, kNone);
    memory.Seal();
    ASSERT_EQ(memory.Size(), 2u);
    EXPECT_EQ(memory.Find("x")->left.size, 3);
    // The later record replaces both sides together: the right side {1, 1, 1} of the first Add is
    // not merged in.
    EXPECT_FALSE(memory.Find("x")->right.Present());
}

TEST(RunMemory, EncodedFileGivesBackEveryEntryExactly) {
    const RunMemory memory = SampleMemory();
    const LoadedMemory loaded =
        DecodeRunMemory(EncodeRunMemory(memory), memory.LeftRoot(), memory.RightRoot());
    ASSERT_EQ(loaded.outcome, MemoryLoad::kLoaded);
    EXPECT_EQ(loaded.memory.leftDevice, 2049u);
    EXPECT_EQ(loaded.memory.rightDevice, 0u);
    ExpectSameEntries(memory, loaded.memory);
}

TEST(RunMemory, EmptyMemoryIsStillAMemory) {
    const RunMemory memory("l", "r");
    // A run that left no files must read back as kLoaded with no entries, which is a different
    // answer from kMissing.
    const LoadedMemory loaded = DecodeRunMemory(EncodeRunMemory(memory), "l", "r");
    EXPECT_EQ(loaded.outcome, MemoryLoad::kLoaded);
    EXPECT_EQ(loaded.memory.Size(), 0u);
}

// A file of another pair whose name collides, or a pair whose roots were swapped, must not
// lend its entries: they would mark files of this pair as deleted.
TEST(RunMemory, FileOfAnotherPairIsTold) {
    const RunMemory memory = SampleMemory();
    const std::string bytes = EncodeRunMemory(memory);
    // The roots are compared as exact text: a changed letter case, swapped sides or one trailing
    // slash each make another pair.
    struct Case {
        const char* left;
        const char* right;
    } cases[] = {{"/home/ann/Docs", "smb://server/share/docs"},
                 {"smb://server/share/Docs", "/home/ann/Docs"},
                 {"/home/ann/Docs/", "smb://server/share/Docs"}};
    for (const Case& c : cases) {
        const LoadedMemory loaded = DecodeRunMemory(bytes, c.left, c.right);
        EXPECT_EQ(loaded.outcome, MemoryLoad::kOtherPair) << c.left << " " << c.right;
        EXPECT_EQ(loaded.memory.Size(), 0u);
        EXPECT_FALSE(MemoryLoadNote(loaded).empty());
    }
}

// Every cut and every single flipped byte is found: no damaged file is half read.
TEST(RunMemory, EveryCutAndEveryFlippedByteIsDamage) {
    const RunMemory memory = SampleMemory();
    const std::string bytes = EncodeRunMemory(memory);
    // Starts at length 0, so an empty file counts as damaged rather than missing, and stops one
    // byte short of the whole file.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const LoadedMemory loaded =
            DecodeRunMemory(bytes.substr(0, length), memory.LeftRoot(), memory.RightRoot());
        ASSERT_EQ(loaded.outcome, MemoryLoad::kDamaged) << "cut at " << length;
        EXPECT_EQ(loaded.memory.Size(), 0u);
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        // XOR with 0x10 turns over one bit, so the byte is sure to differ. Each position must give
        // kDamaged and not kOtherPair, so damage has to be found before the pair is judged.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        const LoadedMemory loaded = DecodeRunMemory(damaged, memory.LeftRoot(), memory.RightRoot());
        ASSERT_EQ(loaded.outcome, MemoryLoad::kDamaged) << "byte " << at;
        EXPECT_EQ(loaded.memory.Size(), 0u);
    }
    // Extra bytes after a complete file are damage as well.
    EXPECT_EQ(DecodeRunMemory(bytes + "x", memory.LeftRoot(), memory.RightRoot()).outcome,
              MemoryLoad::kDamaged);
}

TEST(RunMemory, FileNameDependsOnBothRootsInTheirOrder) {
    const std::string a = RunMemoryPath("/data", "/l", "/r");
    EXPECT_EQ(a.rfind("/data/memory/", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 4), ".twm");
    // A trailing slash on the data folder does not change the name, unlike one on a root, which
    // makes another pair.
    EXPECT_EQ(a, RunMemoryPath("/data/", "/l", "/r"));
    EXPECT_NE(a, RunMemoryPath("/data", "/r", "/l"));
    EXPECT_NE(a, RunMemoryPath("/data", "/l", "/r2"));
    // Both pairs join to the same text, "/ab/c", so the name must also depend on where the left
    // root ends.
    EXPECT_NE(RunMemoryPath("/data", "/ab", "/c"), RunMemoryPath("/data", "/a", "b/c"));
}

TEST(RunMemory, StoredFileLoadsAndIsPrivate) {
    const TempDir data;
    const RunMemory memory = SampleMemory();
    const std::string file = RunMemoryPath(data.path(), memory.LeftRoot(), memory.RightRoot());
    EXPECT_EQ(LoadRunMemory(file, memory.LeftRoot(), memory.RightRoot()).outcome,
              MemoryLoad::kMissing);
    // The test makes no "memory" folder itself, so storing has to create it.
    ASSERT_EQ(StoreRunMemory(file, memory), 0);
    EXPECT_EQ(test::ModeOf(file) & 0777, 0600u);
    LoadedMemory loaded = LoadRunMemory(file, memory.LeftRoot(), memory.RightRoot());
    ASSERT_EQ(loaded.outcome, MemoryLoad::kLoaded);
    EXPECT_TRUE(MemoryLoadNote(loaded).empty());
    ExpectSameEntries(memory, loaded.memory);

    // A second store replaces the first whole.
    RunMemory smaller(memory.LeftRoot(), memory.RightRoot());
    // One entry instead of five makes a shorter file, so bytes left over from the first store
    // would show up as damage.
    smaller.Add("only", {1, 2, 3}, {1, 2, 4});
    ASSERT_EQ(StoreRunMemory(file, smaller), 0);
    loaded = LoadRunMemory(file, memory.LeftRoot(), memory.RightRoot());
    ASSERT_EQ(loaded.outcome, MemoryLoad::kLoaded);
    ExpectSameEntries(smaller, loaded.memory);

    ASSERT_EQ(ForgetRunMemory(file), 0);
    EXPECT_EQ(LoadRunMemory(file, memory.LeftRoot(), memory.RightRoot()).outcome,
              MemoryLoad::kMissing);
    // Forgetting a file that is already gone counts as success.
    EXPECT_EQ(ForgetRunMemory(file), 0);
}

TEST(RunMemory, UnreadableOrFolderFileIsDamageWithItsReason) {
    const TempDir data;
    const std::string file = data / "memory/x.twm";
    test::MakeDirs(file);  // a folder in the file's place
    const LoadedMemory loaded = LoadRunMemory(file, "l", "r");
    // Something exists at the path, so the outcome is kDamaged rather than kMissing, and the error
    // number keeps the reason.
    EXPECT_EQ(loaded.outcome, MemoryLoad::kDamaged);
    EXPECT_NE(loaded.error, 0);
    EXPECT_NE(MemoryLoadNote(loaded).find("damaged"), std::string::npos);
    // Nothing is stored through a folder either: the store fails and says why.
    EXPECT_NE(StoreRunMemory(file, RunMemory("l", "r")), 0);
}

}  // namespace
}  // namespace twinfold
