/*
 * Checks the store that keeps registry-like keys in an INI file, Twinfold/Twinfold.conf under a
 * configuration folder. A store opens a key by its path, either only if it exists or creating it,
 * and the key then reads, writes and deletes typed values. Since the file holds plain text, the
 * type is decided on reading: a value that does not fit the requested type is reported as absent.
 * Several cases compare the raw file as well, because its form is part of what must stay stable.
 */
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>

#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
using test::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string ConfFile(const TempDir& home) { return home / "Twinfold/Twinfold.conf"; }

TEST(SettingsStore, OpensAnExistingKeyOnlyAfterItWasCreated) {
    TempDir home;
    ConfigFileSettingsStore store(Q(home.path()));

    // This must come before the creating call: it shows that kExisting neither finds nor makes the
    // file.
    EXPECT_EQ(store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting), nullptr);
    EXPECT_NE(store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing), nullptr);
    // Creating a key leaves an empty file behind, and that is enough for kExisting to succeed from
    // then on.
    EXPECT_EQ(test::ReadFile(ConfFile(home)), "");
    // The path is accepted without a leading backslash as well.
    EXPECT_NE(store.OpenKey(u"Software\\Twinfold", KeyOpenMode::kExisting), nullptr);
}

TEST(SettingsStore, KeepsValuesWithTheirTypesAcrossOpenings) {
    TempDir home;
    {
        // The inner scope ends the key and the store before the file is read, so the values below
        // come through a second store.
        ConfigFileSettingsStore store(Q(home.path()));
        auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(key->WriteString(u"HomePage", QStringLiteral("https://example.org/a b")));
        EXPECT_TRUE(key->WriteInteger(u"len_up", -42));
        EXPECT_TRUE(key->WriteBoolean(u"CheckUpdate", true));
    }
    const std::string text = test::ReadFile(ConfFile(home));
    EXPECT_NE(text.find("len_up=-42\n"), std::string::npos) << text;
    // A boolean is stored as the integer 1, not as the word true, which lets integer and boolean
    // reads share one form.
    EXPECT_NE(text.find("CheckUpdate=1\n"), std::string::npos) << text;

    ConfigFileSettingsStore store(Q(home.path()));
    auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadString(u"HomePage"), QStringLiteral("https://example.org/a b"));
    EXPECT_EQ(key->ReadInteger(u"len_up"), -42);
    EXPECT_EQ(key->ReadBoolean(u"CheckUpdate"), true);
    EXPECT_EQ(key->ReadString(u"Version"), std::nullopt);
}

TEST(SettingsStore, DeletesValuesAndAcceptsDeletingAMissingOne) {
    TempDir home;
    ConfigFileSettingsStore store(Q(home.path()));
    auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteString(u"Version", QStringLiteral("1.0.9.0")));

    EXPECT_TRUE(key->DeleteValue(u"Version"));
    // Deleting a value that is no longer there succeeds, since the wanted state is already
    // reached.
    EXPECT_TRUE(key->DeleteValue(u"Version"));
    EXPECT_EQ(key->ReadString(u"Version"), std::nullopt);
    // The key is still open here, so the deletion must have reached the file by the time
    // DeleteValue returned.
    EXPECT_EQ(test::ReadFile(ConfFile(home)).find("Version"), std::string::npos);
}

