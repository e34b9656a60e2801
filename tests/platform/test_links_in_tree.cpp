// A tree of one job folder (OpenLocalTree): below its root nothing is entered, read, created,
// changed or replaced through a symbolic link, also one that points back inside the tree.
// The program runs these tests twice: with openat2 and as on a kernel without it, where the
// path is walked name by name; both walks must refuse the same things the same way.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/LocalFileSystem.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

bool RunWithoutOpenat2() {
    const char* set = std::getenv("TWINFOLD_TEST_WITHOUT_OPENAT2");
    return set != nullptr && std::string(set) == "1";
}

// The second run must really take the other walk, and the first one must not.
TEST(ConfinedTree, Openat2IsMissingExactlyInTheRunWithoutIt) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    errno = 0;
    const long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    const int err = errno;
    if (fd >= 0) close(static_cast<int>(fd));
    if (RunWithoutOpenat2()) {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(err, ENOSYS);
    } else {
        EXPECT_GE(fd, 0) << "this kernel lacks openat2: " << err;
    }
}

class LinksInsideTheTree : public ::testing::Test {
  protected:
    LinksInsideTheTree() {
        WriteFile(root / "real/file", "inside");
        WriteFile(root / "real/.~twinfold-0123456789ab.tmp", "ours, left over");
        test::SetMTime(root / "real/file", kTime);
        EXPECT_EQ(symlink("real", (root / "link").c_str()), 0);
        EXPECT_EQ(symlink((root / "real").c_str(), (root / "absolute").c_str()), 0);
        EXPECT_EQ(symlink("real/file", (root / "filelink").c_str()), 0);
        EXPECT_EQ(symlink("../real", (root / "real/up").c_str()), 0);
        LocalTree opened = OpenLocalTree(root.path());
        EXPECT_EQ(opened.error(), kErrorSuccess);
        tree = std::move(opened).value();
    }

    // What the tree holds through none of its links: nothing of it may have changed.
    void ExpectUntouched() const {
        EXPECT_EQ(ReadFile(root / "real/file"), "inside");
        struct stat st {};
        ASSERT_EQ(lstat((root / "real/file").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, kTime);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(test::ListingOrder(root / "real").size(), 3u);  // file, the leftover, up
        EXPECT_TRUE(Exists(root / "real/.~twinfold-0123456789ab.tmp"));
    }

    static bool Exists(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }

    static constexpr time_t kTime = 1600000000;
    TempDir root;
    std::unique_ptr<FileSystem> tree;
};

class Discard final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry&) override { ++entries; }
    int entries = 0;
};

