/*
 * Checks the functions that split, join and compare paths as plain text, and the test for reserved
 * names; no file is touched. The separator passed in decides the rules: with "/" a backslash is an
 * ordinary character of a name, with "\" both characters separate. Most tests run a table of cases
 * and print the paths when one fails.
 */
#include "platform/PathParts.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/WorkingNames.h"

namespace twinfold {
namespace {

// One path with both its halves, so that a single table holds FolderOf and NameOf to the same cut.
struct SplitCase {
    std::string_view path;
    char separator;
    std::string_view folder;  // FolderOf
    std::string_view name;    // NameOf
};

TEST(PathParts, FolderAndNameOfLocalAndNetworkPaths) {
    // The cut is at the last separator, which belongs to neither half. Only at the root does the
    // folder keep it: "/a.txt" gives "/" and "a.txt", as an empty folder would mean a bare name.
    const SplitCase cases[] = {
        {"/home/ana/a.txt", '/', "/home/ana", "a.txt"},
        {"/a.txt", '/', "/", "a.txt"},  // a name at the root keeps the root
        {"/", '/', "/", ""},
        {"/home/ana/", '/', "/home/ana", ""},  // a trailing separator ends an empty name
        {"a.txt", '/', "", "a.txt"},           // a bare name has no folder part
        {"", '/', "", ""},
        {"dir/a.txt", '/', "dir", "a.txt"},
        {"/home/a\\b.txt", '/', "/home", "a\\b.txt"},  // "\" is a character of a local name
        {"\\\\srv\\share\\dir\\a.txt", '\\', "\\\\srv\\share\\dir", "a.txt"},
        {"\\\\srv\\share\\dir/a.txt", '\\', "\\\\srv\\share\\dir", "a.txt"},  // "/" too
        {"smb://srv/share/a.txt", '\\', "smb://srv/share", "a.txt"},
        {"smb://srv/share\\a.txt", '\\', "smb://srv/share", "a.txt"},
        {"\\\\srv\\share\\", '\\', "\\\\srv\\share", ""},
        {"\\a.txt", '\\', "\\", "a.txt"},
        {"a.txt", '\\', "", "a.txt"},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(FolderOf(c.path, c.separator), c.folder) << c.path;
        EXPECT_EQ(NameOf(c.path, c.separator), c.name) << c.path;
    }
}

// Where FolderOf returns an empty text this returns ".", which can be opened as a folder.
TEST(PathParts, ALocalBareNameLiesInTheCurrentFolder) {
    EXPECT_EQ(LocalFolderOf("a.txt"), ".");
    EXPECT_EQ(LocalFolderOf(""), ".");
    EXPECT_EQ(LocalFolderOf("/a.txt"), "/");
    EXPECT_EQ(LocalFolderOf("dir/a.txt"), "dir");
    EXPECT_EQ(LocalFolderOf("/x/y/"), "/x/y");
}

TEST(PathParts, JoinPutsExactlyOneSeparatorBetween) {
    struct Case {
        std::string_view folder, below;
        char separator;
        std::string_view joined;
    };
    // Separators at the seam count together: "/home/" and "/a.txt" still give one. An empty side
    // adds none, so "/home" with nothing below stays "/home". One that is already there is kept as
    // it is, even a "/" in a network path.
    const Case cases[] = {
        {"/home", "a.txt", '/', "/home/a.txt"},
        {"/", "a.txt", '/', "/a.txt"},
        {"/home/", "a.txt", '/', "/home/a.txt"},
        {"/home/", "/a.txt", '/', "/home/a.txt"},
        {"/home", "/a.txt", '/', "/home/a.txt"},
        {"/home", "", '/', "/home"},
        {"", "a.txt", '/', "a.txt"},
        {".", "a.txt", '/', "./a.txt"},
        {"\\\\srv\\share", "a.txt", '\\', "\\\\srv\\share\\a.txt"},
        {"\\\\srv\\share\\", "a.txt", '\\', "\\\\srv\\share\\a.txt"},
        {"smb://srv/share/", "a.txt", '\\', "smb://srv/share/a.txt"},
        {"/home\\", "a.txt", '/', "/home\\/a.txt"},  // "\" ends no local folder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.folder, c.below, c.separator), c.joined)
            << c.folder << " + " << c.below;
    }
}

TEST(PathParts, RelativeToRootAndSameOrBelow) {
    struct Case {
        std::string_view path, root;
        char separator;
        std::string_view relative;
    };
    // The result keeps its leading separator. "/ab/c" begins with "/a", but the next character is
    // "b" and no separator, so it is not below.
    const Case cases[] = {
        {"/a/b/c", "/a", '/', "/b/c"},
        {"/a/b/c", "/", '/', "/a/b/c"},
        {"/a", "/a", '/', ""},     // the root itself
        {"/ab/c", "/a", '/', ""},  // a longer name is not below
        {"/a/", "/a", '/', "/"},   // a trailing separator
        {"b/c", "/", '/', ""},     // a relative path is not below "/"
        {"/a\\b", "/a", '/', ""},  // "\" separates nothing locally
        {"\\\\s\\h\\d\\f", "\\\\s\\h", '\\', "\\d\\f"},
        {"\\\\s\\h/d", "\\\\s\\h", '\\', "/d"},
        {"\\\\s\\hd", "\\\\s\\h", '\\', ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeToRoot(c.path, c.root, c.separator), c.relative)
            << c.path << " below " << c.root;
    }
    // An empty result above means either the root itself or a path outside it; IsSameOrBelow tells
    // the two apart.
    EXPECT_TRUE(IsSameOrBelow("/a", "/a"));
    EXPECT_TRUE(IsSameOrBelow("/a/b", "/a"));
    EXPECT_TRUE(IsSameOrBelow("/a/b", "/"));
    EXPECT_TRUE(IsSameOrBelow("/", "/"));
    EXPECT_FALSE(IsSameOrBelow("/ab", "/a"));
    EXPECT_FALSE(IsSameOrBelow("/", "/a"));
    EXPECT_FALSE(IsSameOrBelow("a", "/"));
}

TEST(WorkingNames, OnlyTheExactReservedNamesAreReserved) {
    EXPECT_TRUE(IsReservedName("__FileSync__"));
    EXPECT_TRUE(IsReservedName("__Save__"));
    // Near misses in case, a trailing space, fewer underscores and the empty name: the comparison
    // is exact, so such folders stay ordinary ones.
    for (const std::string_view name :
         {"__save__", "__SAVE__", "__Save__ ", "_Save_", "", "Save"}) {
        EXPECT_FALSE(IsReservedName(name)) << name;
    }
}

}  // namespace
}  // namespace twinfold
