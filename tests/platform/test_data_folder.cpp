/*
 * Checks where the data, config and install folders are found, and how folders and files are made
 * on disk. The lookup tests set environment variables through ScopedEnv objects and compare the
 * resulting paths as text. The disk tests work in a TempDir of their own and expect 0 for success
 * or an errno value for failure.
 */
#include "platform/DataFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

TEST(DataFolder, FollowsTheOverrideThenXdgThenHome) {
    struct Case {
        const char* twinfoldHome;
        const char* xdgDataHome;
        const char* home;
        std::string expected;
    };
    // The override is used as it is, less a slash at the end, while the XDG and home folders get
    // "Twinfold" appended. An empty override counts as none. An XDG value that is empty or
    // relative is passed over, so "relative/data" ends at /home/ana/.local/share/Twinfold.
    const std::vector<Case> cases = {
        {"/srv/twinfold", "/x/data", "/home/ana", "/srv/twinfold"},
        {"/srv/twinfold/", nullptr, "/home/ana", "/srv/twinfold"},
        {nullptr, "/x/data", "/home/ana", "/x/data/Twinfold"},
        {"", "/x/data/", "/home/ana", "/x/data/Twinfold"},
        {nullptr, "relative/data", "/home/ana", "/home/ana/.local/share/Twinfold"},
        {nullptr, nullptr, "/home/ana", "/home/ana/.local/share/Twinfold"},
        {nullptr, "", "/home/ana/", "/home/ana/.local/share/Twinfold"},
    };
    for (const Case& c : cases) {
        ScopedEnv twinfoldHome("TWINFOLD_HOME", c.twinfoldHome);
        ScopedEnv xdgDataHome("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DataFolder(), c.expected);
    }
}

TEST(ConfigFolder, FollowsXdgThenHome) {
    ScopedEnv home("HOME", "/home/ana");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(ConfigFolder(), "/x/config/Twinfold");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(ConfigFolder(), "/home/ana/.config/Twinfold");
    }
}

TEST(InstallFolder, IsTheFolderOfTheRunningExecutable) {
    const std::string folder = InstallFolder();
    ASSERT_FALSE(folder.empty());
    // Ties the test to its own binary: renaming the test_platform executable makes this fail.
    EXPECT_TRUE(fs::is_regular_file(folder + "/test_platform")) << folder;
}

TEST(EnsureFolder, MakesMissingParentsAndAcceptsAFolderThatIsThere) {
    TempDir dir;
    const std::string deep = dir / "a/b/c";
    EXPECT_EQ(EnsureFolder(deep, 0700), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    // Checks a parent made on the way, not the last folder: the mode applies to it too. The mask
    // leaves out bits such as setgid, which a new folder can inherit.
    EXPECT_EQ(ModeOf(dir / "a") & 0777, 0700u);
    EXPECT_EQ(EnsureFolder(deep, 0700), 0);

    WriteFile(dir / "file", "x");
    // A file in the way gives the same error whether it is the target itself or a parent of it.
    EXPECT_EQ(EnsureFolder(dir / "file", 0700), ENOTDIR);
    EXPECT_EQ(EnsureFolder(dir / "file/below", 0700), ENOTDIR);
}

TEST(WriteFileAtomically, ReplacesTheFileWithExactlyTheGivenMode) {
    TempDir dir;
    const std::string path = dir / "list";
    // The longer old text would leave its tail behind if the new one were written over it without
    // truncating.
    WriteFile(path, "old content that is longer than the new one");
    ASSERT_EQ(WriteFileAtomically(path, "new", 0640, ExistingFile::kReplace), 0);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), 0640u);
}

TEST(WriteFileAtomically, KeepModeNeverTouchesAFileThatIsThere) {
    TempDir dir;
    const std::string path = dir / "key";
    WriteFile(path, "first");
    EXPECT_EQ(WriteFileAtomically(path, "second", 0600, ExistingFile::kKeep), EEXIST);
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(WriteFileAtomically(dir / "new", "made", 0600, ExistingFile::kKeep), 0);
    EXPECT_EQ(ReadFile(dir / "new"), "made");
}

TEST(WriteFileAtomically, FailureLeavesNoTemporaryFileBehind) {
    TempDir dir;
    test::MakeDirs(dir / "target-is-a-folder/inside");
    // A folder with something in it cannot be replaced by a file, which forces the failure. Which
    // error comes back is left open.
    EXPECT_NE(WriteFileAtomically(dir / "target-is-a-folder", "x", 0600, ExistingFile::kReplace),
              0);
    EXPECT_TRUE(fs::is_directory(dir / "target-is-a-folder/inside"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The folder must hold the target alone, since a leftover temporary file beside it would be
    // listed as a second name.
    EXPECT_EQ(names, std::vector<std::string>{"target-is-a-folder"});
}

}  // namespace
}  // namespace twinfold
