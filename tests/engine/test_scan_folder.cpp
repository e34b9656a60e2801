/*
 * Creates real files in a temporary folder, scans them with ScanFolder or ScanFolderSource and
 * compares the FileNode tree with what was put on the disk. The caller supplies the root node;
 * ScanFolder fills it and returns the number of files found at any depth, while a folder that
 * could not be read is told by ListError. Whole trees are compared through Flatten, whose sorted
 * map hides the listing order, so order has a test of its own. The last test needs no disk and
 * checks only how the counts are worded.
 */
#include "engine/Scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FileFilter.h"
#include "engine/ResultTree.h"
#include "jobs/FolderSource.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// Every node of a tree as "relative/path" -> "F" or "D<count>", for whole-tree comparisons.
std::map<std::string, std::string> Flatten(const FileNode& root) {
    std::map<std::string, std::string> out;
    // A lambda held by auto could not call itself, hence the std::function captured by reference.
    // The root gets an empty prefix and no entry of its own.
    std::function<void(const FileNode&, const std::string&)> walk = [&](const FileNode& node,
                                                                        const std::string& prefix) {
        for (const auto& child : node.Children) {
            const std::string path = prefix + child->FileName;
            // The number covers files at any depth and no folders: "sub" with b.txt and a folder
            // of two more files becomes "D3", and an empty folder "D0".
            out[path] = child->IsFolder == 1 ? "D" + std::to_string(child->FileCount) : "F";
            walk(*child, path + "/");
        }
    };
    walk(root, "");
    return out;
}

TEST(ScanFolder, EmptyFolderGivesEmptyRoot) {
    TempDir dir;
    FileNode root;
    EXPECT_EQ(ScanFolder(dir.path(), root, nullptr), 0);
    EXPECT_EQ(root.FileCount, 0);
    EXPECT_EQ(root.ChildCount, 0);
}

TEST(ScanFolder, BuildsNodesWithCountsAndPaths) {
    TempDir dir;
    test::WriteFile(dir / "a.txt", "abc");
    test::WriteFile(dir / "sub/b.txt", "");
    test::WriteFile(dir / "sub/deeper/c.txt", "");
    test::WriteFile(dir / "sub/deeper/d.txt", "");
    test::MakeDirs(dir / "empty");
    test::MakeDirs(dir / ".hiddenfolder/inner");
    test::WriteFile(dir / ".hiddenfolder/inner/e", "");
    // This has to follow the write, which would set the time anew.
    test::SetMTime(dir / "a.txt", 1600000000);

    FileNode root;
    EXPECT_EQ(ScanFolder(dir.path(), root, nullptr), 5);
    EXPECT_EQ(root.FileCount, 5);
    EXPECT_EQ(Flatten(root), (std::map<std::string, std::string>{
                                 {"a.txt", "F"},
                                 {"sub", "D3"},
                                 {"sub/b.txt", "F"},
                                 {"sub/deeper", "D2"},
                                 {"sub/deeper/c.txt", "F"},
                                 {"sub/deeper/d.txt", "F"},
                                 {"empty", "D0"},
                                 {".hiddenfolder", "D1"},
                                 {".hiddenfolder/inner", "D1"},
                                 {".hiddenfolder/inner/e", "F"},
                             }));
    for (const auto& child : root.Children) {
        EXPECT_EQ(child->FullPath(), dir.path() + "/" + child->FileName);
        // ChildCount speaks of direct entries only, folders included, unlike FileCount, which sums
        // up files over the whole subtree.
        EXPECT_EQ(child->ChildCount, static_cast<int32_t>(child->Children.size()));
        if (child->FileName == "a.txt") {
            EXPECT_EQ(child->FileSize, 3);
            EXPECT_EQ(child->FileTime, DosDateTimeFromUnix(1600000000));
            EXPECT_EQ(child->Attributes, kAttrArchive);
            // A scan knows one side only and leaves these comparison fields at -1.
            EXPECT_EQ(child->State, -1);
            EXPECT_EQ(child->LeftTime, -1);
        }
        // Nothing but the leading dot makes this folder hidden, and being hidden does not keep it
        // or its contents out of the tree.
        if (child->FileName == ".hiddenfolder") {
            EXPECT_EQ(child->Attributes, kAttrDirectory | kAttrHidden);
        }
    }
}

