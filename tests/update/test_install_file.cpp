// Names the updater accepts and the backup names it gives.

#include <gtest/gtest.h>

#include <string>

#include "update/InstallFile.h"

namespace twinfold::update {
namespace {

TEST(InstallFile, SafeNamesStayInsideTheirFolder) {
    struct Case {
        std::string name;
        bool safe;
    };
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

TEST(InstallFile, BackupNames) {
    EXPECT_EQ(BackupNameOf("Twinfold"), "Twinfold.BAK");
    EXPECT_EQ(BackupNameOf("Twinfold.exe"), "Twinfold.BAK");
    EXPECT_EQ(BackupNameOf("help.chm"), "help.BAK");
    EXPECT_EQ(BackupNameOf("lib.so.6"), "lib.so.BAK");
    EXPECT_EQ(BackupNameOf(".profile"), ".profile.BAK");
}

}  // namespace
}  // namespace twinfold::update
