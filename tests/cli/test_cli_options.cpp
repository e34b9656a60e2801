/*
 * Feeds argument lists to ParseCommandLine and checks the options or job that come back, then
 * checks the text JsonWriter builds. Most tests walk a table of cases, one parse per row. The
 * parser reports failure through ok and error, so ok is tested before the job pointer is followed.
 * The parser tests touch no folders, but relative paths are resolved against the current
 * directory, which the expected values are built from.
 */
#include "cli/CliOptions.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Json.h"
#include "platform/DosDateTime.h"

namespace twinfold::cli {
namespace {

// One long command line covers repeated options, which add up in order (a, then b), and single
// ones. The UNC path makes the right folder a network one and also gives the job its name: the
// last component, without the trailing backslash.
TEST(CliOptions, FillsTheJobFromTheCommandLine) {
    const ParseResult r = ParseCommandLine({"sync",
                                            "/data/left",
                                            "\\\\nas\\share\\Backup\\",
                                            "--include",
                                            "a",
                                            "--include",
                                            "b",
                                            "--exclude",
                                            "~",
                                            "--include-size-min",
                                            "0",
                                            "--exclude-size-max",
                                            "5000000000",
                                            "--include-after",
                                            "01-02-2024 03:04",
                                            "--exclude-before",
                                            "12/31/2030 23:59",
                                            "--exclude-hidden",
                                            "--exclude-system",
                                            "--save-old",
                                            "--json"});
    ASSERT_TRUE(r.ok) << r.error;
    // Refers into r, so r has to stay in scope for the checks below.
    const Job& job = *r.options.job;
    EXPECT_EQ(job.LFolder.DeviceType, FolderSource::kLocal);
    EXPECT_EQ(job.RFolder.DeviceType, FolderSource::kNetwork);
    EXPECT_EQ(job.SyncName, "Backup");
    EXPECT_EQ(job.IncludeFilterr, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(job.ExcludeFilterr, (std::vector<std::string>{"~"}));
    EXPECT_EQ(job.IncludeFileSizeMin, 0);
    // Larger than 32 bits can hold (4294967295 at most), so the size must be parsed and stored in
    // a wider type.
    EXPECT_EQ(job.ExcludeFileSizeMax, 5000000000);
    // Dates are read month first, with dashes or slashes: 01-02-2024 is January 2. "After" sets a
    // lower bound and "before" an upper one.
    EXPECT_EQ(job.IncludeFileTimeMin, PackDosDateTime({2024, 1, 2, 3, 4, 0}));
    EXPECT_EQ(job.ExcludeFileTimeMax, PackDosDateTime({2030, 12, 31, 23, 59, 0}));
    // No option set this bound, and -1 marks it as unset.
    EXPECT_EQ(job.IncludeFileTimeMax, -1);
    EXPECT_EQ(job.ExcludeHiddenFile, 1);
    EXPECT_EQ(job.ExcludeSystemFile, 1);
    EXPECT_EQ(job.SaveOldFile, 1);
    EXPECT_TRUE(r.options.json);
}

// Without --name the job is named after the last component of the right folder, trailing slash
// ignored; the root has no component and gives "/". For run, the plain arguments are job names
// instead of folders.
TEST(CliOptions, NamesAndDefaults) {
    struct Case {
        std::vector<std::string> args;
        std::string name;
    } cases[] = {
        {{"sync", "/a", "/srv/photos/"}, "photos"},
        {{"sync", "/a", "smb://nas/share/dir", "--name", "Mine"}, "Mine"},
        {{"analyze", "/a", "/"}, "/"},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseCommandLine(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.job->SyncName, c.name);
    }
    const ParseResult run = ParseCommandLine({"run", "A", "B", "--tasklist", "x.tnd"});
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.options.jobNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(run.options.taskList, "x.tnd");
}

// What sync and run are told to do with conflicts and deletions, and what is refused.
TEST(CliOptions, ChoicesForMarkedFiles) {
    // A conflicts value of -1 means no choice was given. Refused rows cover an unknown value, a
    // missing value, and an option given to a command that doesn't take it; their last two columns
    // are not compared.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int32_t conflicts;
        bool saveDeletions;
    } cases[] = {
        {{"sync", "/a", "/b"}, true, -1, false},
        {{"sync", "/a", "/b", "--conflicts", "newer"}, true, kBothChangedKeepNewer, false},
        {{"run", "--conflicts", "both", "--deletions", "save"}, true, kBothChangedKeepBoth, true},
        {{"sync", "/a", "/b", "--conflicts", "older"}, false, -1, false},
        {{"sync", "/a", "/b", "--conflicts"}, false, -1, false},
        {{"sync", "/a", "/b", "--deletions", "copy"}, false, -1, false},
        {{"analyze", "/a", "/b", "--deletions", "save"}, false, -1, false},
        {{"jobs", "--conflicts", "both"}, false, -1, false},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseCommandLine(c.args);
        EXPECT_EQ(r.ok, c.ok) << c.args.back() << ": " << r.error;
        // Goes on to the next row, since a refusal is the expected result for some of them.
        if (!r.ok) continue;
        EXPECT_EQ(r.options.conflicts, c.conflicts);
        EXPECT_EQ(r.options.saveDeletions, c.saveDeletions);
    }
}

TEST(CliOptions, LocalFoldersBecomeAbsolute) {
    const std::string cwd = std::filesystem::current_path().string();
    // In the root directory the prefix must be empty, or "L" would be expected as "//L".
    const std::string base = cwd == "/" ? "" : cwd;
    // Empty when the current directory is the root, which has no file name; the "." row then
    // expects the name "/".
    const std::string here = std::filesystem::current_path().filename().string();
    struct Case {
        std::vector<std::string> args;
        std::string left, right, name;
    } cases[] = {
        {{"sync", "L", "R"}, base + "/L", base + "/R", "R"},
        {{"sync", " L ", "sub/R/"}, base + "/L", base + "/sub/R/", "R"},
        {{"sync", "L", "."}, base + "/L", base + "/.", here.empty() ? "/" : here},
        {{"sync", "/abs/L", "smb://nas/share/dir"}, "/abs/L", "smb://nas/share/dir", "dir"},
        // The scheme in any letter case is a network folder, not a folder named "SMB:".
        {{"sync", "/abs/L", "SMB://nas/share/up"}, "/abs/L", "SMB://nas/share/up", "up"},
        {{"analyze", "/abs/L", "  "}, "/abs/L", "  ", ""},
    };
    // Spaces around a folder are trimmed, but a trailing slash or "." stays in the path and only
    // the name is cleaned up: "sub/R/" keeps its slash and is named "R". A folder of blanks alone
    // is still accepted, kept as typed, with an empty name.
    for (const Case& c : cases) {
        const ParseResult r = ParseCommandLine(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.job->LFolder.FolerAllName, c.left);
        EXPECT_EQ(r.options.job->RFolder.FolerAllName, c.right);
        EXPECT_EQ(r.options.job->SyncName, c.name);
    }
}

TEST(Json, EscapesAndRepairsText) {
    JsonWriter json;
    json.BeginObject().Key("a\"b").String("line\nnext\\\t\x01");
    // The length 8 counts bytes. 0xFF can't occur in UTF-8 and 0xC3 lacks its continuation byte,
    // so each becomes one U+FFFD, while the "(" after them and the valid three-byte euro sign are
    // kept.
    json.Key("bad").String(std::string("ok\xff\xc3(\xe2\x82\xac", 8)).Key("n").Null();
    json.Key("list").BeginArray().Int(-5).Bool(false).EndArray().EndObject();
    EXPECT_EQ(json.Text(),
              "{\"a\\\"b\":\"line\\nnext\\\\\\t\\u0001\",\"bad\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD("
              "\xE2\x82\xAC\",\"n\":null,\"list\":[-5,false]}");
}

}  // namespace
}  // namespace twinfold::cli
