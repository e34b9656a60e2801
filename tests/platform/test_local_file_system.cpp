/*
 * Runs the local file system on real files in a temporary folder and checks its answers against
 * what plain system calls set up or read back. Listings arrive through a sink that copies every
 * entry, so a test can look at order, names or attributes once the call has returned. A new file
 * goes through fixed steps: created under a working name beside its target, written, finished,
 * given time and attributes, then put in the target's place; dropped before that last step, it
 * leaves nothing behind. The other tests change, delete, rename and look up single paths, mostly
 * with a link, a folder or a missing name as the refused counterpart. Failures are compared as
 * Win32 codes.
 */
#include "platform/LocalFileSystem.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/FoldersWithoutLeftovers.h"
#include "platform/WorkingNames.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::ModeOf;
using test::TempDir;

// A copy of one entry with a name of its own, so it can be read after the listing has ended.
struct Listed {
    std::string name;
    bool isFolder;
    int32_t dosTime;
    int64_t size;
    int32_t attributes;
};

class Collector final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry& e) override {
        // The values fill Listed by position, so their order here must follow the order of its
        // fields.
        entries.push_back({std::string(e.name), e.isFolder, e.dosTime, e.size, e.attributes});
    }
    std::vector<Listed> entries;
    // Makes a lookup table at the price of the order, so tests of order read entries instead.
    // emplace keeps the first entry of a name: one listed twice counts once here.
    std::map<std::string, Listed> ByName() const {
        std::map<std::string, Listed> byName;
        for (const Listed& e : entries) byName.emplace(e.name, e);
        return byName;
    }
};

TEST(LocalFileSystem, ListsKindTimeSizeAndAttributes) {
    TempDir dir;
    test::WriteFile(dir / "plain.txt", "12345");
    test::WriteFile(dir / ".hidden", "");
    test::WriteFile(dir / "locked.bin", "xy");
    // No write bit is left, which is what the read-only attribute is expected to come from.
    ASSERT_EQ(chmod((dir / "locked.bin").c_str(), 0444), 0);
    test::MakeDirs(dir / "sub");
    test::MakeDirs(dir / ".config");
    test::SetMTime(dir / "plain.txt", 1700000000);

    Collector c;
    ASSERT_EQ(LocalFileSystem().ListFolder(dir.path(), c), kErrorSuccess);
    auto byName = c.ByName();
    // Checked before the lookups, because operator[] would add an empty entry for a name that is
    // missing. The five are three files and two folders, so "." and ".." must not be listed.
    ASSERT_EQ(byName.size(), 5u);

    EXPECT_FALSE(byName["plain.txt"].isFolder);
    EXPECT_EQ(byName["plain.txt"].size, 5);
    EXPECT_EQ(byName["plain.txt"].attributes, kAttrArchive);
    // The time was set in Unix seconds but is listed in DOS form, so the expected value is
    // converted first.
    EXPECT_EQ(byName["plain.txt"].dosTime, DosDateTimeFromUnix(1700000000));
    EXPECT_EQ(byName[".hidden"].attributes, kAttrArchive | kAttrHidden);
    EXPECT_EQ(byName["locked.bin"].attributes, kAttrArchive | kAttrReadOnly);
    EXPECT_TRUE(byName["sub"].isFolder);
    // A folder is listed with size 0, although stat may report a size for the directory itself.
    EXPECT_EQ(byName["sub"].size, 0);
    EXPECT_EQ(byName["sub"].attributes, kAttrDirectory);
    EXPECT_EQ(byName[".config"].attributes, kAttrDirectory | kAttrHidden);
}

TEST(LocalFileSystem, KeepsTheFileSystemsOrder) {
    TempDir dir;
    for (int i = 0; i < 200; ++i) {
        // 7919 and 1000 share no factor, so the 200 names are all different, and they are created
        // out of order: f0, f919, f838 and so on. A listing that sorted by name would then be told
        // apart from one that keeps the order it reads.
        test::WriteFile(dir / ("f" + std::to_string(i * 7919 % 1000)), "");
    }
    Collector c;
    ASSERT_EQ(LocalFileSystem().ListFolder(dir.path(), c), kErrorSuccess);
    std::vector<std::string> listed;
    // Taken from entries and not from ByName(), whose map would sort the names.
    for (const Listed& e : c.entries) listed.push_back(e.name);
    EXPECT_EQ(listed, test::ListingOrder(dir.path()));
}

