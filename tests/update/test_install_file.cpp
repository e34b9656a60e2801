// Names the updater accepts and the backup names it gives.

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "update/InstallFile.h"

namespace twinfold::update {
namespace {

// Fixed lists of names go through the functions that judge and build names, which need no file on
// disk for it, and the folder probe runs against a real temporary folder. Refused names sit beside
// accepted ones that differ by a character or two, so a check that grows too loose or too strict
// fails here.
TEST(InstallFile, SafeNamesStayInsideTheirFolder) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Dots matter only as a whole path component: "a..b" and "..hidden" pass, while "doc/.." is
    // refused even though it resolves inside the folder. The explicit length 3 keeps the NUL in
    // the last name; a plain literal would stop at "a", an ordinary safe name.
    const Case cases[] = {
        {"Twinfold", true},
        {"doc/help.txt", true},
        {"a..b", true},
        {"..hidden", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"doc/../../x", false},
        {"doc/..", false},
        {".", false},
        {"./x", false},
        {"doc//x", false},
        {"doc/", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafeLocalName(c.name), c.safe) << c.name;
}

TEST(InstallFile, WorkingNamesAreExactlyOurs) {
    EXPECT_TRUE(IsWorkingNameOf(".Twinfold.update-0123456789ab", "Twinfold"));
    // Thirteen digits instead of twelve; the next line has the right length but uppercase hex.
    EXPECT_FALSE(IsWorkingNameOf(".Twinfold.update-0123456789abc", "Twinfold"));
    EXPECT_FALSE(IsWorkingNameOf(".Twinfold.update-0123456789AB", "Twinfold"));
    EXPECT_FALSE(IsWorkingNameOf(".Twinfold.update-mine", "Twinfold"));
    EXPECT_FALSE(IsWorkingNameOf(".Update.update-0123456789ab", "Twinfold"));
    EXPECT_FALSE(IsWorkingNameOf("Twinfold.update-0123456789ab", "Twinfold"));
}

TEST(InstallFile, ProbeNamesAreExactlyOurs) {
    EXPECT_TRUE(IsProbeName(".update-probe-0123456789ab"));
    EXPECT_FALSE(IsProbeName(".update-probe-0123456789abc"));
    EXPECT_FALSE(IsProbeName(".update-probe-0123456789AB"));
    EXPECT_FALSE(IsProbeName(".update-probe-mine"));
    EXPECT_FALSE(IsProbeName("update-probe-0123456789ab"));
}

// The probe answers for the folder and leaves nothing in it, not even a name a killed run
// could leave behind.
TEST(InstallFile, ProbeOfAFolderLeavesItAsItWas) {
    test::TempDir dir;
    // Doubles as the ENOTDIR case and as the single entry that must remain afterwards.
    test::WriteFile(dir / "file", "x");
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {dir.path(), 0},
        {dir / "missing", ENOENT},
        {dir / "file", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ProbeWritableFolder(c.path), c.error);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(InstallFile, BackupNames) {
    EXPECT_EQ(BackupNameOf("Twinfold"), "Twinfold.BAK");
    EXPECT_EQ(BackupNameOf("Twinfold.exe"), "Twinfold.BAK");
    EXPECT_EQ(BackupNameOf("help.chm"), "help.BAK");
    // Only the last extension is replaced, and the leading dot of ".profile" does not start one.
    EXPECT_EQ(BackupNameOf("lib.so.6"), "lib.so.BAK");
    EXPECT_EQ(BackupNameOf(".profile"), ".profile.BAK");
}

}  // namespace
}  // namespace twinfold::update
