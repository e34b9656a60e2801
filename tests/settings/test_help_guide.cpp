/*
 * Checks where the help start page is looked for, given the program's folder: first
 * ../share/twinfold/help/index.html, then help/index.html beside the program. An empty result
 * means that no guide was found.
 */
#include "settings/HelpGuide.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::MakeDirs;
using test::TempDir;
using test::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

TEST(HelpGuide, FindsTheGuideOfAnInstalledProgram) {
    TempDir prefix;
    MakeDirs(prefix / "bin");
    WriteFile(prefix / "share/twinfold/help/index.html", "<html></html>");

    EXPECT_EQ(HelpGuidePathFor(Q(prefix / "bin")), Q(prefix / "share/twinfold/help/index.html"));
    // A trailing separator names the same folder.
    EXPECT_EQ(HelpGuidePathFor(Q(prefix / "bin/")), Q(prefix / "share/twinfold/help/index.html"));
}

TEST(HelpGuide, FindsTheCopyBesideAProgramInItsBuildFolder) {
    TempDir build;
    WriteFile(build / "help/index.html", "<html></html>");

    EXPECT_EQ(HelpGuidePathFor(Q(build.path())), Q(build / "help/index.html"));
}

// With both copies in place only the order of the search decides, so swapping the two lookups
// would fail here.
TEST(HelpGuide, PrefersTheInstalledGuideWhenBothArePresent) {
    TempDir prefix;
    WriteFile(prefix / "bin/help/index.html", "<html>beside</html>");
    WriteFile(prefix / "share/twinfold/help/index.html", "<html>installed</html>");

    EXPECT_EQ(HelpGuidePathFor(Q(prefix / "bin")), Q(prefix / "share/twinfold/help/index.html"));
}

TEST(HelpGuide, IsEmptyWhenNoGuideIsThere) {
    TempDir prefix;
    MakeDirs(prefix / "bin");
    // A folder standing where the start page belongs is not a guide.
    MakeDirs(prefix / "share/twinfold/help/index.html");

    // The start page must be a file, not a folder. An empty program folder or one that does not
    // exist gives an empty path too, so callers have one case to handle.
    EXPECT_TRUE(HelpGuidePathFor(Q(prefix / "bin")).isEmpty());
    EXPECT_TRUE(HelpGuidePathFor(QString()).isEmpty());
    EXPECT_TRUE(HelpGuidePathFor(Q(prefix / "missing")).isEmpty());
}

}  // namespace
}  // namespace twinfold
