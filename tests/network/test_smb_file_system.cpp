/*
 * Drives the network file system through a real Samba share and checks the outcome from both
 * sides, by network path and directly in the server's local folder. The fixture gives each test an
 * emptied folder named after it, Put makes files through the share, and List gathers what the
 * server reports into a map by name. A new file goes from CreateBeside through Write to
 * ReplaceTarget or CreateTarget, and the target's name keeps its old content until that last step.
 */
#include "network/SmbFileSystem.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// A name looked up in the map with [] but not listed yields these defaults.
struct Listed {
    bool isFolder = false;
    int32_t dosTime = 0;
    int64_t size = 0;
    int32_t attributes = 0;
};

class Collector final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry& e) override {
        // The name is copied into the key, so the map does not depend on the entry after the call.
        // A repeated name overwrites the earlier one: the map's size counts distinct names.
        entries[std::string(e.name)] = {e.isFolder, e.dosTime, e.size, e.attributes};
    }
    std::map<std::string, Listed> entries;
};

// A fresh folder on the guest share that the guest may write into: its local path and its
// network path.
class SmbFileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::SambaServer& server = test::TestSambaServer();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_local = server.guestShareFolder() + "/" + name;
        m_unc = server.Unc("share\\" + name);
        // An earlier run may have left files here, and many tests compare the exact number of
        // entries.
        test::RemoveTree(m_local);
        test::MakeDirs(m_local);
        // The umask can take write permission from a newly made folder, but it does not affect
        // chmod. The guest needs that permission to create files here.
        ASSERT_EQ(chmod(m_local.c_str(), 0777), 0);
        test::RemoveTestCredentials();
    }

    [[nodiscard]] std::string Local(const std::string& name) const { return m_local + "/" + name; }
    [[nodiscard]] std::string Unc(const std::string& name) const { return m_unc + "\\" + name; }

    // A file made by the guest through the share, as the program makes its files there.
    void Put(const std::string& name, const std::string& content) {
        Opened<NewFile> out = fs.CreateBeside(Unc(name));
        // A failing ASSERT leaves only Put: the calling test is marked as failed but runs on.
        ASSERT_EQ(out.error(), kErrorSuccess) << name;
        ASSERT_EQ(out.value()->Write(content.data(), content.size()), kErrorSuccess);
        // ReplaceTarget also accepts a file that was written without a call to Finish.
        ASSERT_EQ(out.value()->ReplaceTarget(), kErrorSuccess);
    }

    std::map<std::string, Listed> List(const std::string& unc = {}) {
        Collector c;
        // An empty argument means the test's own folder. ASSERT would not compile here, since it
        // needs a function that returns void.
        EXPECT_EQ(fs.ListFolder(unc.empty() ? m_unc : unc, c), kErrorSuccess);
        return c.entries;
    }

    FileSystem& fs = NetworkFileSystem();
    std::string m_local;
    std::string m_unc;
};

std::string RandomBytes(size_t size) {
    // The fixed seed gives the same bytes on each run, and content without a short repeating
    // pattern shows a block that is lost or out of place.
    std::mt19937 generator(42);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(generator());
    }
    return data;
}

std::string ReadAll(FileReader& reader, size_t chunk) {
    std::string data;
    std::vector<char> buffer(chunk);
    for (;;) {
        const IoResult got = reader.Read(buffer.data(), buffer.size());
        EXPECT_EQ(got.error(), kErrorSuccess);
        // An error ends the loop like the end of the file does, so a failing reader cannot keep it
        // running; the caller gets the bytes read so far.
        if (got.error() != kErrorSuccess || got.value() == 0) {
            return data;
        }
        data.append(buffer.data(), got.value());
    }
}