TEST(ScanFolder, GivesEveryNodeItsPathAtEveryDepth) {
    TempDir dir;
    test::WriteFile(dir / "top.txt", "");
    test::WriteFile(dir / "a b/c d/deep file.txt", "");
    test::WriteFile(dir / "a b/c d/other", "");
    test::MakeDirs(dir / "a b/c d/empty");

    FileNode root;
    // The slash at the end must not show up doubled in the paths expected below.
    ScanFolder(dir.path() + "/", root, nullptr);
    // The root is not an entry of any listed folder, so it has no full path, even after a scan.
    EXPECT_EQ(root.FullPath(), "");
    std::map<std::string, std::string> paths;
    std::function<void(const FileNode&, const std::string&)> walk = [&](const FileNode& node,
                                                                        const std::string& at) {
        for (const auto& child : node.Children) {
            // The key is put together from the names on the way down, independently of FullPath,
            // so a node hung below the wrong parent would show as a mismatch.
            paths[at + child->FileName] = child->FullPath();
            // The entries of one folder share its path; no node keeps a path of its own.
            EXPECT_TRUE(child->ListedIn().SharesTextWith(node.Children.front()->ListedIn()));
            walk(*child, at + child->FileName + "/");
        }
    };
    walk(root, "");
    EXPECT_EQ(paths, (std::map<std::string, std::string>{
                         {"top.txt", dir / "top.txt"},
                         {"a b", dir / "a b"},
                         {"a b/c d", dir / "a b/c d"},
                         {"a b/c d/deep file.txt", dir / "a b/c d/deep file.txt"},
                         {"a b/c d/other", dir / "a b/c d/other"},
                         {"a b/c d/empty", dir / "a b/c d/empty"},
                     }));
}

TEST(ScanFolder, SkipsReservedNamesAtEveryDepthWithExactCase) {
    TempDir dir;
    test::WriteFile(dir / "__Save__/old.txt", "");
    test::WriteFile(dir / "__FileSync__/state", "");
    test::WriteFile(dir / "sub/__Save__/x/old.txt", "");
    // A reserved name is left out for a file just as for a folder.
    test::WriteFile(dir / "sub/__FileSync__", "a file with the reserved name");
    // This folder stands beside sub/__Save__, so the test needs a file system that tells letter
    // case apart.
    test::WriteFile(dir / "sub/__save__/kept.txt", "");
    test::WriteFile(dir / "__SAVE__/kept.txt", "");
    test::WriteFile(dir / "__filesync__", "");

    FileNode root;
    // Skipped entries are missing from the counts as well: three files lie below "sub", yet it is
    // expected as "D1".
    EXPECT_EQ(ScanFolder(dir.path(), root, nullptr), 3);
    EXPECT_EQ(Flatten(root), (std::map<std::string, std::string>{
                                 {"sub", "D1"},
                                 {"sub/__save__", "D1"},
                                 {"sub/__save__/kept.txt", "F"},
                                 {"__SAVE__", "D1"},
                                 {"__SAVE__/kept.txt", "F"},
                                 {"__filesync__", "F"},
                             }));
}

TEST(ScanFolder, KeepsTheListingOrder) {
    TempDir dir;
    for (int i = 0; i < 150; ++i) {
        // 37 and 150 have no common factor, so the 150 names are all different and are created out
        // of numeric order: n0, n37, n74, n111, n148, n35 and so on.
        const std::string name = "n" + std::to_string(i * 37 % 150);
        // Every third entry is a folder, so a scan that put folders before files would most likely
        // be noticed.
        if (i % 3 == 0) {
            test::MakeDirs(dir / name);
        } else {
            test::WriteFile(dir / name, "");
        }
    }
    FileNode root;
    ScanFolder(dir.path(), root, nullptr);
    std::vector<std::string> scanned;
    for (const auto& child : root.Children) scanned.push_back(child->FileName);
    // The file system decides the order, so the expected one is read from the same unchanged
    // folder instead of being written down here.
    EXPECT_EQ(scanned, test::ListingOrder(dir.path()));
}

TEST(ScanFolder, SamePathFormsGiveTheSameTree) {
    TempDir dir;
    test::WriteFile(dir / "x/y.txt", "");
    test::WriteFile(dir / "z.txt", "");
    FileNode plain, trailing, blanks;
    ScanFolder(dir.path(), plain, nullptr);
    ScanFolder(dir.path() + "/", trailing, nullptr);
    ScanFolder("  \t" + dir.path() + "/ \n", blanks, nullptr);
    EXPECT_EQ(Flatten(plain), Flatten(trailing));
    EXPECT_EQ(Flatten(plain), Flatten(blanks));
    // Flatten shows names relative to the root and would not reveal blanks left in the root's
    // path, so the full paths are checked too.
    for (const auto& child : blanks.Children) {
        EXPECT_EQ(child->FullPath(), dir.path() + "/" + child->FileName);
    }
}

