/*
 * Checks which files a FileFilter lets through, first by asking it directly and then by handing it
 * to ScanFolder over real temporary folders. In the direct table a case sets fields on a fresh
 * Job, a filter is built from that job, and the include and exclude answers are compared
 * separately, since neither one implies the other. The tree cases put one name entry in the
 * exclude list and then in the include list and expect complementary file sets. Pattern matching
 * and the path rules of the two kinds of place, share and local, are then tested on their own
 * without touching the disk.
 */
#include "engine/FileFilter.h"

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "tests/engine/ListedFiles.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// DOS packed times store seconds halved, so two seconds is the smallest step they can express. The
// two neighbours below sit exactly one step after and one step before this value, which makes them
// the tightest probes for a limit at noon.
const int32_t kNoon = PackDosDateTime({2024, 6, 1, 12, 0, 0});
const int32_t kTwoSecondsLater = PackDosDateTime({2024, 6, 1, 12, 0, 2});
const int32_t kTwoSecondsEarlier = PackDosDateTime({2024, 6, 1, 11, 59, 58});
// From 2044 on a packed date-time has its top bit set.
const int32_t k2020 = PackDosDateTime({2020, 1, 1, 0, 0, 0});
const int32_t k2030 = PackDosDateTime({2030, 1, 1, 0, 0, 0});
// The packed year counts from 1980 in seven bits, and 2044 - 1980 = 64 is the first value to need
// the highest of them. Held in an int32_t, this constant is therefore negative, and a plain signed
// comparison would place it before 2020.
const int32_t k2044 = PackDosDateTime({2044, 1, 1, 0, 0, 0});
const int32_t k2050 = PackDosDateTime({2050, 6, 1, 12, 0, 0});
// The last moment the packed format can hold: 1980 + 127 is 2107, and 58 is the last even second
// of a minute.
const int32_t k2107 = PackDosDateTime({2107, 12, 31, 23, 59, 58});
// One more than the largest signed 32-bit value. The 1 is widened before the shift because
// shifting a 32-bit int this far, or by 32 for the next constant, would not give a usable result.
constexpr int64_t k2GiB = int64_t{1} << 31;
// The low 32 bits are all zero, so a size cut to 32 bits loses this part entirely: k4GiB + 50
// would turn into 50 and slip under a limit of 100.
constexpr int64_t k4GiB = int64_t{1} << 32;

