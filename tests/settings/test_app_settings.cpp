/*
 * Checks how the settings record is loaded, how date and time text is parsed, which file names are
 * accepted and how the login name is found. The ReadSettings cases put a Twinfold.conf into a
 * temporary folder, load it through a ConfigFileSettingsStore and then compare both the record and
 * the file, because loading also writes defaults back. The first case calls ReadSettings without
 * arguments, which follows XDG_CONFIG_HOME and fills the global RegistryInfo. The file is read
 * back through a separate QSettings, so a mistake in the store cannot hide itself.
 */
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>

#include "settings/SettingsStore.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
using test::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string ConfFile(const TempDir& home) { return home / "Twinfold/Twinfold.conf"; }

TEST(ReadSettings, WritesTheDefaultsIntoAnEmptyConfigurationButNoVersion) {
    TempDir home;
    // The call without arguments finds its folder through the environment, so the variable must be
    // set first. Stopping here on failure keeps the test out of the real configuration.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.path().c_str(), 1), 0);
    ReadSettings();
    unsetenv("XDG_CONFIG_HOME");

    EXPECT_FALSE(RegistryInfo.CheckUpdate);
    EXPECT_EQ(RegistryInfo.HelpURL, QString::fromUtf16(kVendorHelpPage));
    // Comparing with the constant alone would pass for whatever text it held; this pins part of
    // the text itself.
    EXPECT_TRUE(RegistryInfo.HelpURL.contains(u"/help/"));
    EXPECT_EQ(RegistryInfo.HomePage, QString::fromUtf16(kVendorHomePage));
    EXPECT_EQ(RegistryInfo.len_up, 1);
    EXPECT_EQ(RegistryInfo.len_down, 6);
    EXPECT_EQ(RegistryInfo.Version, QStringLiteral("1.0.8.0"));

    // Read back independently: the values are in the file, integers as integers.
    const QSettings file(Q(ConfFile(home)), QSettings::IniFormat);
    EXPECT_EQ(file.value("CheckUpdate").toString(), QStringLiteral("0"));
    EXPECT_EQ(file.value("len_up").toString(), QStringLiteral("1"));
    EXPECT_EQ(file.value("len_down").toString(), QStringLiteral("6"));
    EXPECT_EQ(file.value("HelpURL").toString(), QString::fromUtf16(kVendorHelpPage));
    EXPECT_EQ(file.value("HomePage").toString(), QString::fromUtf16(kVendorHomePage));
    // The version is set in the record but not written out, so a file without Version is a normal
    // state after loading.
    EXPECT_FALSE(file.contains("Version"));
}

TEST(ReadSettings, CountsAnyNonzeroCheckUpdateAsOn) {
    // 7 and -1 tell "not zero" apart from "equal to 1" and from "greater than zero".
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"7", true}, {"-1", true}, {"0", false}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        TempDir home;
        const std::string content = std::string("[General]\nCheckUpdate=") + stored + "\n";
        WriteFile(ConfFile(home), content);
        ConfigFileSettingsStore store(Q(home.path()));
        StoredSettings info;
        ReadSettings(store, info);
        EXPECT_EQ(info.CheckUpdate, expected);
        // A value that is there is read, never rewritten.
        const QSettings file(Q(ConfFile(home)), QSettings::IniFormat);
        EXPECT_EQ(file.value("CheckUpdate").toString(), QString::fromLatin1(stored));
    }
}

TEST(ReadSettings, KeepsStoredValuesOfTheRightType) {
    TempDir home;
    WriteFile(ConfFile(home),
              "[General]\nHelpURL=https://help.example/\nHomePage=12\nlen_up=5\nlen_down=-3\n"
              "Version=2.0.0.0\n");
    ConfigFileSettingsStore store(Q(home.path()));
    StoredSettings info;
    ReadSettings(store, info);
    EXPECT_EQ(info.HelpURL, QStringLiteral("https://help.example/"));
    // The file carries no types: 12 is accepted as text here although it would also pass as an
    // integer.
    EXPECT_EQ(info.HomePage, QStringLiteral("12"));
    EXPECT_EQ(info.len_up, 5);
    EXPECT_EQ(info.len_down, -3);
    EXPECT_EQ(info.Version, QStringLiteral("1.0.8.0"));
}