TEST(ScanFolder, NamesBelowTheRootAreUsedByteForByte) {
    // Only the root a user typed is trimmed: "dir " is read as "dir ", not as "dir".
    TempDir dir;
    // With "dir " and "dir" side by side, trimming a name on the way down would read "dir" twice
    // and lose in-blank.txt, without any error.
    test::WriteFile(dir / "dir /in-blank.txt", "");
    test::WriteFile(dir / "dir /deeper /x.txt", "");
    test::WriteFile(dir / "dir/in-plain.txt", "");
    test::WriteFile(dir / " lead/y.txt", "");
    FileNode root;
    EXPECT_EQ(ScanFolder("  " + dir.path() + " ", root, nullptr), 4);
    EXPECT_EQ(Flatten(root), (std::map<std::string, std::string>{
                                 {"dir ", "D2"},
                                 {"dir /in-blank.txt", "F"},
                                 {"dir /deeper ", "D1"},
                                 {"dir /deeper /x.txt", "F"},
                                 {"dir", "D1"},
                                 {"dir/in-plain.txt", "F"},
                                 {" lead", "D1"},
                                 {" lead/y.txt", "F"},
                             }));
    // "deeper " and " lead" have no trimmed twin, so trimming them would open a folder that does
    // not exist; that shows up here as a ListError.
    std::function<void(const FileNode&)> noErrors = [&](const FileNode& node) {
        EXPECT_EQ(node.ListError, kErrorSuccess) << node.FullPath();
        for (const auto& child : node.Children) noErrors(*child);
    };
    noErrors(root);
}