// One row of the direct table: how to set up the job, the file to ask about, and both expected
// answers. A row may expect true for both, as in "exclude substring", where the empty include list
// admits the name while the exclude list still hits it.
struct FilterCase {
    // Serves as the failure message and as the source of the test's name. Labels must stay
    // distinct after every character that is not a letter or digit becomes an underscore, because
    // GoogleTest refuses duplicate names within a suite.
    const char* what;
    // Receives a default-constructed Job and changes just the fields the row is about, so
    // everything else is tested at its default.
    std::function<void(Job&)> configure;
    std::string name;
    int32_t time;
    // Passed to IsExcluded alone; IsIncluded takes no attributes, so these bits cannot affect the
    // included column.
    int32_t attributes;
    int64_t size;
    bool included;
    bool excluded;
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

// Runs once per row. The two answers are checked with EXPECT rather than ASSERT, so a wrong
// include answer does not hide a wrong exclude answer for the same row.
TEST_P(FilterTable, IncludesAndExcludes) {
    const FilterCase& c = GetParam();
    Job job;
    c.configure(job);
    // Built after configure has run, because the constructor takes the job as its input; a filter
    // made earlier would be created from the defaults.
    const FileFilter filter(job);
    EXPECT_EQ(filter.IsIncluded(c.name, c.time, c.size), c.included) << c.what;
    EXPECT_EQ(filter.IsExcluded(c.name, c.time, c.attributes, c.size), c.excluded) << c.what;
}

// Leaves the job untouched, for rows that test what a filter does when nothing has been set.
const auto kNothing = [](Job&) {};

// Limits read the same way in both groups: Min is the lowest value that stays and Max the highest.
// ExcludeFileSizeMin = 5120 thus excludes a file of 5119 bytes and keeps one of 5120; it does not
// exclude files from 5120 upwards. A row with the opposite reading in mind would have its expected
// value reversed.
INSTANTIATE_TEST_SUITE_P(Filters, FilterTable,
                         ::
                             testing::Values(FilterCase{"defaults pass everything", kNothing,
                                                        "a.txt", kNoon,
                                                        kAttrArchive | kAttrHidden | kAttrSystem, 5,
                                                        true, false},
                                             // Names: plain substrings, exact case, list order
                                             // irrelevant to the outcome.
                                             FilterCase{
                                                 "include substring at end",
                                                 [](Job& j) { j.IncludeFilterr = {"doc"}; },
                                                 "Report.doc", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include substring at start",
                                                 [](Job& j) { j.IncludeFilterr = {"doc"}; },
                                                 "document.txt", kNoon, kAttrArchive, 1, true,
                                                 false},
                                             FilterCase{
                                                 "include substring inside",
                                                 [](Job& j) { j.IncludeFilterr = {"doc"}; },
                                                 "mydocs.xls", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include is case-sensitive",
                                                 [](Job& j) { j.IncludeFilterr = {"doc"}; },
                                                 "Report.DOC", kNoon, kAttrArchive, 1, false,
                                                 false},
                                             FilterCase{"second include entry hits",
                                                        [](Job& j) {
                                                            // Entries are alternatives, so one hit is enough:
                                                            // "a.png" does not contain ".jpg" but passes through
                                                            // ".png".
                                                            j.IncludeFilterr = {".jpg", ".png"};
                                                        },
                                                        "a.png", kNoon, kAttrArchive, 1, true,
                                                        false},
                                             FilterCase{
                                                 "a wildcard entry is a pattern",
                                                 [](Job& j) { j.IncludeFilterr = {"*.txt"}; },
                                                 "a.txt", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{"backslash entry never matches a bare name",
                                                        [](Job& j) {
                                                            // The literal is dir\a. It does not begin with a
                                                            // separator, so it is treated as plain text to be
                                                            // found inside the file name, and the name "a" does
                                                            // not contain it.
                                                            j.ExcludeFilterr = {"dir\\a"};
                                                        },
                                                        "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{"exclude substring",
                                                        [](Job& j) {
                                                            // "x.tmp.bak" has no "~" and holds ".tmp" in the
                                                            // middle, so this row shows both that a later entry
                                                            // counts and that an exclude entry is not tied to
                                                            // the end of the name.
                                                            j.ExcludeFilterr = {"~", ".tmp"};
                                                        },
                                                        "x.tmp.bak", kNoon, kAttrArchive, 1, true,
                                                        true},
                                             FilterCase{
                                                 "exclude is case-sensitive",
                                                 [](Job& j) { j.ExcludeFilterr = {".tmp"}; },
                                                 "X.TMP", kNoon, kAttrArchive, 1, true, false},
                                             // Time windows: a time equal to a limit passes, one
                                             // two-second step past it does not.
                                             FilterCase{
                                                 "include time at max",
                                                 [](Job& j) { j.IncludeFileTimeMax = kNoon; },
                                                 "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include time past max",
                                                 [](Job& j) { j.IncludeFileTimeMax = kNoon; },
                                                 "a", kTwoSecondsLater, kAttrArchive, 1, false,
                                                 false},
                                             FilterCase{
                                                 "include time at min",
                                                 [](Job& j) { j.IncludeFileTimeMin = kNoon; },
                                                 "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include time before min",
                                                 [](Job& j) { j.IncludeFileTimeMin = kNoon; },
                                                 "a", kTwoSecondsEarlier, kAttrArchive, 1, false,
                                                 false},
                                             FilterCase{
                                                 "exclude after X drops earlier files",
                                                 [](Job& j) { j.ExcludeFileTimeMin = kNoon; },
                                                 "a", kTwoSecondsEarlier, kAttrArchive, 1, true,
                                                 true},
                                             FilterCase{"exclude time at min keeps",
                                                        [](Job& j) {
                                                            // Equal to the limit means kept, because the exclude
                                                            // test is strictly "earlier than Min". The row
                                                            // before it, one step earlier, is the one that gets
                                                            // excluded.
                                                            j.ExcludeFileTimeMin = kNoon;
                                                        },
                                                        "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "exclude time past max",
                                                 [](Job& j) { j.ExcludeFileTimeMax = kNoon; },
                                                 "a",
                                                 kTwoSecondsLater, kAttrArchive, 1, true, true},
                                             // Sizes: 0 is a real limit, only -1 is unset; 64-bit
                                             // values compare in full.
                                             FilterCase{
                                                 "include max 0 admits empty files",
                                                 [](Job& j) { j.IncludeFileSizeMax = 0; },
                                                 "a",
                                                 kNoon, kAttrArchive, 0, true, false},
                                             FilterCase{
                                                 "include max 0 refuses one byte",
                                                 [](Job& j) { j.IncludeFileSizeMax = 0; },
                                                 "a", kNoon, kAttrArchive, 1, false, false},
                                             FilterCase{
                                                 "include min 0 admits all",
                                                 [](Job& j) { j.IncludeFileSizeMin = 0; },
                                                 "a", kNoon, kAttrArchive, 0, true, false},
                                             FilterCase{
                                                 "exclude min: smaller files dropped",
                                                 [](Job& j) { j.ExcludeFileSizeMin = 5120; },
                                                 "a", kNoon, kAttrArchive, 5119, true, true},
                                             FilterCase{
                                                 "exclude min: equal size kept",
                                                 [](Job& j) { j.ExcludeFileSizeMin = 5120; },
                                                 "a", kNoon, kAttrArchive, 5120, true, false},
                                             FilterCase{
                                                 "over 2 GiB against 2 GiB max",
                                                 [](Job& j) { j.IncludeFileSizeMax = k2GiB; },
                                                 "a", kNoon, kAttrArchive, k2GiB + 1, false, false},
                                             FilterCase{
                                                 "over 4 GiB does not wrap",
                                                 [](Job& j) { j.IncludeFileSizeMax = 100; },
                                                 "a", kNoon,
                                                 kAttrArchive, k4GiB + 50, false, false},
                                             FilterCase{
                                                 "4 GiB min on a 4 GiB+1 file",
                                                 [](Job& j) { j.ExcludeFileSizeMin = k4GiB; },
                                                 "a", kNoon, kAttrArchive, k4GiB + 1, true, false},
                                             FilterCase{
                                                 "size limit below 4 GiB excludes a larger file",
                                                 [](Job& j) {
                                                     // The limit is 4294967295 and the file is one byte
                                                     // larger. Narrowing either number to 32 bits breaks
                                                     // the row: the size would become 0 and fit, and the
                                                     // limit, read as signed, would become -1, which
                                                     // stands for no limit.
                                                     j.ExcludeFileSizeMax = k4GiB - 1;
                                                 },
                                                 "a", kNoon, kAttrArchive, k4GiB, true, true},
                                             // Attributes: each option tests its own bit whatever
                                             // else is set.
                                             FilterCase{
                                                 "hidden alone",
                                                 [](Job& j) { j.ExcludeHiddenFile = 1; },
                                                 ".a", kNoon, kAttrHidden, 1, true, true},
                                             FilterCase{"hidden with archive and read-only",
                                                        [](Job&
                                                               j) { j.ExcludeHiddenFile = 1; },
                                                        ".a", kNoon,
                                                        kAttrHidden | kAttrArchive | kAttrReadOnly, 1,
                                                        true, true},
                                             FilterCase{
                                                 "hidden option ignores system files",
                                                 [](Job& j) { j.ExcludeHiddenFile = 1; }, "a",
                                                 kNoon, kAttrSystem | kAttrArchive, 1, true, false},
                                             FilterCase{"system with archive",
                                                        [](Job&
                                                               j) { j.ExcludeSystemFile = 1; },
                                                        "a", kNoon, kAttrSystem | kAttrArchive, 1,
                                                        true, true},
                                             FilterCase{
                                                 "system option ignores hidden files",
                                                 [](Job& j) { j.ExcludeSystemFile = 1; },
                                                 ".a", kNoon, kAttrHidden | kAttrArchive, 1,
                                                 true, false},
                                             // Times after 2043 order after every earlier time, as
                                             // limits and as file times.
                                             FilterCase{
                                                 "include after 2044 admits 2050",
                                                 [](Job& j) { j.IncludeFileTimeMin = k2044; },
                                                 "a", k2050, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include after 2044 leaves out 2020",
                                                 [](Job& j) { j.IncludeFileTimeMin = k2044; },
                                                 "a", k2020, kAttrArchive, 1, false, false},
                                             FilterCase{
                                                 "include before 2030 leaves out 2050",
                                                 [](Job& j) { j.IncludeFileTimeMax = k2030; },
                                                 "a", k2050, kAttrArchive, 1, false, false},
                                             FilterCase{"include up to 2107 admits 2050",
                                                        [](Job& j) {
                                                            // Both ends are set so that the window spans the
                                                            // point where the top bit turns on. As signed
                                                            // numbers k2020 is positive and k2050 negative, so a
                                                            // signed comparison would reject the file as earlier
                                                            // than Min.
                                                            j.IncludeFileTimeMin = k2020;
                                                            j.IncludeFileTimeMax = k2107;
                                                        },
                                                        "a", k2050, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "exclude window ending 2044 excludes 2050",
                                                 [](Job& j) { j.ExcludeFileTimeMax = k2044; },
                                                 "a", k2050, kAttrArchive, 1, true, true},
                                             FilterCase{
                                                 "exclude window from 2044 keeps 2050",
                                                 [](Job& j) { j.ExcludeFileTimeMin = k2044; },
                                                 "a", k2050, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "exclude window from 2044 excludes 2030",
                                                 [](Job& j) { j.ExcludeFileTimeMin = k2044; },
                                                 "a", k2030, kAttrArchive, 1, true, true},
                                             FilterCase{"hidden files kept without the option",
                                                        kNothing, ".a", kNoon,
                                                        kAttrHidden | kAttrArchive, 1, true, false},
                                             FilterCase{"flags other than 1 are off",
                                                        [](Job& j) {
                                                            // An option counts as on when it is exactly 1, so a
                                                            // test for "not zero" would be wrong here. The file
                                                            // carries both the hidden and the system bit, which
                                                            // means that either flag being taken as on would
                                                            // exclude it and fail the row.
                                                            j.ExcludeHiddenFile = 2;
                                                            j.ExcludeSystemFile = -1;
                                                        },
                                                        ".a", kNoon, kAttrHidden | kAttrSystem, 1,
                                                        true, false}),
                         [](const ::testing::TestParamInfo<FilterCase>& param) {
                             // Turns the label into a name GoogleTest accepts, which may hold just
                             // letters, digits and underscores. "4 GiB min on a 4 GiB+1 file"
                             // becomes "4_GiB_min_on_a_4_GiB_1_file".
                             std::string name;
                             for (const char* c = param.param.what; *c != '\0'; ++c) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative values other than EOF, and a plain char may be
                                 // negative for bytes above 127.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// Takes the late-date cases through the file system: the times are set on real files and reach the
// filter by way of ScanFolder instead of being packed by the test.
TEST(Filters, RealFilesDated2050PassTheTimeLimits) {
    TempDir dir;
    test::WriteFile(dir / "old.txt", "");
    test::WriteFile(dir / "future.txt", "");
    // Times are set after both files are written, since writing would move them to the present.
    // Both dates lie months away from the limits used below, so the machine's time zone cannot
    // change the outcome.
    test::SetMTime(dir / "old.txt", 1600000000);     // 2020
    // Larger than 2147483647, so the value does not fit a signed 32-bit time on its way to the
    // file system.
    test::SetMTime(dir / "future.txt", 2540000000);  // 2050
    // Gives the names that survive a scan under the configured limits. Job, filter and root node
    // are new on each call, so no limit or result carries over from one expectation to the next.
    const auto scanned = [&](const std::function<void(Job&)>& configure) {
        Job job;
        configure(job);
        const FileFilter filter(job);
        FileNode root;
        // The filter is passed by address and has to stay alive for the whole scan, which the
        // local above guarantees.
        ScanFolder(dir.path(), root, &filter);
        std::set<std::string> names;
        // Looking at the direct children is enough because both files lie at the top of the
        // folder. Collecting into a set makes the order of the directory listing irrelevant.
        for (const auto& child : root.Children) names.insert(child->FileName);
        return names;
    };
    using Names = std::set<std::string>;
    EXPECT_EQ(scanned([](Job& j) { j.IncludeFileTimeMin = k2044; }), Names{"future.txt"});
    EXPECT_EQ(scanned([](Job& j) { j.IncludeFileTimeMax = k2030; }), Names{"old.txt"});
    // An exclude Min drops what is earlier, so the 2020 file goes and the 2050 file stays, the
    // same result as an include Min gives.
    EXPECT_EQ(scanned([](Job& j) { j.ExcludeFileTimeMin = k2030; }), Names{"future.txt"});
    EXPECT_EQ(scanned([](Job& j) { j.ExcludeFileTimeMax = k2044; }), Names{"old.txt"});
    // A window from 2020 to 2107 has to keep both files, one on each side of the 2044 boundary.
    // The expected set is wrapped in parentheses because the preprocessor would otherwise split
    // the macro's arguments at the comma between the braces.
    EXPECT_EQ(scanned([](Job& j) {
                  j.IncludeFileTimeMin = k2020;
                  j.IncludeFileTimeMax = k2107;
              }),
              (Names{"old.txt", "future.txt"}));
}

}  // namespace
}  // namespace twinfold

namespace twinfold {
namespace {

// Name entries over a real tree: each entry leaves out exactly the files it names, and the
// same entry in the include list keeps exactly those.
const std::vector<std::string> kTreeFiles = {
    "a.mp3",
    "b.MP3",
    "two words.mp3",
    "notes.txt",
    "file1.txt",
    "file10.txt",
    "fileA.txt",
    "file.txt",
    "br[a].txt",
    "bra.txt",
    "café.txt",
    "cafe.txt",
    "sub/x/1.txt",
    "sub/x/deep/2.txt",
    "sub/xy.txt",
    "sub/song.mp3",
    "other/sub/x/3.txt",
    "x",
    "sub/y/x",
    "Sub/x/4.txt",
};

// One name entry and the files it should pick out of the shared tree. The expected result for the
// exclude list is worked out from the same set, so a row states its files once.
struct EntryCase {
    // Used unchanged as the test's name, so unlike the labels of the first table it must already
    // consist of letters, digits and underscores and be unique among these rows.
    const char* what;
    // Put in the job exactly as written and as the sole entry of its list, so that no other entry
    // can account for a hit.
    std::string entry;
    std::set<std::string> named;  // the files the entry names in kTreeFiles
};

// All rows share one tree that is written once. That is sound because the rows only scan it; a row
// that added, renamed or removed a file would change the results of those that run after it.
class NameEntriesOnATree : public ::testing::TestWithParam<EntryCase> {
  protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        // The list holds sub/x as well as Sub/x, so the tree needs a file system that tells letter
        // case apart; otherwise the two would merge into one folder and the expected paths would
        // not come back as written.
        for (const std::string& file : kTreeFiles) test::WriteFile(*s_dir / file, "x");
    }
    static void TearDownTestSuite() {
        // Resetting the pointer after the delete leaves no dangling address behind, and
        // SetUpTestSuite can build a new tree if the suite is run again in the same process.
        delete s_dir;
        s_dir = nullptr;
    }
    // Runs a complete scan and returns the surviving files in the form kTreeFiles uses, with paths
    // below the root, so the result compares directly with the expected sets. The root is passed
    // on as given, which lets a trailing separator reach ScanFolder.
    static std::set<std::string> Scan(const Job& job, const std::string& root) {
        const FileFilter filter(job);
        FileNode scanned;
        ScanFolder(root, scanned, &filter);
        return test::ListedFiles(scanned);
    }
    // A pointer rather than an object, so that the folder comes into being with the suite and not
    // during static initialisation of the program.
    static TempDir* s_dir;
};
TempDir* NameEntriesOnATree::s_dir = nullptr;

// Checks one entry from both sides. For "/sub/x", which names 2 of the 20 files, the exclude scan
// must return the other 18 and the include scan those 2, so an entry that takes too much or too
// little shows up in both.
TEST_P(NameEntriesOnATree, ExcludesAndIncludesExactlyTheFilesItNames) {
    const EntryCase& c = GetParam();
    const std::set<std::string> all(kTreeFiles.begin(), kTreeFiles.end());
    std::set<std::string> rest;
    for (const std::string& file : all) {
        // Whatever the entry does not name must survive the exclude scan. Deriving this from
        // kTreeFiles means that a file added to the tree is expected in every exclude result until
        // a row names it.
        if (!c.named.contains(file)) rest.insert(file);
    }
    Job exclude;
    exclude.ExcludeFilterr = {c.entry};
    Job include;
    // An entry that names nothing still counts as an include list: for "\" the expected set is
    // empty, not the whole tree. Excluding by the same entry leaves all files in place.
    include.IncludeFilterr = {c.entry};
    // The root as typed, and with a separator after it: the paths below it are the same.
    for (const std::string& root : {s_dir->path(), s_dir->path() + "/"}) {
        EXPECT_EQ(Scan(exclude, root), rest) << c.entry << " below " << root;
        EXPECT_EQ(Scan(include, root), c.named) << c.entry << " below " << root;
    }
}

// An entry that begins with a separator is a path from the root and also takes everything below a
// folder it fits, so "\sub\x" takes sub/x/deep/2.txt but not other/sub/x/3.txt. In such a path a
// star stays within one level: "\sub\*.txt" finds sub/xy.txt and not sub/x/1.txt. Without the
// leading separator, an entry with "*" or "?" must fit the whole file name at whatever depth, so
// "file?.txt" refuses file10.txt. Anything else is searched for as a piece of the file name.
INSTANTIATE_TEST_SUITE_P(
    Filters, NameEntriesOnATree,
    ::testing::Values(
        EntryCase{"star_extension", "*.mp3", {"a.mp3", "two words.mp3", "sub/song.mp3"}},
        EntryCase{"star_extension_case_counts_locally", "*.MP3", {"b.MP3"}},
        EntryCase{"backslash_path_names_a_folder", "\\sub\\x", {"sub/x/1.txt", "sub/x/deep/2.txt"}},
        EntryCase{"slash_path_names_a_folder", "/sub/x", {"sub/x/1.txt", "sub/x/deep/2.txt"}},
        EntryCase{"path_with_trailing_separator", "/sub/x/", {"sub/x/1.txt", "sub/x/deep/2.txt"}},
        EntryCase{"path_names_a_file_at_the_root", "\\x", {"x"}},
        EntryCase{"path_names_a_file_below", "\\sub\\xy.txt", {"sub/xy.txt"}},
        EntryCase{"path_case_counts_locally", "\\SUB\\X", {}},
        EntryCase{"path_with_a_pattern", "\\sub\\*.txt", {"sub/xy.txt"}},
        EntryCase{"path_pattern_for_a_folder",
                  "/*/x",
                  {"sub/x/1.txt", "sub/x/deep/2.txt", "Sub/x/4.txt"}},
        EntryCase{"separators_alone_name_nothing", "\\", {}},
        EntryCase{"question_mark_is_one_character", "file?.txt", {"file1.txt", "fileA.txt"}},
        EntryCase{"question_mark_is_one_letter_not_one_byte", "caf?.txt", {"café.txt", "cafe.txt"}},
        EntryCase{"non_ascii_pattern", "café*", {"café.txt"}},
        EntryCase{"plain_text_is_a_substring",
                  ".txt",
                  {"notes.txt", "file1.txt", "file10.txt", "fileA.txt", "file.txt", "br[a].txt",
                   "bra.txt", "café.txt", "cafe.txt", "sub/x/1.txt", "sub/x/deep/2.txt",
                   "sub/xy.txt", "other/sub/x/3.txt", "Sub/x/4.txt"}},
        EntryCase{"plain_text_is_case_sensitive", "MP3", {"b.MP3"}},
        EntryCase{"bracket_is_plain_text", "br[a]", {"br[a].txt"}},
        EntryCase{"bracket_in_a_pattern_is_itself", "br[a]*", {"br[a].txt"}},
        EntryCase{"blank_in_a_pattern", "two words*", {"two words.mp3"}},
        EntryCase{"blank_in_plain_text", "o w", {"two words.mp3"}},
        EntryCase{"star_alone_takes_every_name", "*", {kTreeFiles.begin(), kTreeFiles.end()}},
        EntryCase{"backslash_inside_plain_text_never_fits", "sub\\x", {}}),
    [](const ::testing::TestParamInfo<EntryCase>& param) { return std::string(param.param.what); });

// The pattern on its own, with the letter case of a share.
struct PatternCase {
    std::string pattern;
    std::string name;
    // Expected when letter case counts. In this table a row that is true here is true for anyCase
    // as well, since ignoring case can add matches but not remove them.
    bool exact;
    bool anyCase;
};

class Patterns : public ::testing::TestWithParam<PatternCase> {};

// Calls the matcher directly, once with case respected and once with case ignored. The pattern has
// to cover the name to its end, which is why "*.mp3" does not fit "a.mp3.bak".
TEST_P(Patterns, FitWholeNames) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(FitsPattern(c.pattern, c.name, false), c.exact) << c.pattern << " ~ " << c.name;
    EXPECT_EQ(FitsPattern(c.pattern, c.name, true), c.anyCase) << c.pattern << " ~ " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Filters, Patterns,
    ::testing::Values(
        PatternCase{"*.mp3", "a.mp3", true, true}, PatternCase{"*.mp3", "a.MP3", false, true},
        PatternCase{"*.mp3", "a.mp3.bak", false, false}, PatternCase{"*", "", true, true},
        PatternCase{"?", "", false, false}, PatternCase{"?", "é", true, true},
        PatternCase{"??", "é", false, false}, PatternCase{"*a*b*c", "xaxbxbxc", true, true},
        PatternCase{"*a*b*c", "xaxbxbxcx", false, false},
        PatternCase{"ÄRGER*", "ärger.txt", false, true},
        PatternCase{"*.txt", "ΣΊΣΥΦΟΣ.TXT", false, true},
        PatternCase{"straße*", "STRASSE", false, false},
        // A byte that is no UTF-8 character is itself.
        PatternCase{"?.bin", "\xff.bin", true, true}, PatternCase{"\xff*", "\xff.bin", true, true},
        PatternCase{"\xfe*", "\xff.bin", false, false},
        // A star gives back whole characters: a lone byte
        // never fits inside one.
        PatternCase{"*\xa9", "\xc3\xa9", false, false},
        // Overlong forms and surrogates are no characters.
        PatternCase{"?", "\xc0\xaf", false, false}, PatternCase{"?", "\xed\xa0\x80", false, false}),
    [](const ::testing::TestParamInfo<PatternCase>& param) {
        // Neither half is unique by itself: "*.mp3" is tried on three names, and "é" is tried with
        // two patterns. Joining both gives distinct test names as long as CaseName keeps differing
        // symbols apart, such as "*" and "?", which are both tried on the empty name.
        return test::CaseName(param.param.pattern) + "_on_" + test::CaseName(param.param.name);
    });

// Asks about the same path entry from different places. The folder comes from the FilterPlace and
// the file name from the call, and the two together are what the entry is compared with.
TEST(Filters, PathEntriesComparePathsAsTheSideDoes) {
    Job job;
    // The literal is \Sub\X. Its leading separator makes it a path from the root, and its capitals
    // are what separate the share from the local side in the checks below.
    job.ExcludeFilterr = {"\\Sub\\X"};
    const FileFilter filter(job);
    // The values are the folder below the root, the separator used there, and whether letter case
    // is ignored.
    const FilterPlace share{"sub\\", '\\', true};
    const FilterPlace local{"sub/", '/', false};
    // Folder and name give sub\x, which equals the entry once case is ignored. The next check has
    // the same path on the local side, where "sub" is not "Sub", and the file stays.
    EXPECT_TRUE(filter.IsExcluded("x", kNoon, kAttrArchive, 1, share));
    EXPECT_FALSE(filter.IsExcluded("x", kNoon, kAttrArchive, 1, local));
    // The file lies in a folder beneath the one the entry names, so it is excluded whatever its
    // own name is. The place also shows that a leading separator and a missing trailing one are
    // accepted.
    EXPECT_TRUE(
        filter.IsExcluded("in.txt", kNoon, kAttrArchive, 1, {"\\SUB\\x\\deeper", '\\', true}));
    // A share takes "/" as a separator as well; a local name may hold "\".
    EXPECT_TRUE(filter.IsExcluded("x", kNoon, kAttrArchive, 1, {"sub/", '\\', true}));
    EXPECT_FALSE(filter.IsExcluded("x", kNoon, kAttrArchive, 1, {"Sub\\", '/', false}));
    // With the exact capitals the local side matches too. The entry's backslashes act as
    // separators there although the place uses "/", and "Sub" is joined to "X" without a trailing
    // separator of its own.
    EXPECT_TRUE(filter.IsExcluded("X", kNoon, kAttrArchive, 1, {"Sub", '/', false}));
}

}  // namespace
}  // namespace twinfold
