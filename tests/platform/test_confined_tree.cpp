#include "platform/ConfinedTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// The two ways below a root: openat2 where the kernel has it, and the walk that stands in
// for it on older kernels (or under a filter that refuses openat2). Both must give the same
// answer, or a job's tree is only safe on some machines.
using Opener = int (*)(int, const std::string&, int, mode_t);

struct Way {
    const char* name;
    Opener open;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class ConfinedTreeTest : public ::testing::TestWithParam<Way> {
  protected:
    void SetUp() override {
        test::WriteFile(m_tree / "root/a/file.txt", "inside");
        test::WriteFile(m_tree / "outside/secret.txt", "outside");
        // A link that points inside the job's own tree is still a link: never entered.
        ASSERT_EQ(symlink("a", (m_tree / "root/inner").c_str()), 0);
        ASSERT_EQ(symlink("file.txt", (m_tree / "root/a/same.txt").c_str()), 0);
        ASSERT_EQ(symlink("../outside", (m_tree / "root/out").c_str()), 0);
        m_root = UniqueFd(open((m_tree / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(m_root.valid());
    }

    // The descriptor's result as -errno, 0 for an open that worked.
    int Open(const std::string& relative) const {
        const int fd = GetParam().open(m_root.get(), relative, O_RDONLY | O_NONBLOCK, 0);
        if (fd >= 0) close(fd);
        return fd >= 0 ? 0 : fd;
    }

    TempDir m_tree;
    UniqueFd m_root;
};

TEST_P(ConfinedTreeTest, OpensEntriesBelowTheRootAndNothingThroughALink) {
    const struct {
        const char* relative;
        int expected;  // 0 or -errno
    } cases[] = {
        {"a/file.txt", 0},
        {"a", 0},
        {"./a/file.txt", 0},
        {"inner/file.txt", -ELOOP},  // a link to a folder of the same tree, on the way
        {"a/same.txt", -ELOOP},      // a link to a file of the same tree, at the end
        {"out/secret.txt", -ELOOP},  // a link leading out of the tree
        {"../outside/secret.txt", -EXDEV},
        {"a/missing.txt", -ENOENT},
        {"missing/file.txt", -ENOENT},
        {"a/file.txt/more", -ENOTDIR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.relative), c.expected) << GetParam().name << ": " << c.relative;
    }
}

TEST_P(ConfinedTreeTest, CreatesOnlyBelowTheRoot) {
    const int fd = GetParam().open(m_root.get(), "a/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(test::ReadFile(m_tree / "root/a/new.txt"), "");
    EXPECT_EQ(GetParam().open(m_root.get(), "out/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600),
              -ELOOP);
    EXPECT_NE(access((m_tree / "outside/new.txt").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ConfinedTreeTest,
                         ::testing::Values(Way{"Openat2", &OpenBeneath},
                                           Way{"Walk", &OpenBeneathByWalk}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ConfinedTree, MakesFoldersBelowTheRootButNeverThroughALinkOrAFile) {
    TempDir tree;
    test::WriteFile(tree / "root/file.txt", "a file");
    test::MakeDirs(tree / "root/a");
    test::MakeDirs(tree / "outside");
    ASSERT_EQ(symlink("a", (tree / "root/inner").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (tree / "root/out").c_str()), 0);
    const UniqueFd root(open((tree / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());

    EXPECT_EQ(MakeFoldersBeneath(root.get(), "x/y/z"), kErrorSuccess);
    struct stat st {};
    EXPECT_EQ(stat((tree / "root/x/y/z").c_str(), &st), 0);
    EXPECT_EQ(MakeFoldersBeneath(root.get(), "a"), kErrorSuccess);  // already there
    EXPECT_EQ(MakeFoldersBeneath(root.get(), "inner/new"), kErrorCantAccessFile);
    EXPECT_EQ(MakeFoldersBeneath(root.get(), "out/new"), kErrorCantAccessFile);
    EXPECT_EQ(MakeFoldersBeneath(root.get(), "../outside/new"), kErrorCantAccessFile);
    EXPECT_EQ(MakeFoldersBeneath(root.get(), "file.txt/new"), kErrorDirectory);
    EXPECT_NE(stat((tree / "root/a/new").c_str(), &st), 0);
    EXPECT_NE(stat((tree / "outside/new").c_str(), &st), 0);
}

TEST(ConfinedTree, RelativePartOfAPathBelowTheRoot) {
    const struct {
        const char* path;
        const char* root;
        bool below;
        const char* relative;
    } cases[] = {
        {"/r", "/r", true, ""},
        {"/r/a/b", "/r", true, "a/b"},
        {"/r//a///b/", "/r", true, "a/b"},  // separators twice or at the end name nothing
        {"/ra/b", "/r", false, ""},         // a sibling that starts with the root's name
        {"/other", "/r", false, ""},
        {"/a/b", "/", true, "a/b"},
    };
    for (const auto& c : cases) {
        std::string relative = "stale";
        EXPECT_EQ(ConfinedRelativePart(c.path, c.root, relative), c.below) << c.path;
        if (c.below) {
            EXPECT_EQ(relative, c.relative) << c.path;
        }
    }
}

}  // namespace
}  // namespace twinfold
