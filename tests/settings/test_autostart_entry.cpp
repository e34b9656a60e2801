/*
 * Checks the desktop entry that starts the program at login, through writing, reading back,
 * comparing and deleting it. Each case builds an AutostartEntry over a temporary configuration
 * folder and looks at autostart/Twinfold.desktop there, either as raw text or through ReadProgram.
 * Write and ReadProgram must be exact inverses for a program path, while ReadProgram gives nothing
 * for entries that would not start exactly one program without arguments.
 */
#include "settings/AutostartEntry.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
using test::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string EntryFile(const TempDir& home) { return home / "autostart/Twinfold.desktop"; }

// The Exec= line of a written entry.
std::string ExecLine(const TempDir& home) {
    const std::string text = test::ReadFile(EntryFile(home));
    // The leading line break anchors the match to the start of a line, so a key that merely ends
    // in Exec, such as TryExec, is not found.
    const size_t start = text.find("\nExec=");
    if (start == std::string::npos) {
        return {};
    }
    // Skips the line break and stops before the next one. For "A\nExec=x\n" start is 1 and the end
    // is 8, giving 8 - 1 - 1 = 6 characters, "Exec=x". Without a final line break the length is
    // huge and substr cuts it at the end of the text.
    return text.substr(start + 1, text.find('\n', start + 1) - start - 1);
}

TEST(AutostartEntry, WritesReadsBackAndDeletesTheExactPath) {
    TempDir home;
    const AutostartEntry entry(Q(home.path()));
    const QString program = QStringLiteral("/opt/Twinfold/Twinfold");

    EXPECT_EQ(entry.ReadProgram(), std::nullopt);
    ASSERT_TRUE(entry.Write(program));
    EXPECT_EQ(entry.FilePath(), Q(EntryFile(home)));
    EXPECT_EQ(ExecLine(home), "Exec=/opt/Twinfold/Twinfold");
    EXPECT_EQ(entry.ReadProgram(), program);
    EXPECT_TRUE(entry.StartsProgram(program));
    // The comparison is of the whole path and minds case: neither a lower-case folder nor a longer
    // name with the same beginning matches.
    EXPECT_FALSE(entry.StartsProgram(QStringLiteral("/opt/twinfold/Twinfold")));
    EXPECT_FALSE(entry.StartsProgram(QStringLiteral("/opt/Twinfold/Twinfold2")));

    ASSERT_TRUE(entry.Remove());
    EXPECT_FALSE(QFileInfo::exists(entry.FilePath()));
    EXPECT_FALSE(entry.StartsProgram(program));
    // Removing an entry that is already gone counts as success, so callers need not look first.
    EXPECT_TRUE(entry.Remove());
}

TEST(AutostartEntry, QuotesAndEscapesPathsAsDesktopEntriesRequire) {
    struct Case {
        const char* path;
        const char* execLine;
    };
    // Two layers of escaping apply. Inside quotes a backslash goes before ", `, $ and \, and then
    // the entry's string format doubles each backslash: $ becomes \$ and then \\$, and one
    // backslash ends up as four. A percent sign is doubled even without quotes, since a single one
    // starts a field code.
    const Case cases[] = {
        {"/home/a b/Twinfold", R"(Exec="/home/a b/Twinfold")"},
        {"/srv/50%/Twinfold", "Exec=/srv/50%%/Twinfold"},
        {"/srv/say \"hi\"/Twinfold", R"(Exec="/srv/say \\"hi\\"/Twinfold")"},
        {"/srv/back\\slash/Twinfold", R"(Exec="/srv/back\\\\slash/Twinfold")"},
        {"/srv/$HOME and `x`/Twinfold", R"(Exec="/srv/\\$HOME and \\`x\\`/Twinfold")"},
        {"/srv/it's (mine)/Twinfold", R"(Exec="/srv/it's (mine)/Twinfold")"},
        {"/srv/Zürich/Twinfold", "Exec=/srv/Zürich/Twinfold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir home;
        const AutostartEntry entry(Q(home.path()));
        const QString program = QString::fromUtf8(c.path);
        ASSERT_TRUE(entry.Write(program));
        EXPECT_EQ(ExecLine(home), c.execLine);
        EXPECT_EQ(entry.ReadProgram(), program);
    }
}

TEST(AutostartEntry, WritesAnEntryThatTheDesktopValidatorAccepts) {
    TempDir home;
    const AutostartEntry entry(Q(home.path()));
    ASSERT_TRUE(entry.Write(QStringLiteral("/home/user/My Programs/Twinfold 50%/Twinfold")));

    QProcess validator;
    validator.start(QStringLiteral("desktop-file-validate"), {entry.FilePath()});
    // The validator has to be installed: if it cannot run, the test fails instead of being
    // skipped.
    ASSERT_TRUE(validator.waitForFinished(30000)) << "desktop-file-validate did not run";
    const QByteArray output = validator.readAllStandardOutput() + validator.readAllStandardError();
    EXPECT_EQ(validator.exitCode(), 0) << output.toStdString();
    // Remarks printed along with exit code 0 fail the test as well.
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

TEST(AutostartEntry, ReadsOnlyAnEntryThatStartsOneProgram) {
    struct Case {
        const char* content;
        std::optional<QString> program;
    };
    // Blanks around "=" are allowed. Hidden=true makes an entry count as deleted, so its Exec is
    // not reported. An argument, a field code or an unclosed quote gives nothing, and Exec lines
    // outside [Desktop Entry] do not count.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec = \"/opt/my apps/Twinfold\"\n",
         QStringLiteral("/opt/my apps/Twinfold")},
        {"[Desktop Entry]\nExec=/opt/Twinfold\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nExec=/opt/Twinfold --minimized\n", std::nullopt},
        {"[Desktop Entry]\nExec=/opt/Twinfold %U\n", std::nullopt},
        {"[Desktop Entry]\nExec=\"/opt/Twinfold\n", std::nullopt},
        {"[Desktop Entry]\nName=Twinfold\n", std::nullopt},
        {"[Other]\nExec=/opt/Twinfold\n", std::nullopt},
        {"# comment\n[Desktop Entry]\nExec=/opt/Twinfold\n[Desktop Action x]\nExec=/y\n",
         QStringLiteral("/opt/Twinfold")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir home;
        WriteFile(EntryFile(home), c.content);
        EXPECT_EQ(AutostartEntry(Q(home.path())).ReadProgram(), c.program);
    }
}

TEST(AutostartEntry, ReportsAnEntryThatCannotBeWritten) {
    TempDir home;
    // The plain file takes the name of the autostart folder, so the folder cannot be made and
    // Write has to report false.
    WriteFile(home / "autostart", "a file where the folder belongs");
    const AutostartEntry entry(Q(home.path()));
    EXPECT_FALSE(entry.Write(QStringLiteral("/opt/Twinfold/Twinfold")));
    EXPECT_FALSE(entry.Write(QString()));
}

TEST(AutostartEntry, FollowsXdgConfigHomeByDefault) {
    TempDir home;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.path().c_str(), 1), 0);
    const AutostartEntry entry;
    EXPECT_EQ(entry.FilePath(), Q(EntryFile(home)));
    ASSERT_TRUE(entry.Write(QStringLiteral("/usr/bin/Twinfold")));
    EXPECT_TRUE(QFileInfo::exists(Q(EntryFile(home))));
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace twinfold