TEST(ReadSettings, TreatsAValueOfTheWrongTypeAsAbsentAndWritesTheDefault) {
    TempDir home;
    // Four ways to miss the type: "yes" is no integer, the unquoted comma makes QSettings read a
    // list instead of a string, "one" is a word, and 99999999999 is above the 32-bit limit of
    // 2147483647.
    WriteFile(ConfFile(home),
              "[General]\nCheckUpdate=yes\nHelpURL=a, b\nlen_up=one\nlen_down=99999999999\n");
    ConfigFileSettingsStore store(Q(home.path()));
    StoredSettings info;
    // Starting from true proves that the default is assigned, not that the field merely kept its
    // initial false.
    info.CheckUpdate = true;
    ReadSettings(store, info);
    EXPECT_FALSE(info.CheckUpdate);
    EXPECT_EQ(info.HelpURL, QString::fromUtf16(kVendorHelpPage));
    EXPECT_EQ(info.len_up, 1);
    EXPECT_EQ(info.len_down, 6);

    const QSettings file(Q(ConfFile(home)), QSettings::IniFormat);
    EXPECT_EQ(file.value("CheckUpdate").toString(), QStringLiteral("0"));
    EXPECT_EQ(file.value("HelpURL").toString(), QString::fromUtf16(kVendorHelpPage));
    EXPECT_EQ(file.value("len_up").toString(), QStringLiteral("1"));
    EXPECT_EQ(file.value("len_down").toString(), QStringLiteral("6"));
}

TEST(ReadSettings, LeavesTheRecordAloneWhenTheKeyCannotBeOpened) {
    TempDir home;
    // A regular file with the folder's name means that Twinfold/Twinfold.conf can be neither
    // opened nor created.
    WriteFile(home / "Twinfold", "a file where the settings folder belongs");
    ConfigFileSettingsStore store(Q(home.path()));
    StoredSettings info;
    // 77 and "kept" differ from the defaults, and the untouched len_down stays 0 instead of 6, so
    // even one default slipping in would show.
    info.len_up = 77;
    info.HomePage = QStringLiteral("kept");
    ReadSettings(store, info);
    EXPECT_FALSE(info.CheckUpdate);
    EXPECT_EQ(info.len_up, 77);
    EXPECT_EQ(info.len_down, 0);
    EXPECT_EQ(info.HomePage, QStringLiteral("kept"));
    EXPECT_TRUE(info.HelpURL.isEmpty());
    EXPECT_TRUE(info.Version.isEmpty());
    EXPECT_EQ(test::ReadFile(home / "Twinfold"), "a file where the settings folder belongs");
}

TEST(ParseDateTimeText, ReadsTheGroupsByPositionWhateverTheSeparators) {
    const QDateTime lastMinuteOf2024(QDate(2024, 12, 31), QTime(23, 59), Qt::UTC);
    // Digits count at offsets 0, 3, 6, 11 and 14; the characters at 2, 5, 10 and 13 may be
    // anything, which is why "T" and "h" pass.
    for (const char* text : {"12-31-2024 23:59", "12/31/2024 23:59", "12.31.2024T23h59"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDateTimeText(QString::fromLatin1(text)), lastMinuteOf2024);
    }
    EXPECT_EQ(ParseDateTimeText(u"01-01-1980 00:00"),
              QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ParseDateTimeText(u"02-29-2024 12:30").date(), QDate(2024, 2, 29));
}

TEST(ParseDateTimeText, GivesAnInvalidValueForTextThatIsNoDateAndTime) {
    // Besides impossible dates such as 29 February 2023, these cover digits in the wrong place.
    // "+1-31-2024 23:59" has its groups at the right offsets, and a lenient number parser would
    // take "+1" as 1, so each group must be digits alone.
    for (const char* text :
         {"13-01-2024 00:00", "00-10-2024 00:00", "02-30-2024 10:00", "02-29-2023 10:00",
          "12-31-2024 24:00", "12-31-2024 23:60", "12-31-0000 23:59", "1_-31-2024 23:59",
          "12-31-2024 2_:59", "1-31-2024 23:59", "+1-31-2024 23:59", "12-31-2024", "", "garbage"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseDateTimeText(QString::fromLatin1(text)).isValid());
    }
}

TEST(IsValidFileName, RefusesTheEightReservedCharactersOnly) {
    for (const char* name : {"a\\b", "a/b", "a:b", "a*b", "what?", "a>b", "a<b", "a|b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsValidFileName(QString::fromLatin1(name)));
    }
    // Double quotes, blanks, trailing dots and even the empty name pass, so a caller that needs a
    // non-empty name must check that itself.
    for (const char* name : {"", "plain", "say \"hi\"", " blanks ", "dots...", "50%"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsValidFileName(QString::fromLatin1(name)));
    }
}

TEST(CurrentUserName, GivesTheLoginNameOfTheProcessOwner) {
    QProcess id;
    // The system's own id command supplies the expected name, which keeps the check independent of
    // how CurrentUserName looks it up.
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    ASSERT_TRUE(id.waitForFinished(30000));
    const QString expected = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(expected.isEmpty());

    QString name = QStringLiteral("unchanged");
    ASSERT_TRUE(CurrentUserName(name));
    EXPECT_EQ(name, expected);
}

}  // namespace
}  // namespace twinfold