TEST(SettingsStore, ReadsAValueOnlyAsTheTypeItIsStoredAs) {
    struct Case {
        const char* line;
        std::optional<QString> asString;
        std::optional<int32_t> asInteger;
    };
    // Each line is read both as text and as an integer. Plain text is a string even if it looks
    // like a number, while a list ("a, b") or a byte array is neither. "v=" gives a string that is
    // present but empty, which differs from an absent one. Digits beyond 32 bits must give no
    // integer instead of a wrapped one: 2147483648 is one past the largest.
    const Case cases[] = {
        {"v=12", QStringLiteral("12"), 12},
        {"v=-7", QStringLiteral("-7"), -7},
        {"v=2147483647", QStringLiteral("2147483647"), 2147483647},
        {"v=2147483648", QStringLiteral("2147483648"), std::nullopt},
        // The bounds of 32 bits, just inside and just outside them.
        {"v=2147483646", QStringLiteral("2147483646"), 2147483646},
        {"v=-2147483647", QStringLiteral("-2147483647"), -2147483647},
        {"v=-2147483648", QStringLiteral("-2147483648"), INT32_MIN},
        {"v=-2147483649", QStringLiteral("-2147483649"), std::nullopt},
        {"v=4294967295", QStringLiteral("4294967295"), std::nullopt},  // -1 if cut to 32 bits
        {"v=4294967296", QStringLiteral("4294967296"), std::nullopt},  // 0 if cut to 32 bits
        {"v=99999999999999999999", QStringLiteral("99999999999999999999"), std::nullopt},
        {"v=-0", QStringLiteral("-0"), 0},
        {"v=007", QStringLiteral("007"), 7},
        // Only a minus sign and decimal digits make an integer.
        {"v=+5", QStringLiteral("+5"), std::nullopt},
        {"v=-", QStringLiteral("-"), std::nullopt},
        {"v=--5", QStringLiteral("--5"), std::nullopt},
        {"v=0x10", QStringLiteral("0x10"), std::nullopt},
        {"v=1e3", QStringLiteral("1e3"), std::nullopt},
        {"v=12abc", QStringLiteral("12abc"), std::nullopt},
        {"v=\xd9\xa1", QString::fromUtf8("\xd9\xa1"), std::nullopt},          // Arabic-Indic one
        {"v=\xef\xbc\x91", QString::fromUtf8("\xef\xbc\x91"), std::nullopt},  // fullwidth one
        {"v=abc", QStringLiteral("abc"), std::nullopt},
        {"v=1.5", QStringLiteral("1.5"), std::nullopt},
        {"v=", QString(), std::nullopt},
        {"v=a, b", std::nullopt, std::nullopt},
        {"v=@ByteArray(12)", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir home;
        WriteFile(ConfFile(home), std::string("[General]\n") + c.line + "\n");
        ConfigFileSettingsStore store(Q(home.path()));
        auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
        ASSERT_NE(key, nullptr);
        const std::optional<QString> asString = key->ReadString(u"v");
        // Presence is compared first and ends the test on a mismatch, because the comparison below
        // dereferences both optionals.
        ASSERT_EQ(asString.has_value(), c.asString.has_value());
        if (asString) {
            EXPECT_EQ(*asString, *c.asString);
        }
        EXPECT_EQ(key->ReadInteger(u"v"), c.asInteger);
        // A value reads as a boolean exactly when it reads as an integer; "abc" is not taken as
        // false.
        EXPECT_EQ(key->ReadBoolean(u"v").has_value(), c.asInteger.has_value());
    }
}

TEST(SettingsStore, KeepsTheBoundsOfAnIntegerExactly) {
    TempDir home;
    // INT32_MIN has no positive counterpart in 32 bits, so a parser that reads the digits first
    // and negates afterwards would lose it. The neighbours catch limits that are off by one.
    const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    {
        ConfigFileSettingsStore store(Q(home.path()));
        auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        ASSERT_NE(key, nullptr);
        for (const int32_t value : values) {
            // The number serves as the value's name too, so all of them lie side by side in one
            // file.
            ASSERT_TRUE(key->WriteInteger(QString::number(value), value));
        }
    }
    ConfigFileSettingsStore store(Q(home.path()));
    auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
    ASSERT_NE(key, nullptr);
    for (const int32_t value : values) {
        EXPECT_EQ(key->ReadInteger(QString::number(value)), value) << value;
        EXPECT_EQ(key->ReadBoolean(QString::number(value)), value != 0) << value;
    }
}

TEST(SettingsStore, RefusesPathsThatNameNoKeyOfIt) {
    TempDir home;
    ConfigFileSettingsStore store(Q(home.path()));
    // Refused are a path with no name after Software, another root, "..", a slash in the name, a
    // deeper level and the empty path. The name becomes part of a file path, so ".." or a slash
    // could lead out of its folder. Opening with kCreateIfMissing rules out that a file not yet
    // made is the reason.
    for (const char16_t* path : {u"\\Software", u"\\Other\\Twinfold", u"\\Software\\..",
                                 u"\\Software\\a/b", u"\\Software\\Twinfold\\Sub", u""}) {
        SCOPED_TRACE(QString::fromUtf16(path).toStdString());
        EXPECT_EQ(store.OpenKey(path, KeyOpenMode::kCreateIfMissing), nullptr);
    }
}

TEST(SettingsStore, FailsToCreateAKeyWhereAFileBlocksItsFolder) {
    TempDir home;
    WriteFile(home / "Twinfold", "not a folder");
    ConfigFileSettingsStore store(Q(home.path()));
    EXPECT_EQ(store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing), nullptr);
    // A blocked folder gives the same null result in both modes, so callers need only one check.
    EXPECT_EQ(store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting), nullptr);
}

TEST(SettingsStore, FollowsXdgConfigHomeByDefault) {
    TempDir home;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.path().c_str(), 1), 0);
    ConfigFileSettingsStore store;
    auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteInteger(u"len_down", 6));
    // The exact text pins the [General] group and the plain decimal form. The key is still open,
    // so a write is on disk once WriteInteger returns.
    EXPECT_EQ(test::ReadFile(ConfFile(home)), "[General]\nlen_down=6\n");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace twinfold