TEST(ScanFolder, DoesNotFollowSymbolicLinks) {
    TempDir dir;
    test::WriteFile(dir / "sub/file", "");
    // The link leads from "sub" back to the scanned folder, so a scan that followed it would go
    // round in circles.
    ASSERT_EQ(symlink("..", (dir / "sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("file", (dir / "sub/alias").c_str()), 0);
    FileNode root;
    // Links are left out altogether: the alias of a regular file is neither a node nor counted.
    EXPECT_EQ(ScanFolder(dir.path(), root, nullptr), 1);
    EXPECT_EQ(Flatten(root),
              (std::map<std::string, std::string>{{"sub", "D1"}, {"sub/file", "F"}}));
}

TEST(ScanFolder, MissingFolderScansEmpty) {
    TempDir dir;
    test::WriteFile(dir / "file", "");
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        FileNode root;
        // An empty folder returns 0 as well, so the return value cannot tell the two apart; only
        // ListError does.
        EXPECT_EQ(ScanFolder(path, root, nullptr), 0);
        EXPECT_EQ(root.ChildCount, 0);
        EXPECT_NE(root.ListError, kErrorSuccess) << "the failure is kept: " << path;
    }
}

// Makes a chain of nested folders, each 200 characters long, below base, relative to an
// open handle so that the chain can reach past the longest path the system opens. Puts a
// file into the deepest folder.
void MakeDeepChain(const std::string& base, int depth) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    // A failing ASSERT returns from this helper alone, which must therefore be void; the calling
    // test carries on.
    ASSERT_GE(fd, 0);
    const std::string name(200, 'd');
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        // The parent is no longer needed once the child is open, so the number of open handles
        // does not grow with the depth. Closing it before the check also covers a failed openat.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
    close(fd);
}

TEST(ScanFolder, AFolderThatCannotBeListedGivesAnEmptySubtreeAndItsReason) {
    // Root ignores permissions, so the unlistable folder is one whose path is too long to
    // open: the chain's deepest folders cannot be listed, while everything else is.
    TempDir dir;
    test::WriteFile(dir / "before.txt", "");
    test::MakeDirs(dir / "chain");
    MakeDeepChain(dir / "chain", 24);  // 24 * 201 characters: beyond the 4096 limit
    test::WriteFile(dir / "after/z.txt", "");

    FileNode root;
    // The two are before.txt and after/z.txt. The file at the end of the chain is out of reach,
    // and the failure must not cost the chain's siblings.
    EXPECT_EQ(ScanFolder(dir.path(), root, nullptr), 2);
    const FileNode* node = nullptr;
    for (const auto& child : root.Children) {
        if (child->FileName == "chain") node = child.get();
    }
    ASSERT_NE(node, nullptr);
    int depth = 0;
    // Each folder of the chain that could be listed has exactly one child, so the walk stops at
    // the first one without any: the folder that could not be opened.
    while (node->ChildCount == 1) {
        EXPECT_EQ(node->ListError, kErrorSuccess);
        node = node->Children[0].get();
        EXPECT_EQ(node->IsFolder, 1);
        EXPECT_EQ(node->FileCount, 0);
        ++depth;
    }
    // 4096 / 201 is a little over 20 levels, less what the temporary folder's own path takes up.
    // That length varies, so the bounds are wide.
    EXPECT_GT(depth, 10);
    EXPECT_LT(depth, 24);  // the folders past the limit are listed but stay empty
    // A level adds a slash and 200 characters, so this leaves one level of slack below the limit:
    // 3895 characters.
    EXPECT_GE(node->FullPath().size(), 4096u - 201u);
    EXPECT_EQ(node->ListError, kErrorFilenameTooLong) << "the folder says why it is empty";
}

TEST(ScanFolder, AppliesTheFilterToFilesOnly) {
    TempDir dir;
    test::WriteFile(dir / "keep.doc", "");
    test::WriteFile(dir / "drop.txt", "");
    test::WriteFile(dir / ".hidden.doc", "");
    test::WriteFile(dir / "folder.txt/inner.doc", "");
    test::MakeDirs(dir / ".hiddenfolder");
    Job job;
    job.IncludeFilterr = {"doc"};
    job.ExcludeHiddenFile = 1;
    FileFilter filter(job);

    FileNode root;
    // .hidden.doc has the wanted extension but falls to the hidden-file rule. folder.txt stays and
    // is entered although its name would fail the include list, and .hiddenfolder stays although
    // it is hidden.
    EXPECT_EQ(ScanFolder(dir.path(), root, &filter), 2);
    EXPECT_EQ(Flatten(root), (std::map<std::string, std::string>{
                                 {"keep.doc", "F"},
                                 {"folder.txt", "D1"},
                                 {"folder.txt/inner.doc", "F"},
                                 {".hiddenfolder", "D0"},
                             }));
}

TEST(ScanFolder, KeepsSizesAbove4GiB) {
    TempDir dir;
    // Cut to 32 bits this size would read as 12345, so a narrow field anywhere on the way is
    // noticed. The 1 must be 64 bits wide before the shift, as shifting a 32-bit int by 32 is
    // undefined.
    const int64_t size = (int64_t{1} << 32) + 12345;
    // A sparse file has the full size without taking up 4 GiB of disk.
    test::MakeSparseFile(dir / "huge.bin", size);
    FileNode root;
    ASSERT_EQ(ScanFolder(dir.path(), root, nullptr), 1);
    EXPECT_EQ(root.Children[0]->FileSize, size);
}

TEST(ScanFolderSource, ScansTheSidesFolderIntoTheRoot) {
    TempDir dir;
    test::WriteFile(dir / "a/b", "");
    test::WriteFile(dir / "c", "");
    FolderSource source;
    source.DeviceType = FolderSource::kLocal;
    source.FolerAllName = dir.path();
    FileNode root;
    ScanFolderSource(source, root, nullptr);
    EXPECT_EQ(root.FileCount, 2);
    EXPECT_EQ(root.ChildCount, 2);
    EXPECT_EQ(root.ListError, kErrorSuccess);

    source.FolerAllName = dir / "gone";
    // A fresh node keeps the children of the first scan from mixing with this result.
    FileNode missing;
    ScanFolderSource(source, missing, nullptr);
    EXPECT_EQ(missing.ChildCount, 0);
    EXPECT_NE(missing.ListError, kErrorSuccess);
}

TEST(ScanFolderSource, CountsTheFoldersAndFilesItKeepsAsItFindsThem) {
    TempDir dir;
    test::WriteFile(dir / "a/b/one", "");
    test::WriteFile(dir / "a/two", "");
    test::WriteFile(dir / "three", "");
    test::MakeDirs(dir / "empty");
    test::WriteFile(dir / "__Save__/old.txt", "");  // left out of the scan, so not counted
    FolderSource source;
    source.DeviceType = FolderSource::kLocal;
    source.FolerAllName = dir.path();
    ScanCounts counts;
    FileNode root;
    // The counts are an optional last argument, kept apart from the tree; they are read here after
    // the scan has returned, so they are final.
    ScanFolderSource(source, root, nullptr, &counts);
    EXPECT_EQ(counts.folders.load(), 3);  // a, a/b, empty
    EXPECT_EQ(counts.files.load(), 3);
    EXPECT_EQ(counts.files.load(), root.FileCount);
}

TEST(ScanFiguresText, GroupsThousandsAndNamesEachSide) {
    struct Case {
        // The four numbers are left folders, left files, right folders and right files, as the
        // second case shows.
        ScanFigures figures;
        const char* text;
    };
    // Only 1 takes the singular, 0 does not. Digits are grouped in threes from the right, so 999
    // stays whole and 1000 is the first to be split. The two escaped bytes are the middle dot in
    // UTF-8.
    const Case cases[] = {
        {{0, 0, 0, 0}, "Left: 0 folders, 0 files \xC2\xB7 Right: 0 folders, 0 files"},
        {{1, 1, 12, 999}, "Left: 1 folder, 1 file \xC2\xB7 Right: 12 folders, 999 files"},
        {{1234, 56789, 1000, 1234567},
         "Left: 1 234 folders, 56 789 files \xC2\xB7 Right: 1 000 folders, 1 234 567 files"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanFiguresText(c.figures), c.text);
}

}  // namespace
}  // namespace twinfold