TEST_F(SmbFileSystemTest, ListsTheServersKindsSizesTimesAndAttributes) {
    test::WriteFile(Local("plain.txt"), "12345");
    test::WriteFile(Local(".dotted"), "");
    test::MakeDirs(Local("sub"));
    // The time is set after the content, because writing would change it again.
    test::SetMTime(Local("plain.txt"), 1700000000);
    // 5 GiB does not fit in 32 bits: a size cut to them would read as 1073741824.
    test::MakeSparseFile(Local("huge.bin"), 5LL << 30);

    auto entries = List();
    // Exactly four entries also means that "." and ".." are not passed on.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries["plain.txt"].isFolder);
    EXPECT_EQ(entries["plain.txt"].size, 5);
    EXPECT_EQ(entries["plain.txt"].dosTime, DosDateTimeFromUnix(1700000000));
    EXPECT_EQ(entries["plain.txt"].attributes & kAttrDirectory, 0);
    EXPECT_EQ(entries["huge.bin"].size, 5LL << 30);
    // The local file carries no such attribute; the server derives the hidden bit from the leading
    // dot.
    EXPECT_NE(entries[".dotted"].attributes & kAttrHidden, 0);
    EXPECT_TRUE(entries["sub"].isFolder);
    EXPECT_EQ(entries["sub"].size, 0);
    EXPECT_NE(entries["sub"].attributes & kAttrDirectory, 0);
}

TEST_F(SmbFileSystemTest, StreamsAFileFromItsFirstByteToItsEnd) {
    // The 17 extra bytes make the last read a short one for both chunk sizes: 768 full chunks of
    // 4096 bytes or 3 of 1 MiB, then 17 bytes.
    const std::string content = RandomBytes(3 * 1024 * 1024 + 17);
    test::WriteFile(Local("data.bin"), content);
    for (const size_t chunk : {size_t{4096}, size_t{1} << 20}) {
        Opened<FileReader> reader = fs.OpenForReading(Unc("data.bin"));
        ASSERT_EQ(reader.error(), kErrorSuccess);
        EXPECT_EQ(ReadAll(*reader.value(), chunk), content);
    }
}

TEST_F(SmbFileSystemTest, ANewFileTakesTheTargetsPlaceComplete) {
    test::WriteFile(Local("target.txt"), "old content");
    const int32_t dosTime = PackDosDateTime({2021, 6, 15, 13, 45, 30});

    Opened<NewFile> out = fs.CreateBeside(Unc("target.txt"));
    ASSERT_EQ(out.error(), kErrorSuccess);
    const std::string content = RandomBytes(200000);
    ASSERT_EQ(out.value()->Write(content.data(), 100000), kErrorSuccess);
    // The second write must continue where the first one ended.
    ASSERT_EQ(out.value()->Write(content.data() + 100000, 100000), kErrorSuccess);
    ASSERT_EQ(out.value()->Finish(), kErrorSuccess);
    EXPECT_EQ(test::ReadFile(Local("target.txt")), "old content");  // untouched so far
    // The time goes on after Finish, when no further write can move it. Time and attributes are
    // set on the temporary path and must survive the move to the target's name.
    ASSERT_EQ(fs.SetFileTime(out.value()->Path(), dosTime), kErrorSuccess);
    ASSERT_EQ(fs.SetAttributes(out.value()->Path(), kAttrArchive | kAttrReadOnly), kErrorSuccess);
    ASSERT_EQ(out.value()->ReplaceTarget(), kErrorSuccess);
    // Dropped before the listing, so that the count below also covers what the destructor leaves
    // behind.
    out.value().reset();

    EXPECT_EQ(test::ReadFile(Local("target.txt")), content);
    auto entries = List();
    ASSERT_EQ(entries.size(), 1u) << "no temporary file is left";
    EXPECT_EQ(entries["target.txt"].dosTime, dosTime);
    EXPECT_EQ(entries["target.txt"].attributes & (kAttrReadOnly | kAttrArchive),
              kAttrReadOnly | kAttrArchive);
}