// Every operation a run or a row command makes, each given a path that has to pass a link.
TEST_F(LinksInsideTheTree, NoOperationReachesThroughOne) {
    ASSERT_TRUE(tree);
    ASSERT_EQ(chmod((root / "real/file").c_str(), 0644), 0);
    const int32_t newTime = DosDateTimeFromUnix(kTime + 86400);
    struct Operation {
        const char* what;
        std::function<ErrorCode(const std::string& through)> run;
    };
    const std::vector<Operation> operations = {
        {"read", [&](const std::string& p) { return tree->OpenForReading(p + "/file").error(); }},
        {"list",
         [&](const std::string& p) {
             Discard sink;
             return tree->ListFolder(p, sink);
         }},
        {"list below",
         [&](const std::string& p) {
             Discard sink;
             return tree->ListFolder(p + "/up", sink);
         }},
        {"create beside",
         [&](const std::string& p) { return tree->CreateBeside(p + "/new").error(); }},
        {"make folders", [&](const std::string& p) { return tree->MakeFolders(p + "/made/deep"); }},
        {"delete", [&](const std::string& p) { return tree->DeleteFile(p + "/file"); }},
        {"set time", [&](const std::string& p) { return tree->SetFileTime(p + "/file", newTime); }},
        {"set attributes",
         [&](const std::string& p) { return tree->SetAttributes(p + "/file", kAttrReadOnly); }},
        {"rename out",
         [&](const std::string& p) { return tree->Rename(p + "/file", root / "moved"); }},
        {"rename in",
         [&](const std::string& p) { return tree->Rename(root / "real/file", p + "/moved"); }},
        {"second name",
         [&](const std::string& p) {
             return tree->LinkReplacing(root / "real/file", p + "/kept");
         }},
        {"clean up", [&](const std::string& p) { return tree->CleanUpFolder(p); }},
    };
    for (const char* link : {"link", "absolute", "real/up"}) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.what) + " through " + link);
            EXPECT_EQ(operation.run(root / link), kErrorCantAccessFile);
            ExpectUntouched();
        }
    }
    // What such a path names is something in the way, not a file, a folder or nothing.
    for (const char* path : {"link", "absolute", "filelink", "link/file", "real/up/file"}) {
        SCOPED_TRACE(path);
        const PathStatus status = tree->StatusOf(root / path);
        EXPECT_EQ(status.kind, PathKind::kOther);
        EXPECT_EQ(status.error, kErrorSuccess);
        EXPECT_EQ(tree->KindOf(root / path), PathKind::kOther);
    }
    // A link to a file is neither read nor replaced.
    EXPECT_EQ(tree->OpenForReading(root / "filelink").error(), kErrorCantAccessFile);
    {
        Opened<NewFile> out = tree->CreateBeside(root / "filelink");
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Write("new", 3), kErrorSuccess);
        EXPECT_EQ(out.value()->ReplaceTarget(), kErrorCantAccessFile);
    }
    EXPECT_EQ(tree->SetFileTime(root / "filelink", newTime), kErrorCantAccessFile);
    EXPECT_EQ(tree->SetAttributes(root / "filelink", kAttrReadOnly), kErrorCantAccessFile);
    ExpectUntouched();
    EXPECT_TRUE(Exists(root / "filelink"));
}

// The other side of each refusal: the same operations on the real names work.
TEST_F(LinksInsideTheTree, TheSameOperationsWorkOnTheRealNames) {
    ASSERT_TRUE(tree);
    const std::string real = root / "real";
    Discard sink;
    EXPECT_EQ(tree->ListFolder(real, sink), kErrorSuccess);
    EXPECT_EQ(sink.entries, 2);  // the link "up" is never listed
    Opened<FileReader> reader = tree->OpenForReading(real + "/file");
    ASSERT_EQ(reader.error(), kErrorSuccess);
    char buffer[16];
    EXPECT_EQ(reader.value()->Read(buffer, sizeof buffer).value(), 6u);
    EXPECT_EQ(tree->StatusOf(real + "/file").kind, PathKind::kFile);
    EXPECT_EQ(tree->StatusOf(real).kind, PathKind::kFolder);
    EXPECT_EQ(tree->MakeFolders(real + "/made/deep"), kErrorSuccess);
    EXPECT_EQ(tree->KindOf(real + "/made/deep"), PathKind::kFolder);
    {
        Opened<NewFile> out = tree->CreateBeside(real + "/made/deep/new");
        ASSERT_EQ(out.error(), kErrorSuccess);
        ASSERT_EQ(out.value()->Write("new", 3), kErrorSuccess);
        EXPECT_EQ(out.value()->CreateTarget(), kErrorSuccess);
    }
    EXPECT_EQ(ReadFile(real + "/made/deep/new"), "new");
    EXPECT_EQ(tree->SetFileTime(real + "/file", DosDateTimeFromUnix(kTime + 86400)), kErrorSuccess);
    EXPECT_EQ(tree->SetAttributes(real + "/file", kAttrReadOnly), kErrorSuccess);
    EXPECT_EQ(test::ModeOf(real + "/file") & 0222, 0u);
    EXPECT_EQ(tree->LinkReplacing(real + "/file", real + "/kept"), kErrorSuccess);
    EXPECT_EQ(ReadFile(real + "/kept"), "inside");
    EXPECT_EQ(tree->Rename(real + "/kept", real + "/made/kept"), kErrorSuccess);
    EXPECT_EQ(tree->DeleteFile(real + "/made/kept"), kErrorSuccess);
    EXPECT_EQ(tree->CleanUpFolder(real), kErrorSuccess);
    EXPECT_FALSE(Exists(real + "/.~twinfold-0123456789ab.tmp"));
}

}  // namespace
}  // namespace twinfold