TEST(LocalFileSystem, NeverListsLinksOrSpecialFiles) {
    TempDir dir;
    test::WriteFile(dir / "real", "x");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(symlink("real", (dir / "link-to-file").c_str()), 0);
    // Leads back to its own folder; a listing that followed it would show a folder that contains
    // itself.
    ASSERT_EQ(symlink(".", (dir / "loop").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir / "sock";
    // sun_path is a short fixed array, and strcpy also writes the closing zero, so the path must
    // be strictly shorter than the array.
    ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sockPath.c_str());
    // It is bind that creates the socket's name in the folder; the socket call alone makes no
    // entry.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    Collector c;
    ASSERT_EQ(LocalFileSystem().ListFolder(dir.path(), c), kErrorSuccess);
    close(sock);
    auto byName = c.ByName();
    // Seven names were made, but the three links, the fifo and the socket must be left out without
    // making the listing fail.
    EXPECT_EQ(byName.size(), 2u);
    EXPECT_TRUE(byName.count("real"));
    EXPECT_TRUE(byName.count("folder"));
}

TEST(LocalFileSystem, ReportsFoldersThatCannotBeOpened) {
    TempDir dir;
    test::WriteFile(dir / "file", "x");
    // A missing folder and a file in a folder's place give different codes. The last path has one
    // name of 5000 characters, more than Linux takes for a single name or a whole path.
    struct Case {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {dir / "missing", kErrorFileNotFound},
        {dir / "file", kErrorPathNotFound},
        {"/" + std::string(5000, 'a'), kErrorFilenameTooLong},
    };
    for (const Case& c : cases) {
        Collector collector;
        // The message shows 80 characters at most, so the 5000-character path does not flood the
        // output.
        EXPECT_EQ(LocalFileSystem().ListFolder(c.path, collector), c.code) << c.path.substr(0, 80);
        EXPECT_TRUE(collector.entries.empty());
    }
}

// The write bit of the owner decides about read-only: 0464 lets the group write but not the owner,
// and still counts as read-only. Archive is set for files and not for folders, and hidden comes
// from a leading dot alone.
TEST(FileAttributes, MapsModeAndName) {
    EXPECT_EQ(AttributesOf("a", S_IFREG | 0644), kAttrArchive);
    EXPECT_EQ(AttributesOf("a", S_IFREG | 0444), kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(AttributesOf("a", S_IFREG | 0464), kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(AttributesOf(".a", S_IFREG | 0755), kAttrArchive | kAttrHidden);
    EXPECT_EQ(AttributesOf("d", S_IFDIR | 0755), kAttrDirectory);
    EXPECT_EQ(AttributesOf(".d", S_IFDIR | 0555), kAttrDirectory | kAttrHidden | kAttrReadOnly);
    // An empty name has no first character to look at, and it is not hidden.
    EXPECT_EQ(AttributesOf("", S_IFREG | 0644), kAttrArchive);
}

// The operations a synchronisation run performs, on local files.
class LocalFileOperations : public ::testing::Test {
  protected:
    FileSystem& fs = LocalFileSystem();
    TempDir dir;

    // Sorted, because the listing keeps the file system's order and the tests compare with a fixed
    // list. EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that has to return one.
    std::vector<std::string> Names() {
        Collector c;
        EXPECT_EQ(fs.ListFolder(dir.path(), c), kErrorSuccess);
        std::vector<std::string> names;
        for (const Listed& e : c.entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LocalFileOperations, StreamsAFileAndRefusesWhatIsNoFile) {
    std::string content(300000, '\0');
    // Cut to one byte, i * 7 runs through all 256 values, so zeros and bytes above 127 must pass
    // through reading unchanged.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    test::WriteFile(dir / "data.bin", content);
    Opened<FileReader> reader = fs.OpenForReading(dir / "data.bin");
    ASSERT_EQ(reader.error(), kErrorSuccess);
    std::string read;
    char buffer[65536];
    // The buffer is smaller than the file: 300000 bytes take at least five reads, four of 65536
    // and one of 37856. A count of 0 ends the loop, and the comparison below then tells whether
    // everything had arrived. Shorter reads do no harm, as only the bytes counted are appended.
    for (IoResult got; (got = reader.value()->Read(buffer, sizeof buffer)).value() > 0;) {
        ASSERT_EQ(got.error(), kErrorSuccess);
        read.append(buffer, got.value());
    }
    EXPECT_EQ(read, content);

    test::MakeDirs(dir / "folder");
    ASSERT_EQ(symlink("data.bin", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    // Linux lets a directory be opened for reading and would follow a link, so neither refusal
    // comes from a plain open. A folder has a code of its own; a link and a fifo share one.
    const struct {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {dir / "missing", kErrorFileNotFound},
        {dir / "folder", kErrorAccessDenied},
        {dir / "link", kErrorCantAccessFile},
        {dir / "fifo", kErrorCantAccessFile},  // and it does not hang waiting for a writer
    };
    for (const auto& c : cases) {
        Opened<FileReader> refused = fs.OpenForReading(c.path);
        EXPECT_EQ(refused.error(), c.code) << c.path;
        EXPECT_EQ(refused.value(), nullptr) << c.path;
    }
}

TEST_F(LocalFileOperations, ANewFileTakesTheTargetsPlaceOnlyWhenComplete) {
    test::WriteFile(dir / "target.txt", "old");
    ASSERT_EQ(chmod((dir / "target.txt").c_str(), 0444), 0);
    // DOS times count seconds in steps of two, so an even second is needed for the value to come
    // back unchanged.
    const int32_t dosTime = PackDosDateTime({2020, 5, 17, 9, 30, 12});

    Opened<NewFile> out = fs.CreateBeside(dir / "target.txt");
    ASSERT_EQ(out.error(), kErrorSuccess);
    // rfind with position 0 tests for a prefix. The working file has to lie in the target's own
    // folder, and so on the same file system, because a rename cannot cross to another one.
    EXPECT_EQ(out.value()->Path().rfind(dir.path() + "/.~twinfold-", 0), 0u);
    ASSERT_EQ(out.value()->Write("new ", 4), kErrorSuccess);
    ASSERT_EQ(out.value()->Write("content", 7), kErrorSuccess);
    ASSERT_EQ(out.value()->Finish(), kErrorSuccess);
    // Finishing completes the new file only; a reader of the target still gets the old content.
    EXPECT_EQ(test::ReadFile(dir / "target.txt"), "old");
    // Set after the last write, as writing would move the time to now again.
    ASSERT_EQ(fs.SetFileTime(out.value()->Path(), dosTime), kErrorSuccess);
    ASSERT_EQ(fs.SetAttributes(out.value()->Path(), kAttrArchive), kErrorSuccess);
    ASSERT_EQ(out.value()->ReplaceTarget(), kErrorSuccess);  // over a read-only target
    // Destroys the object before the folder is looked at: after a successful replacement this must
    // not take away the file that now bears the target's name.
    out.value().reset();

    EXPECT_EQ(test::ReadFile(dir / "target.txt"), "new content");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.txt"});
    Collector c;
    ASSERT_EQ(fs.ListFolder(dir.path(), c), kErrorSuccess);
    EXPECT_EQ(c.ByName()["target.txt"].dosTime, dosTime);
    // The old target was read-only, the new one is not: its attributes come from the new file and
    // are not carried over.
    EXPECT_EQ(c.ByName()["target.txt"].attributes, kAttrArchive);
}

// Both blocks end in order to destroy the object, once in the middle of writing and once after
// Finish. The second shows that a finished file is still dropped unless it was put in place.
TEST_F(LocalFileOperations, ANewFileDroppedEarlyLeavesNothingAndTheTargetAsItWas) {
    test::WriteFile(dir / "keep.txt", "keep");
    {
        Opened<NewFile> out = fs.CreateBeside(dir / "keep.txt");
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Write("partial", 7), kErrorSuccess);
    }
    {
        Opened<NewFile> out = fs.CreateBeside(dir / "keep.txt");
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Finish(), kErrorSuccess);
    }
    EXPECT_EQ(test::ReadFile(dir / "keep.txt"), "keep");
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
    // The folder must exist already, since CreateBeside makes none. A missing folder and a file in
    // its place give different codes, just as in a listing.
    EXPECT_EQ(fs.CreateBeside(dir / "no-folder/file.txt").error(), kErrorFileNotFound);
    test::WriteFile(dir / "plain", "p");
    EXPECT_EQ(fs.CreateBeside(dir / "plain/file.txt").error(), kErrorPathNotFound);
}

TEST_F(LocalFileOperations, FlushesNewFilesAndSaysWhenOneIsGone) {
    std::vector<std::string> paths;
    // Keeps the objects alive until the flushes are done; a dropped one removes its file, and the
    // flush would no longer find it under its path.
    std::vector<std::unique_ptr<NewFile>> files;
    for (int i = 0; i < 40; ++i) {
        Opened<NewFile> out = fs.CreateBeside(dir / ("file" + std::to_string(i)));
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Write("data", 4), kErrorSuccess);
        // Leaves out the flush for each file, so that FlushToDisk can do it for all forty
        // together.
        ASSERT_EQ(out.value()->FinishUnflushed(), kErrorSuccess);
        paths.push_back(out.value()->Path());
        files.push_back(std::move(out.value()));
    }
    // Both ways of flushing: the whole file system (all that is pending is ours) and each
    // file alone (much pending that is not).
    EXPECT_EQ(fs.FlushToDisk(paths, int64_t{1} << 40), kErrorSuccess);
    // The shift starts from int64_t because 1 << 40 would overflow a plain int.
    EXPECT_EQ(fs.FlushToDisk(paths, -(int64_t{1} << 40)), kErrorSuccess);
    paths.push_back(dir / "vanished");
    // The missing path comes after forty good ones, so one failure must show in the result
    // although the others succeed.
    EXPECT_EQ(fs.FlushToDisk(paths, -(int64_t{1} << 40)), kErrorFileNotFound);
}

// The mode is changed only where it differs; a file that matches already keeps it.
TEST_F(LocalFileOperations, ANewFileGetsTheSourcesPermissionsWithItsAttributes) {
    // The mask belongs to the whole process, so the old one is kept and put back at the end.
    const mode_t mask = umask(022);  // new files start as 0644
    // The source's mode is the start and the attributes then decide about writing. Read-only takes
    // all write bits away, 0644 becoming 0444; without it the owner's bit is added, so 0444
    // becomes 0644. A mode of 0 stands for none given, and 0664 shows that the mask does not limit
    // a mode set afterwards.
    const struct {
        uint32_t sourceMode;
        int32_t attributes;
        mode_t expected;
    } cases[] = {
        {0644, kAttrArchive, 0644},                  // as created: nothing to change
        {0600, kAttrArchive, 0600},                  // fewer bits than created
        {0664, kAttrArchive, 0664},                  // more bits than created
        {0755, kAttrArchive, 0755},                  // executable kept
        {0644, kAttrArchive | kAttrReadOnly, 0444},  // read-only clears the write bits
        {0444, kAttrArchive, 0644},                  // writable again
        {0, -1, 0644},                               // nothing given: as created
        {0, kAttrReadOnly, 0444},
    };
    for (const auto& c : cases) {
        // Each round starts from a fresh file, as the one before was never put in place and goes
        // when its round ends.
        Opened<NewFile> out = fs.CreateBeside(dir / "new.txt");
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->SetTimeAndAttributes(-1, c.attributes, c.sourceMode), kErrorSuccess);
        EXPECT_EQ(ModeOf(out.value()->Path()) & 07777, c.expected)
            << std::oct << c.sourceMode << " " << c.attributes;
    }
    umask(mask);
}

TEST_F(LocalFileOperations, NewFilesGetTheUsualPermissions) {
    const mode_t mask = umask(022);
    Opened<NewFile> out = fs.CreateBeside(dir / "new.txt");
    // Put back before the first ASSERT, which could leave the test early with the mask still
    // changed. The mask matters only while the file is created: 0666 without the bits of 022 is
    // 0644, not the private 0600 that mkstemp would give.
    umask(mask);
    ASSERT_EQ(out.error(), kErrorSuccess);
    EXPECT_EQ(ModeOf(out.value()->Path()), 0644u);
}

TEST_F(LocalFileOperations, SetsTheLastWriteTimeOfTheEntryItself) {
    test::WriteFile(dir / "file", "f");
    test::MakeDirs(dir / "folder");
    test::SetMTime(dir / "file", 1500000000);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    // The first and the last time are the ends of the DOS range, 1980 to 2107. The middle one
    // falls into the hour that Central European clocks skip in spring, where a conversion through
    // local time could shift it.
    const int32_t times[] = {PackDosDateTime({1980, 1, 1, 0, 0, 0}),
                             PackDosDateTime({2024, 3, 31, 2, 30, 0}),
                             PackDosDateTime({2107, 12, 31, 23, 59, 58})};
    for (const int32_t dosTime : times) {
        for (const char* name : {"file", "folder"}) {
            ASSERT_EQ(fs.SetFileTime(dir / name, dosTime), kErrorSuccess) << name;
            struct stat st {};
            ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
            EXPECT_EQ(DosDateTimeFromUnix(st.st_mtim.tv_sec), dosTime) << name;
        }
    }
    // stat follows links, so both readings are taken from the file itself: the refused call must
    // not have reached it through the link.
    struct stat before {};
    ASSERT_EQ(stat((dir / "file").c_str(), &before), 0);
    EXPECT_EQ(fs.SetFileTime(dir / "link", PackDosDateTime({2001, 1, 1, 0, 0, 0})),
              kErrorCantAccessFile);
    struct stat after {};
    ASSERT_EQ(stat((dir / "file").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(fs.SetFileTime(dir / "missing", times[0]), kErrorFileNotFound);
}

TEST_F(LocalFileOperations, ReadOnlyIsTheWriteBits) {
    test::WriteFile(dir / "file", "f");
    // Setting read-only clears the write bits of everyone, 0666 becoming 0444; removing it gives
    // back the owner's alone, so 0555 becomes 0755 and not 0777. A mode that already fits stays,
    // like 0640. Hidden and system have no bit in the mode and do not make the call fail.
    const struct {
        mode_t before;
        int32_t attributes;
        mode_t after;
    } cases[] = {
        {0644, kAttrReadOnly | kAttrArchive, 0444},
        {0666, kAttrReadOnly, 0444},
        {0755, kAttrReadOnly | kAttrHidden | kAttrSystem, 0555},
        {0444, kAttrArchive, 0644},
        {0555, 0, 0755},
        {0640, kAttrArchive, 0640},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chmod((dir / "file").c_str(), c.before), 0);
        EXPECT_EQ(fs.SetAttributes(dir / "file", c.attributes), kErrorSuccess);
        EXPECT_EQ(ModeOf(dir / "file"), c.after) << std::oct << c.before;
    }
    ASSERT_EQ(chmod((dir / "file").c_str(), 0644), 0);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    EXPECT_EQ(fs.SetAttributes(dir / "link", kAttrReadOnly), kErrorCantAccessFile);
    EXPECT_EQ(ModeOf(dir / "file"), 0644u);
}

TEST_F(LocalFileOperations, DeletesFilesOnly) {
    test::WriteFile(dir / "file", "f");
    test::WriteFile(dir / "target", "t");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    EXPECT_EQ(fs.DeleteFile(dir / "file"), kErrorSuccess);
    EXPECT_EQ(fs.DeleteFile(dir / "file"), kErrorFileNotFound);
    // Refused even though the folder is empty and could be removed.
    EXPECT_EQ(fs.DeleteFile(dir / "folder"), kErrorAccessDenied);
    EXPECT_EQ(fs.DeleteFile(dir / "link"), kErrorSuccess);  // the link, not its target
    EXPECT_EQ(test::ReadFile(dir / "target"), "t");
}

TEST_F(LocalFileOperations, RenamesWithoutReplacing) {
    test::WriteFile(dir / "a", "a");
    test::WriteFile(dir / "b", "b");
    test::MakeDirs(dir / "sub");
    // The system's plain rename would silently replace b, so the refusal has to be asked for, and
    // both files must keep their content.
    EXPECT_EQ(fs.Rename(dir / "a", dir / "b"), kErrorAlreadyExists);
    EXPECT_EQ(test::ReadFile(dir / "a"), "a");
    EXPECT_EQ(test::ReadFile(dir / "b"), "b");
    EXPECT_EQ(fs.Rename(dir / "a", dir / "sub/c"), kErrorSuccess);
    EXPECT_EQ(test::ReadFile(dir / "sub/c"), "a");
    // A folder moves by the same call, here with a file in it.
    EXPECT_EQ(fs.Rename(dir / "sub", dir / "moved"), kErrorSuccess);
    EXPECT_EQ(fs.Rename(dir / "missing", dir / "x"), kErrorFileNotFound);
}

TEST_F(LocalFileOperations, MakesEveryMissingFolderAlongAPath) {
    EXPECT_EQ(fs.MakeFolders(dir / "a/b/c"), kErrorSuccess);
    EXPECT_EQ(fs.KindOf(dir / "a/b/c"), PathKind::kFolder);
    // A folder that is already there is a success, so callers need not ask first; a trailing
    // separator adds no empty name.
    EXPECT_EQ(fs.MakeFolders(dir / "a/b/c/"), kErrorSuccess);
    EXPECT_EQ(fs.MakeFolders(dir / "a/b2/"), kErrorSuccess);
    EXPECT_EQ(fs.KindOf(dir / "a/b2"), PathKind::kFolder);
    test::WriteFile(dir / "a/file", "f");
    // A file in the way is reported as existing and is not replaced by a folder.
    EXPECT_EQ(fs.MakeFolders(dir / "a/file/below"), kErrorAlreadyExists);
    EXPECT_EQ(fs.MakeFolders(""), kErrorPathNotFound);
}

TEST_F(LocalFileOperations, TellsWhatAPathNames) {
    test::WriteFile(dir / "file", "f");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(symlink("folder", (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(symlink("file", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    // A link to a folder counts as a folder here, while a tree from OpenLocalTree calls the same
    // link kOther. A link to a file is kOther in both. Nothing can exist below a file, so
    // "file/below" is missing and not an error.
    const struct {
        const char* name;
        PathKind kind;
    } cases[] = {
        {"file", PathKind::kFile},        {"folder", PathKind::kFolder},
        {"to-folder", PathKind::kFolder}, {"to-file", PathKind::kOther},
        {"dangling", PathKind::kOther},   {"fifo", PathKind::kOther},
        {"missing", PathKind::kMissing},  {"file/below", PathKind::kMissing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs.KindOf(dir / c.name), c.kind) << c.name;
    }
    EXPECT_TRUE(fs.FileExists(dir / "file"));
    EXPECT_FALSE(fs.FileExists(dir / "folder"));
    EXPECT_TRUE(fs.FolderExists(dir / "to-folder"));
}

// A run reads a target folder for a killed run's leftovers only when its listing could not
// rule them out: a folder listed without one and unchanged since holds none.
TEST(FoldersWithoutLeftovers, AreThoseListedWithoutOneAndUnchangedSince) {
    TempDir dir;
    const auto stateOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    };
    // The entries are thrown away: what counts is what the listing remembers about the folder,
    // which IsFolderWithoutLeftovers is asked for below.
    const auto list = [](const std::string& path) {
        Collector c;
        EXPECT_EQ(LocalFileSystem().ListFolder(path, c), kErrorSuccess) << path;
    };
    test::MakeDirs(dir / "clean");
    test::WriteFile(dir / "clean/a.txt", "a");
    test::MakeDirs(dir / "left-over");
    test::WriteFile(dir / ("left-over/" + TemporaryFileName()), "cut off");
    test::MakeDirs(dir / "unlisted");

    list(dir / "clean");
    list(dir / "left-over");
    EXPECT_TRUE(IsFolderWithoutLeftovers(stateOf(dir / "clean")));
    EXPECT_FALSE(IsFolderWithoutLeftovers(stateOf(dir / "left-over")));
    // The folder is empty, but without a listing nothing is known about it, so the answer has to
    // be no.
    EXPECT_FALSE(IsFolderWithoutLeftovers(stateOf(dir / "unlisted")));
    EXPECT_FALSE(IsFolderWithoutLeftovers(stateOf(dir / "clean/a.txt")));

    // A file made after the listing changes the folder: it is read again, and swept.
    const std::string late = dir / ("clean/" + TemporaryFileName());
    test::WriteFile(late, "made after the listing");
    // A new name changes the folder's own times, so the state read now no longer matches the one
    // that was listed.
    EXPECT_FALSE(IsFolderWithoutLeftovers(stateOf(dir / "clean")));
    EXPECT_EQ(LocalFileSystem().CleanUpFolder(dir / "clean"), kErrorSuccess);
    EXPECT_FALSE(std::filesystem::exists(late));
    EXPECT_EQ(LocalFileSystem().CleanUpFolder(dir / "left-over"), kErrorSuccess);
    // Counts with the standard iterator, which also shows names with a leading dot, so 0 means
    // that the folder is really empty.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "left-over"),
                            std::filesystem::directory_iterator()),
              0);
}

TEST(TemporaryFileName, IsHiddenAndFresh) {
    const std::string first = TemporaryFileName();
    EXPECT_EQ(first.rfind(".~twinfold-", 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
    // Two new files in one folder must not get the same working name.
    EXPECT_NE(TemporaryFileName(), first);
}

}  // namespace
}  // namespace twinfold