// A new file's time goes in one call and its attributes are written only when they are
// not the archive bit every new share file has: each of these must still read back exact.
TEST_F(SmbFileSystemTest, ANewFileGetsItsTimeAndAttributesAsItIsClosed) {
    constexpr int32_t kMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
    const int32_t dosTime = PackDosDateTime({2019, 2, 3, 4, 5, 6});
    const struct {
        const char* name;
        int32_t attributes;
        int32_t listed;
    } cases[] = {
        {"archive.txt", kAttrArchive, kAttrArchive},
        {"none.txt", 0, 0},
        {"ro.txt", kAttrArchive | kAttrReadOnly, kAttrArchive | kAttrReadOnly},
        {"hidden.txt", kAttrHidden, kAttrHidden},
        {"system.txt", kAttrSystem | kAttrArchive, kAttrSystem | kAttrArchive},
        {"kept.txt", -1, kAttrArchive},  // no attributes given: as the server made it
    };
    // Each case needs a name of its own, since CreateTarget takes only a free one.
    for (const auto& c : cases) {
        Opened<NewFile> out = fs.CreateBeside(Unc(c.name));
        ASSERT_EQ(out.error(), kErrorSuccess) << c.name;
        ASSERT_EQ(out.value()->Write("data", 4), kErrorSuccess) << c.name;
        ASSERT_EQ(out.value()->SetTimeAndAttributes(dosTime, c.attributes, 0644), kErrorSuccess)
            << c.name;
        ASSERT_EQ(out.value()->CreateTarget(), kErrorSuccess) << c.name;
    }
    auto entries = List();
    for (const auto& c : cases) {
        EXPECT_EQ(entries[c.name].dosTime, dosTime) << c.name;
        // Written by name on the hidden temporary name, the server adds the hidden bit and
        // keeps the archive bit; a file whose attributes need no write has exactly its own.
        if (c.attributes == -1 || c.attributes == kAttrArchive) {
            EXPECT_EQ(entries[c.name].attributes & kMask, c.listed) << c.name;
        } else {
            // Here extra bits are allowed: hidden.txt passes when it is listed as hidden and
            // archive.
            EXPECT_EQ(entries[c.name].attributes & c.listed, c.listed) << c.name;
        }
    }
}

TEST_F(SmbFileSystemTest, ReplacesAReadOnlyTargetAndMakesMissingOnes) {
    Put("ro.txt", "old");
    ASSERT_EQ(fs.SetAttributes(Unc("ro.txt"), kAttrReadOnly), kErrorSuccess);
    // The first name is an existing read-only file, the second does not exist yet; ReplaceTarget
    // must succeed for both.
    for (const char* name : {"ro.txt", "new.txt"}) {
        Opened<NewFile> out = fs.CreateBeside(Unc(name));
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Write("fresh", 5), kErrorSuccess);
        EXPECT_EQ(out.value()->ReplaceTarget(), kErrorSuccess) << name;
        EXPECT_EQ(test::ReadFile(Local(name)), "fresh") << name;
    }
    EXPECT_EQ(List().size(), 2u);
}

TEST_F(SmbFileSystemTest, ANewFileDroppedBeforeItsPlaceIsTakenLeavesNothing) {
    test::WriteFile(Local("keep.txt"), "keep");
    {
        // The end of this block destroys the new file with neither Finish nor ReplaceTarget
        // called, and that must remove the temporary file.
        Opened<NewFile> out = fs.CreateBeside(Unc("keep.txt"));
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Write("partial", 7), kErrorSuccess);
    }
    EXPECT_EQ(test::ReadFile(Local("keep.txt")), "keep");
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(SmbFileSystemTest, SetTimesReadBackAsTheSameDosValue) {
    Put("timed.txt", "t");
    // DOS times count seconds in steps of two, so only even seconds can read back unchanged. The
    // values include the format's first day, a leap day, two days on which European clocks change,
    // and a year beyond the range of 32-bit Unix time.
    const int32_t times[] = {
        PackDosDateTime({1980, 1, 1, 0, 0, 0}),     PackDosDateTime({1999, 12, 31, 23, 59, 58}),
        PackDosDateTime({2024, 2, 29, 12, 0, 2}),   PackDosDateTime({2024, 3, 31, 1, 30, 0}),
        PackDosDateTime({2024, 10, 27, 3, 59, 58}), PackDosDateTime({2099, 7, 4, 8, 9, 10}),
    };
    for (const int32_t dosTime : times) {
        ASSERT_EQ(fs.SetFileTime(Unc("timed.txt"), dosTime), kErrorSuccess);
        EXPECT_EQ(List()["timed.txt"].dosTime, dosTime) << std::hex << dosTime;
    }
}

TEST_F(SmbFileSystemTest, SetsAndClearsAttributes) {
    Put("attrs.txt", "a");
    constexpr int32_t kMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
    const int32_t cases[] = {kAttrReadOnly, kAttrHidden | kAttrArchive, kAttrSystem, kAttrArchive,
                             0};
    // Each value replaces the whole set: the second step must clear the read-only bit set by the
    // first, and the final 0 must clear the archive bit.
    for (const int32_t attributes : cases) {
        // The directory bit is passed along each time and must neither make the call fail nor
        // alter the other bits.
        ASSERT_EQ(fs.SetAttributes(Unc("attrs.txt"), attributes | kAttrDirectory), kErrorSuccess);
        EXPECT_EQ(List()["attrs.txt"].attributes & kMask, attributes) << attributes;
    }
}

