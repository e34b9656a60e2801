#include "network/SmbPath.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace twinfold {
namespace {

// The scheme matches in either case, but needs both slashes. Two forward slashes alone stay a
// local path, as does a single backslash.
TEST(SmbPath, TellsNetworkPathsFromLocalOnes) {
    const struct {
        const char* path;
        bool network;
    } cases[] = {
        {"\\\\server\\share", true}, {"\\\\server", true},  {"smb://server/share", true},
        {"SMB://Server/x", true},    {"smb:/x", false},     {"/home/user", false},
        {"\\single", false},         {"//server/x", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNetworkPath(c.path), c.network) << c.path;
    }
}

// Names are taken literally: the "%" of "a%20b" is itself encoded, giving "a%2520b". Doubled
// separators collapse, one at the end stays, and a bare server gains a slash.
TEST(SmbPath, BuildsUrlsWithEveryNameEncoded) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"\\\\srv\\share", "smb://srv/share"},
        {"\\\\srv\\share\\", "smb://srv/share/"},
        {"\\\\srv", "smb://srv/"},
        {"\\\\srv\\share\\dir\\file.txt", "smb://srv/share/dir/file.txt"},
        {"\\\\srv\\share\\\\dir", "smb://srv/share/dir"},
        {"\\\\srv\\share\\a b\\100%\\x?y#z;u@v:w",
         "smb://srv/share/a%20b/100%25/x%3Fy%23z%3Bu%40v%3Aw"},
        {"\\\\srv\\share\\\xC3\xA9t\xC3\xA9", "smb://srv/share/%C3%A9t%C3%A9"},
        {"smb://srv/share/dir", "smb://srv/share/dir"},
        {"SMB://srv/share\\dir\\", "smb://srv/share/dir/"},
        {"smb://srv/share/a%20b", "smb://srv/share/a%2520b"},
        {"smb://", "smb://"},
        {"smb://WORKGROUP", "smb://WORKGROUP/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmbUrlOf(c.path), c.url) << c.path;
    }
}

// Here a separator at the end adds no empty name.
TEST(SmbPath, SplitsServerFolderAndNames) {
    EXPECT_EQ(NetworkServerOf("\\\\srv\\share\\a"), "srv");
    EXPECT_EQ(NetworkServerOf("smb://srv/share"), "srv");
    EXPECT_EQ(NetworkServerOf("\\\\srv"), "srv");
    EXPECT_EQ(NetworkNamesOf("\\\\srv\\share\\a\\\\b\\"),
              (std::vector<std::string_view>{"share", "a", "b"}));
    EXPECT_EQ(NetworkNamesOf("smb://srv/share/a"), (std::vector<std::string_view>{"share", "a"}));
    EXPECT_TRUE(NetworkNamesOf("\\\\srv").empty());
}

}  // namespace
}  // namespace twinfold