TEST_F(SmbFileSystemTest, DeletesAndRenamesFiles) {
    Put("a.txt", "a");
    Put("b.txt", "b");
    Put("ro.txt", "r");
    ASSERT_EQ(fs.MakeFolders(Unc("dir")), kErrorSuccess);
    ASSERT_EQ(fs.SetAttributes(Unc("ro.txt"), kAttrReadOnly), kErrorSuccess);

    // Rename does not overwrite. The refusal leaves both files as they were, so a.txt is still
    // there for the next rename.
    EXPECT_EQ(fs.Rename(Unc("a.txt"), Unc("b.txt")), kErrorAlreadyExists);
    EXPECT_EQ(test::ReadFile(Local("b.txt")), "b");
    EXPECT_EQ(fs.Rename(Unc("a.txt"), Unc("dir\\moved.txt")), kErrorSuccess);
    EXPECT_EQ(test::ReadFile(Local("dir/moved.txt")), "a");

    EXPECT_EQ(fs.DeleteFile(Unc("b.txt")), kErrorSuccess);
    // The read-only attribute does not stop a deletion.
    EXPECT_EQ(fs.DeleteFile(Unc("ro.txt")), kErrorSuccess);
    EXPECT_EQ(fs.DeleteFile(Unc("b.txt")), kErrorFileNotFound);
    EXPECT_EQ(fs.DeleteFile(Unc("dir")), kErrorAccessDenied);
    // Only dir is left: a.txt was moved into it, the other two files are deleted, and the listing
    // does not descend.
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(SmbFileSystemTest, MakesNestedFolders) {
    EXPECT_EQ(fs.MakeFolders(Unc("a\\b\\c")), kErrorSuccess);
    EXPECT_TRUE(fs.FolderExists(Unc("a\\b\\c")));
    // Folders that already exist count as success, with or without a trailing backslash.
    EXPECT_EQ(fs.MakeFolders(Unc("a\\b\\c\\")), kErrorSuccess);
    EXPECT_EQ(fs.MakeFolders(Unc("a\\b2")), kErrorSuccess);
    test::WriteFile(Local("a/file"), "f");
    // A file in the middle of the path blocks it and is reported as already existing.
    EXPECT_EQ(fs.MakeFolders(Unc("a\\file\\below")), kErrorAlreadyExists);
    EXPECT_TRUE(std::filesystem::is_directory(Local("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(Local("a/b2")));
}

TEST_F(SmbFileSystemTest, TellsWhatAPathNames) {
    test::SambaServer& server = test::TestSambaServer();
    test::WriteFile(Local("file.txt"), "f");
    // Both notations for a share name a folder. An unknown share, or a server without a share, is
    // missing.
    const struct {
        std::string path;
        PathKind kind;
    } cases[] = {
        {Unc("file.txt"), PathKind::kFile},
        {m_unc, PathKind::kFolder},
        {server.Unc("share"), PathKind::kFolder},
        {"smb://" + server.host() + "/share", PathKind::kFolder},
        {Unc("missing"), PathKind::kMissing},
        {server.Unc("nosuchshare"), PathKind::kMissing},
        {"\\\\" + server.host(), PathKind::kMissing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs.KindOf(c.path), c.kind) << c.path;
    }
}

TEST_F(SmbFileSystemTest, AccessDeniedIsCodeFive) {
    test::WriteFile(Local("locked/inside.txt"), "secret");
    // Mode 0700 leaves access to the folder's owner alone, so the guest can neither list it nor
    // reach the file inside.
    ASSERT_EQ(chmod(Local("locked").c_str(), 0700), 0);
    Collector c;
    EXPECT_EQ(fs.ListFolder(Unc("locked"), c), kErrorAccessDenied);
    EXPECT_EQ(fs.OpenForReading(Unc("locked\\inside.txt")).error(), kErrorAccessDenied);
    EXPECT_EQ(fs.CreateBeside(Unc("locked\\new.txt")).error(), kErrorAccessDenied);
    EXPECT_EQ(fs.MakeFolders(Unc("locked\\sub")), kErrorAccessDenied);
    // The guest has full rights on this folder; the refusal comes from opening a folder as a file.
    EXPECT_EQ(fs.OpenForReading(m_unc).error(), kErrorAccessDenied);  // a folder
}

}  // namespace
}  // namespace twinfold
