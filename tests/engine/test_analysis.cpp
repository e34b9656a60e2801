/*
 * Checks folder analysis on real temporary folders, and the pairing step alone on generated trees.
 * The folder tests build a left and a right side, wrap them in a job, run RunAnalysis or an
 * Analyzer worker with a recording sink, and compare the result tree, flattened to text, with the
 * expected text. Other groups judge a pair of roots before any scan: whether they are the same or
 * nested, and whether they can be reached. The pairing tests run a deliberately simple linear
 * comparison first and expect FolderComparer to give the same tree, order and counters. A worker's
 * end handler must mark the sink as ended last, since a report after that fails the test.
 */
#include "engine/Analyzer.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "jobs/Job.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// Times are compared in two-second steps, so the offsets added to this base are even where they
// must decide: 4 against 2 is one step apart and counts as newer, while 0 and 1 would share a
// step.
constexpr time_t kBase = 1700000000;  // an even second

// Records every report; fails the test when a report arrives after the end handler.
class RecordingSink : public EngineSink {
  public:
    // Pairs are kept in order of arrival, because the worker tests tell the opening report (total,
    // 0) from the later ones (0, position) by their place.
    void EngineProgress(int64_t total, int64_t position) override {
        Check();
        progress.push_back({total, position});
    }
    // Only the side is kept; tests that care about the reason read noConnectCode from the result.
    void EngineNoConnect(int side, ErrorCode /*code*/) override {
        Check();
        noConnect.push_back(side);
    }
    // Copy reports are not recorded, but they still count as reports that must come before the
    // end.
    void EngineStatus(const FileReport&) override { Check(); }
    void EngineWriteError(const FileReport&) override { Check(); }
    // Kept as "path code", the same form AnalyseAsNobody gives the folders in the result, so both
    // lists can be compared as text.
    void EngineFolderNotListed(const std::string& path, ErrorCode code) override {
        Check();
        notListed.push_back(path + " " + std::to_string(code.Number()));
    }

    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<std::string> notListed;
    std::vector<int> noConnect;
    // Atomic, so the end handler and the reports need not run on the thread that owns the sink.
    // Tests that call RunAnalysis directly leave it false, and Check then passes.
    std::atomic<bool> ended{false};

  private:
    // An EXPECT and not an ASSERT, so a late report is still recorded after the failure and shows
    // up in the lists.
    void Check() { EXPECT_FALSE(ended.load()) << "report after the end handler"; }
};

// Makes no folders: the paths may be missing, relative or even network names. Tests that need
// another kind of side overwrite DeviceType afterwards.
std::unique_ptr<Job> LocalJob(const std::string& left, const std::string& right) {
    auto job = std::make_unique<Job>();
    job->SyncName = "test";
    job->LFolder.DeviceType = FolderSource::kLocal;
    job->LFolder.FolerAllName = left;
    job->RFolder.DeviceType = FolderSource::kLocal;
    job->RFolder.FolerAllName = right;
    return job;
}

// Every result node as path -> "state" for files, "state fc/lc/rc" for folders.
std::map<std::string, std::string> Flatten(const FileNode& root) {
    // The map sorts by path, so a comparison with it says nothing about the order of the children;
    // OrdersLeftEntriesFirstThenRightOnlyOnes checks that separately.
    std::map<std::string, std::string> out;
    // A std::function held by name, since a lambda declared with auto could not call itself here.
    std::function<void(const FileNode&, const std::string&)> walk = [&](const FileNode& node,
                                                                        const std::string& at) {
        for (const auto& child : node.Children) {
            const std::string path = at + child->Name;
            std::string text = std::to_string(child->State);
            // A clash between a file and a folder is a leaf in the result, so it is written as a
            // plain "5" without counters.
            if (child->ItemIsFolder == 1) {
                text += " " + std::to_string(child->FileCount) + "/" +
                        std::to_string(child->LeftChanges) + "/" +
                        std::to_string(child->RightChanges);
                walk(*child, path + "/");
            }
            out[path] = text;
        }
    };
    walk(root, "");
    return out;
}

// Flatten starts below the root, so the root's own counters need this second text. Clashes are not
// part of it.
std::string RootCounts(const FileNode& root) {
    return std::to_string(root.FileCount) + "/" + std::to_string(root.LeftChanges) + "/" +
           std::to_string(root.RightChanges);
}

// A fixture entry: a file with a time offset from kBase, or a folder.
struct Entry {
    // Relative to the root given to Build; the folders in between need no entries of their own.
    std::string path;
    int offset = 0;  // seconds after kBase; ignored for folders
    bool folder = false;
    std::string content = "x";
};

// Makes the entries below root; every folder gets the time kBase.
void Build(const std::string& root, const std::vector<Entry>& entries) {
    // Done even for an empty list, so that an empty side is a folder that exists and not an
    // unreachable one.
    test::MakeDirs(root);
    for (const Entry& e : entries) {
        if (e.folder) {
            test::MakeDirs(root + "/" + e.path);
        } else {
            test::WriteFile(root + "/" + e.path, e.content);
            test::SetMTime(root + "/" + e.path, kBase + e.offset);
        }
    }
    // A second pass, because creating an entry changes the time of the folder that holds it; set
    // during the first pass, the times would be lost again. With equal folder times, a folder
    // present on both sides gets state 0.
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_directory()) test::SetMTime(item.path().string(), kBase);
    }
}

// One row of the table: two sides to build and the result expected from them. The text in `what`
// also becomes the test's name, so it must stay unique once its punctuation is replaced.
struct TreeCase {
    const char* what;
    std::vector<Entry> left;
    std::vector<Entry> right;
    std::map<std::string, std::string> expected;
    std::string rootCounts;  // FileCount/LeftChanges/RightChanges
};

class AnalysisTable : public ::testing::TestWithParam<TreeCase> {};

// Each row gets its own temporary folder, so rows cannot see each other's files.
TEST_P(AnalysisTable, Classifies) {
    const TreeCase& c = GetParam();
    TempDir dir;
    Build(dir / "L", c.left);
    Build(dir / "R", c.right);
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    AnalysisResult result = RunAnalysis(*job, sink);
    // Both ASSERTs guard the dereferences below: an unreachable side comes back without a tree.
    ASSERT_EQ(result.noConnect, 0);
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(Flatten(*result.tree), c.expected) << c.what;
    EXPECT_EQ(RootCounts(*result.tree), c.rootCounts) << c.what;
    // A pair counts once and so does a clash, so the number of compared files must equal the
    // root's FileCount in every row.
    EXPECT_EQ(result.comparedFiles, result.tree->FileCount);
}

// States: 0 same, 1 left only, 2 right only, 3 right newer, 4 left newer, 5 clash. A change is
// counted on the side that would be written: "sub" is "1 2/0/2" because b.txt and deep/c.txt exist
// only on the left, giving two files, no left changes and two right changes.
INSTANTIATE_TEST_SUITE_P(
    Trees, AnalysisTable,
    ::testing::Values(
        TreeCase{"both empty", {}, {}, {}, "0/0/0"},
        TreeCase{"right empty, left nested",
                 {{"a.txt"}, {"sub/b.txt"}, {"sub/deep/c.txt"}, {"emptydir", 0, true}},
                 {},
                 {{"a.txt", "1"},
                  {"sub", "1 2/0/2"},
                  {"sub/b.txt", "1"},
                  {"sub/deep", "1 1/0/1"},
                  {"sub/deep/c.txt", "1"},
                  {"emptydir", "1 0/0/0"}},
                 "3/0/3"},
        TreeCase{"left empty, right nested",
                 {},
                 {{"x/y/z.txt"}, {"w.txt"}},
                 {{"x", "2 1/1/0"}, {"x/y", "2 1/1/0"}, {"x/y/z.txt", "2"}, {"w.txt", "2"}},
                 "2/2/0"},
        TreeCase{"same time, different sizes",
                 {{"f", 0, false, "short"}},
                 {{"f", 0, false, "a much longer content"}},
                 {{"f", "0"}},
                 "1/0/0"},
        TreeCase{"newer on either side",
                 {{"l.txt", 10}, {"r.txt", 0}, {"s/deep.txt", 4}},
                 {{"l.txt", 0}, {"r.txt", 10}, {"s/deep.txt", 2}},
                 {{"l.txt", "4"}, {"r.txt", "3"}, {"s", "0 1/0/1"}, {"s/deep.txt", "4"}},
                 "3/1/2"},
        TreeCase{"names differ in case",
                 {{"Readme.txt"}},
                 {{"README.TXT"}},
                 {{"Readme.txt", "1"}, {"README.TXT", "2"}},
                 "2/1/1"},
        TreeCase{"names differ in surrounding blanks",
                 {{" a.txt", 6}},
                 {{"a.txt ", 0}},
                 {{" a.txt", "1"}, {"a.txt ", "2"}},
                 "2/1/1"},
        // A file and a folder of one name clash: one leaf, nothing below it compared, no
        // change either way.
        TreeCase{"left folder facing right file",
                 {{"same/inner.txt"}},
                 {{"same", -100}},
                 {{"same", "5"}},
                 "1/0/0"},
        TreeCase{"left file facing right folder",
                 {{"same", -100}},
                 {{"same/inner.txt"}},
                 {{"same", "5"}},
                 "1/0/0"}),
    [](const ::testing::TestParamInfo<TreeCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "right
        // empty, left nested" becomes "right_empty__left_nested".
        std::string name;
        for (const char* ch = param.param.what; *ch != '\0'; ++ch) {
            // The cast is needed because std::isalnum is undefined for negative values, which a
            // plain char may hold.
            name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
        }
        return name;
    });

// Has one clash in each direction, x a folder on the left and y a folder on the right, beside an
// equal file. The two clashes must reach the root's counter without adding a change on either
// side.
TEST(Analysis, AClashIsCountedUpToTheRootAndKeepsBothSides) {
    TempDir dir;
    Build(dir / "L", {{"d/x/inner.txt"}, {"d/y", -100}, {"d/ok.txt", 4}});
    Build(dir / "R", {{"d/x", -100}, {"d/y/inner.txt"}, {"d/ok.txt", 4}});
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(result.tree->Clashes, 2);
    // Both sides hold nothing but "d" at the top, so index 0 is that folder whatever the listing
    // order.
    const FileNode& d = *result.tree->Children.at(0);
    EXPECT_EQ(d.Clashes, 2);
    EXPECT_EQ(d.LeftChanges + d.RightChanges, 0);
    ASSERT_EQ(d.Children.size(), 3u);
    // Finds a child by name, since the listing order depends on the file system.
    const auto child = [&](const std::string& name) -> const FileNode& {
        for (const auto& node : d.Children) {
            if (node->Name == name) return *node;
        }
        // Lets the lambda return a reference when nothing is found. An x or y that is missing
        // still fails its state check, because d itself is a folder on both sides and no clash.
        return d;
    };
    const FileNode& x = child("x");
    EXPECT_EQ(child("y").State, stKindClash);
    EXPECT_EQ(child("ok.txt").State, stSame);
    EXPECT_EQ(x.State, stKindClash);
    EXPECT_TRUE(x.Children.empty());
    // 0x10 is the directory attribute. The node itself is a leaf, so the attributes of each side
    // are what tells which one is the folder.
    EXPECT_NE(x.LeftAttr & 0x10, 0) << "the left side is the folder";
    EXPECT_EQ(x.RightAttr & 0x10, 0);
    EXPECT_EQ(x.LeftPath(), dir / "L/d/x");
    EXPECT_EQ(x.RightPath(), dir / "R/d/x");
}

// The step decides, not the distance: "inside" differs by 1.7 seconds but stays within one step
// and is the same, while "across" differs by only 0.2 seconds over a step boundary and makes the
// right side newer.
TEST(Analysis, TimesWithinOneTwoSecondStepAreTheSame) {
    TempDir dir;
    test::WriteFile(dir / "L/inside", "");
    test::WriteFile(dir / "R/inside", "");
    test::WriteFile(dir / "L/across", "");
    test::WriteFile(dir / "R/across", "");
    test::SetMTime(dir / "L/inside", kBase, 200'000'000);      // 10:00:00.2
    test::SetMTime(dir / "R/inside", kBase + 1, 900'000'000);  // 10:00:01.9
    test::SetMTime(dir / "L/across", kBase + 1, 900'000'000);  // 10:00:01.9
    test::SetMTime(dir / "R/across", kBase + 2, 100'000'000);  // 10:00:02.1
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);
    EXPECT_EQ(Flatten(*result.tree),
              (std::map<std::string, std::string>{{"inside", "0"}, {"across", "3"}}));
}

// The order matters for the result list: left entries as the left folder lists them, paired or
// not, then the right-only ones as the right folder lists them.
TEST(Analysis, OrdersLeftEntriesFirstThenRightOnlyOnes) {
    TempDir dir;
    for (const char* name : {"a", "b", "c", "k", "m"}) test::WriteFile(dir / "L/" + name, "");
    for (const char* name : {"c", "d", "b", "e", "z", "m"}) test::WriteFile(dir / "R/" + name, "");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);

    // Taken from the file system and not written out, because a directory lists its entries in no
    // promised order.
    std::vector<std::string> expected = test::ListingOrder(dir / "L");
    for (const std::string& name : test::ListingOrder(dir / "R")) {
        // b, c and m exist on both sides and already have their place among the left entries, so
        // only these three are appended.
        if (name == "d" || name == "e" || name == "z") expected.push_back(name);
    }
    std::vector<std::string> names;
    for (const auto& child : result.tree->Children) names.push_back(child->Name);
    EXPECT_EQ(names, expected);
}

// The times are crossed on purpose: "a" is newer on the left and "a " newer on the right, so a
// pairing by trimmed names would show up as wrong states.
TEST(Analysis, PairsByTheExactName) {
    // On Linux "a" and "a " are two files; pairing them by trimmed names swapped their
    // contents, and "report " replaced "report".
    TempDir dir;
    test::WriteFile(dir / "L/a", "left a");
    test::WriteFile(dir / "L/a ", "left a blank");
    test::WriteFile(dir / "R/a ", "right a blank");
    test::WriteFile(dir / "R/a", "right a");
    test::SetMTime(dir / "L/a", kBase + 10);
    test::SetMTime(dir / "R/a", kBase);
    test::SetMTime(dir / "L/a ", kBase);
    test::SetMTime(dir / "R/a ", kBase + 10);
    // These two get no set time and need none: each stands alone under its exact name, so the
    // states are 1 and 2 whatever their times are.
    test::WriteFile(dir / "L/report ", "new report");
    test::WriteFile(dir / "R/report", "old report");
    // The same rule for folders: "dir " and "dir" stay apart, and so do the files of one name
    // inside them.
    test::WriteFile(dir / "L/dir /inner.txt", "in dir blank");
    test::WriteFile(dir / "R/dir/inner.txt", "in dir");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(Flatten(*result.tree), (std::map<std::string, std::string>{
                                         {"a", "4"},
                                         {"a ", "3"},
                                         {"report ", "1"},
                                         {"report", "2"},
                                         {"dir ", "1 1/0/1"},
                                         {"dir /inner.txt", "1"},
                                         {"dir", "2 1/1/0"},
                                         {"dir/inner.txt", "2"},
                                     }));
    for (const auto& node : result.tree->Children) {
        if (node->Name == "a" || node->Name == "a ") {
            // The paths must keep the trailing blank too; a trimmed path would open the
            // neighbouring file.
            EXPECT_EQ(node->LeftPath(), dir / "L/" + node->Name);
            EXPECT_EQ(node->RightPath(), dir / "R/" + node->Name);
        }
        if (node->Name == "dir ") {
            ASSERT_EQ(node->ChildCount, 1);
            EXPECT_EQ(node->Children[0]->LeftPath(), dir / "L/dir /inner.txt");
            // The parent exists only on the left, so a file below it has no right path at all.
            EXPECT_EQ(node->Children[0]->RightPath(), "");
        }
    }
}

// The packed form keeps the year since 1980 in its top seven bits: 2044 gives 64, which sets bit
// 31, and 2050 gives 70. Comparisons must therefore treat the value as unsigned.
TEST(Analysis, FilesDatedAfter2043AreNewer) {
    // From 2044 the packed date-time has its top bit set; as a signed number it would come
    // before 1980 and an old file would replace the new one.
    const time_t y2050 = 2540000000;  // 2050-06-27
    const time_t y2020 = 1600000000;
    TempDir dir;
    test::WriteFile(dir / "L/future.txt", "2050");
    test::WriteFile(dir / "R/future.txt", "2020");
    test::WriteFile(dir / "L/past.txt", "2020");
    test::WriteFile(dir / "R/past.txt", "2050");
    test::WriteFile(dir / "L/both.txt", "2050");
    test::WriteFile(dir / "R/both.txt", "2050, later");
    test::SetMTime(dir / "L/future.txt", y2050);
    test::SetMTime(dir / "R/future.txt", y2020);
    test::SetMTime(dir / "L/past.txt", y2020);
    test::SetMTime(dir / "R/past.txt", y2050);
    test::SetMTime(dir / "L/both.txt", y2050);
    // Both sides have the top bit set here, so this pair shows that the order within such late
    // dates is still right: four seconds later is newer.
    test::SetMTime(dir / "R/both.txt", y2050 + 4);
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(Flatten(*result.tree),
              (std::map<std::string, std::string>{
                  {"future.txt", "4"}, {"past.txt", "3"}, {"both.txt", "3"}}));
    for (const auto& node : result.tree->Children) {
        if (node->Name == "future.txt") {
            // Proves that the sample really reaches the critical range, as the field is signed.
            // Without it, the states above could be right for the wrong reason.
            EXPECT_LT(node->LeftTime, 0) << "the top bit is set";
        }
    }
}

// One file on both sides and one on the left only, to show what a node holds for a side that
// exists and for one that does not.
TEST(Analysis, ResultNodesCarryBothSides) {
    TempDir dir;
    test::WriteFile(dir / "L/f", "left");
    test::WriteFile(dir / "R/f", "right side");
    test::SetMTime(dir / "L/f", kBase + 4);
    test::SetMTime(dir / "R/f", kBase);
    test::WriteFile(dir / "L/only", "1");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);
    for (const auto& node : result.tree->Children) {
        if (node->Name == "f") {
            EXPECT_EQ(node->State, stLeftNewer);
            EXPECT_EQ(node->LeftPath(), dir / "L/f");
            EXPECT_EQ(node->RightPath(), dir / "R/f");
            // The lengths of "left" and "right side" in bytes.
            EXPECT_EQ(node->LeftSize, 4);
            EXPECT_EQ(node->RightSize, 10);
            // Four seconds are two steps of the packed time. The plain subtraction works because
            // both times lie in the same minute; across a minute the packed fields would not
            // differ by the step count.
            EXPECT_EQ(node->LeftTime - node->RightTime, 2);
            EXPECT_EQ(node->LeftAttr, 0x20);
        } else {
            EXPECT_EQ(node->State, stLeftOnly);
            // An absent side has -1 as time and attributes, size 0 and an empty path. Code that
            // reads a side must check for this first, since -1 is also a valid bit pattern of the
            // packed field.
            EXPECT_EQ(node->RightTime, -1);
            EXPECT_EQ(node->RightAttr, -1);
            EXPECT_EQ(node->RightSize, 0);
            EXPECT_TRUE(node->RightPath().empty());
        }
    }
}

// Two roots as a user might type them, blanks included, and the verdict expected for them.
struct PairCase {
    std::string left;
    std::string right;
    int expected;
};

// Judges each pair in the given order only; where both orders matter, the table lists both.
void ExpectPairs(const std::vector<PairCase>& cases) {
    for (const PairCase& c : cases) {
        auto job = LocalJob(c.left, c.right);
        // Only the right side is switched to the network kind, so network names belong on the
        // right in these tables. JudgesNetworkFoldersByName covers two network sides.
        if (IsNetworkPath(c.right)) job->RFolder.DeviceType = FolderSource::kNetwork;
        // The brackets in the message make leading and trailing blanks visible.
        EXPECT_EQ(CheckFolderPair(*job), c.expected) << "[" << c.left << "] [" << c.right << "]";
    }
}

// A root is judged by where it really leads, not by its text. A link lying somewhere inside a tree
// does not count: other/into-L points to L/sub, yet "other" and "L/sub" are a valid pair, while
// other/into-L used as a root itself is nested in L.
TEST(CheckFolderPair, JudgesTheFoldersThemselves) {
    TempDir dir;
    for (const char* folder :
         {"L/sub/deep", "srv/a", "backup/srv/a", "data", "data2/x", "Data", "other"}) {
        test::MakeDirs(dir / folder);
    }
    // Three links: one to the whole left root, one from "other" into the left tree, and one from
    // inside the left tree out to "other".
    ASSERT_EQ(symlink((dir / "L").c_str(), (dir / "link-to-L").c_str()), 0);
    ASSERT_EQ(symlink((dir / "L/sub").c_str(), (dir / "other/into-L").c_str()), 0);
    // A relative target is resolved from the folder that holds the link, so this leads to "other"
    // beside L, not to a folder below it.
    ASSERT_EQ(symlink("../other", (dir / "L/out").c_str()), 0);
    // The same folder seen from the current directory, to show that relative and absolute
    // spellings are brought together before they are compared.
    const std::string relativeL =
        std::filesystem::relative(dir / "L", std::filesystem::current_path()).string();
    ASSERT_FALSE(relativeL.starts_with('/'));

    // Folders that do not exist yet are judged too: the existing part is resolved and the rest
    // kept, so link-to-L/not-yet equals L/not-yet. Names are compared whole and with their case on
    // local folders, so "data" neither contains "data2" nor equals "Data".
    ExpectPairs({
        {"", dir / "L", kPairFolderMissing},
        {dir / "L", "  ", kPairFolderMissing},
        // The same folder, however written.
        {dir / "L", dir / "L", kPairSameFolder},
        {dir / "L", dir / "L/", kPairSameFolder},
        {dir / "L", dir / "L/sub/..", kPairSameFolder},
        {dir / "L", dir / "./L/./", kPairSameFolder},
        {dir / "L", dir / "link-to-L", kPairSameFolder},
        {dir / "L", relativeL, kPairSameFolder},
        {" " + dir / "L", dir / "L ", kPairSameFolder},  // typed blanks around a root
        // One inside the other.
        {dir / "L", dir / "L/sub", kPairNested},
        {dir / "L/sub/deep", dir / "L", kPairNested},
        {dir / "L", dir / "L/sub/../sub/deep/", kPairNested},
        {dir / "L", relativeL + "/sub", kPairNested},
        {dir / "L", dir / "link-to-L/sub", kPairNested},
        {dir / "L/sub", dir / "other/into-L/deep", kPairNested},
        {dir / "L", dir / "other/into-L", kPairNested},
        {dir / "other", dir / "L/out", kPairSameFolder},
        {dir / "other", dir / "L/sub", kPairValid},
        {dir / "L", dir / "L/not-yet", kPairNested},
        {dir / "L/not-yet", dir / "L/not-yet/below", kPairNested},
        {dir / "L/not-yet/..", dir / "L", kPairSameFolder},
        {dir / "link-to-L/not-yet", dir / "L/not-yet", kPairSameFolder},
        {"/", dir / "L", kPairNested},
        // Not nested, whatever the names share.
        {dir / "srv/a", dir / "backup/srv/a", kPairValid},
        {dir / "data", dir / "data2", kPairValid},
        {dir / "data", dir / "data2/x", kPairValid},
        {dir / "data", dir / "Data", kPairValid},
        {dir / "L/not-yet", dir / "L/not-yet2", kPairValid},
        {dir / "L/sub", dir / "other", kPairValid},
        // Network folders by name, in any letter case.
        {dir / "data", "\\\\server\\share\\data", kPairValid},
        {dir / "data", "\\\\server\\share", kPairValid},
    });
}

TEST(CheckFolderPair, JudgesNetworkFoldersByName) {
    // Builds its own job, as both sides must be of the network kind here.
    const auto pair = [](const std::string& left, const std::string& right) {
        Job job;
        job.LFolder.DeviceType = FolderSource::kNetwork;
        job.LFolder.FolerAllName = left;
        job.RFolder.DeviceType = FolderSource::kNetwork;
        job.RFolder.FolerAllName = right;
        return CheckFolderPair(job);
    };
    EXPECT_EQ(pair("\\\\nas\\share\\data", "smb://NAS/Share/data/"), kPairSameFolder);
    EXPECT_EQ(pair("\\\\nas\\share\\data", "\\\\nas\\share\\DATA\\x"), kPairNested);
    EXPECT_EQ(pair("\\\\nas\\share\\data\\x\\..", "\\\\nas\\share\\data"), kPairSameFolder);
    EXPECT_EQ(pair("\\\\nas\\share", "\\\\nas\\share2"), kPairValid);
    EXPECT_EQ(pair("\\\\nas\\share\\data", "\\\\nas\\share\\data2"), kPairValid);
    EXPECT_EQ(pair("\\\\nas\\share\\data", "\\\\other\\share\\data"), kPairValid);
}

// A bind mount is no link, so resolving the paths does not reveal it: "mnt" and "L" share no
// parent below the temporary folder, and still show the same files. The verdict has to take the
// mounts into account.
TEST(CheckFolderPair, ABindMountIntoTheOtherTreeIsNested) {
    TempDir dir;
    test::MakeDirs(dir / "L/sub/deep");
    test::MakeDirs(dir / "L/sub/door");
    test::MakeDirs(dir / "mnt");
    test::MakeDirs(dir / "elsewhere/inner");
    test::MakeDirs(dir / "unrelated");
    // Gives false where the kernel refuses, and leaves the reason in errno for the message below.
    // A bind mount needs neither a file system type nor data, hence the null pointers.
    const auto bind = [](const std::string& from, const std::string& to) {
        return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    // Binding needs CAP_SYS_ADMIN. CI runs as root and may bind; where the kernel refuses
    // (an unprivileged container), the link cases of the table above are all that can be
    // shown, and the bind cases below are not asserted.
    if (bind(dir / "L/sub", dir / "mnt")) {
        // A right folder that is a bind mount of a folder inside the left tree, or of it.
        ExpectPairs({
            {dir / "L", dir / "mnt", kPairNested},
            {dir / "L", dir / "mnt/deep", kPairNested},
            {dir / "mnt/deep", dir / "L", kPairNested},
            {dir / "L/sub", dir / "mnt", kPairSameFolder},
            {dir / "L/sub/deep", dir / "mnt/deep/", kPairSameFolder},
            {dir / "unrelated", dir / "mnt", kPairValid},
            {dir / "L/sub/deep", dir / "mnt/door", kPairValid},
        });
        // Detached at once, even if still in use, because the pairs at the end expect "mnt" to be
        // an ordinary folder again.
        EXPECT_EQ(umount2((dir / "mnt").c_str(), MNT_DETACH), 0);
    } else {
        std::cout << "mount --bind refused (" << std::strerror(errno)
                  << "): bind cases not asserted\n";
    }
    // The opposite direction to the block above: here the mount lies inside the left tree and the
    // right root is its source. L/sub/deep stays valid, because the mounted "door" is beside it
    // and not below it.
    if (bind(dir / "elsewhere", dir / "L/sub/door")) {
        // A mount inside the left tree that shows the right folder: the scan of the left side
        // would list the right folder's own contents.
        ExpectPairs({
            {dir / "L", dir / "elsewhere", kPairNested},
            {dir / "L", dir / "elsewhere/inner", kPairNested},
            {dir / "L/sub/deep", dir / "elsewhere", kPairValid},
            {dir / "L", dir / "unrelated", kPairValid},
        });
        EXPECT_EQ(umount2((dir / "L/sub/door").c_str(), MNT_DETACH), 0);
    }
    // The control: the same paths are valid once nothing is bound, so the nested verdicts came
    // from the mounts. It also holds where binding was refused.
    ExpectPairs({{dir / "L", dir / "mnt", kPairValid},  // unbound: ordinary folders again
                 {dir / "L", dir / "elsewhere", kPairValid}});
}

// With both sides missing, the right one is reported. A root that is a plain file counts as
// unreachable, just like a missing one.
TEST(CheckFoldersReachable, ReportsTheRightSideFirst) {
    TempDir dir;
    test::MakeDirs(dir / "L");
    test::MakeDirs(dir / "R");
    test::WriteFile(dir / "file", "");
    const auto answering = [](const FolderSource&) { return ErrorCode(); };
    const auto silent = [](const FolderSource&) { return ErrorCode(kErrorNoNetwork); };
    struct Case {
        std::string left;
        std::string right;
        int rightType;
        // Passed to CheckFoldersReachable in place of a real network check.
        NetworkProbe probe;
        int expected;
    } cases[] = {
        {dir / "L", dir / "R", FolderSource::kLocal, answering, 0},
        {dir / "missing", dir / "R", FolderSource::kLocal, answering, kLeftUnreachable},
        {dir / "file", dir / "R", FolderSource::kLocal, answering, kLeftUnreachable},
        {dir / "L", dir / "missing", FolderSource::kLocal, answering, kRightUnreachable},
        {dir / "missing", dir / "missing", FolderSource::kLocal, answering, kRightUnreachable},
        {dir / "L", "\\\\srv\\share", FolderSource::kNetwork, answering, 0},
        {dir / "L", "\\\\srv\\share", FolderSource::kNetwork, silent, kRightUnreachable},
        {dir / "missing", "\\\\srv\\share", FolderSource::kNetwork, silent, kRightUnreachable},
    };
    for (const Case& c : cases) {
        auto job = LocalJob(c.left, c.right);
        // LocalJob made both sides local; only the right one varies in this table.
        job->RFolder.DeviceType = c.rightType;
        EXPECT_EQ(CheckFoldersReachable(*job, c.probe), c.expected) << c.left << " " << c.right;
    }
}

// Covers zero, a negative number and values above the known kinds, on either side and on both. As
// with missing folders, the right side wins when both are wrong.
TEST(RunAnalysis, RefusesASideOfUnknownKind) {
    // Such a side used to be scanned as empty, and a sync then copied older files over its
    // newer ones.
    TempDir dir;
    test::WriteFile(dir / "L/a.txt", "");
    test::WriteFile(dir / "R/a.txt", "");
    // The folder kind given to each side, and the side that must be named as unreachable.
    struct Case {
        int leftType;
        int rightType;
        int side;
    } cases[] = {
        {FolderSource::kLocal, 0, kRightUnreachable},  {FolderSource::kLocal, 3, kRightUnreachable},
        {FolderSource::kLocal, -1, kRightUnreachable}, {0, FolderSource::kLocal, kLeftUnreachable},
        {7, FolderSource::kNetwork, kLeftUnreachable}, {5, 5, kRightUnreachable},
    };
    for (const Case& c : cases) {
        auto job = LocalJob(dir / "L", dir / "R");
        job->LFolder.DeviceType = c.leftType;
        job->RFolder.DeviceType = c.rightType;
        // A new sink for each case, since the checks below expect exactly one report in it.
        RecordingSink sink;
        const AnalysisResult result =
            RunAnalysis(*job, sink, [](const FolderSource&) { return ErrorCode(); });
        EXPECT_EQ(result.noConnect, c.side) << c.leftType << " " << c.rightType;
        EXPECT_EQ(result.noConnectCode, kErrorUnknownDeviceType);
        // Without a tree there is nothing a later synchronisation could act on.
        EXPECT_FALSE(result.tree);
        // The sink must hear of the same side as the result, and only once.
        EXPECT_EQ(sink.noConnect, std::vector<int>{c.side});
        // Not even the opening progress report may come, as the refusal precedes the scan.
        EXPECT_TRUE(sink.progress.empty());
    }
    // The message for the user has to name the field that holds the bad value.
    EXPECT_NE(UnreachableReason(kErrorUnknownDeviceType).find("DeviceType"), std::string::npos);
}

// The analysis as nobody, written out: the unreachable side and its code, the folders not
// listed as the result and the sink have them, and the result tree.
std::string AnalyseAsNobody(const Job& job) {
    // Permission bits do not stop root from listing a folder, so these cases need an unprivileged
    // user. Everything seen is written into one string inside the callback, and the tests compare
    // that string outside it.
    return test::RunAsNobody([&job] {
        RecordingSink sink;
        const AnalysisResult result = RunAnalysis(job, sink);
        std::string text = "noConnect " + std::to_string(result.noConnect) + " " +
                           std::to_string(result.noConnectCode.Number()) + "\n";
        for (const NotListedFolder& folder : result.notListed) {
            text += "not listed " + folder.path + " " + std::to_string(folder.code.Number()) + "\n";
        }
        // Written beside the result's own list, so the expected text shows that the sink was told
        // of the same folders in the same order.
        for (const std::string& line : sink.notListed) text += "reported " + line + "\n";
        // An unreachable root leaves no tree, and the text then ends after its first line.
        if (result.tree) {
            for (const auto& [path, state] : Flatten(*result.tree)) {
                text += path + ": " + state + "\n";
            }
            text += "root " + RootCounts(*result.tree) + "\n";
        }
        return text;
    });
}

// A folder that could not be listed must not be taken for an empty one: its files would look
// deleted on that side and be copied or overwritten from the other.
TEST(RunAnalysis, FoldersThatCannotBeListedAreReportedAndLeftAlone) {
    TempDir dir;
    // Every folder above the temporary one must let nobody pass, or the whole tree would be out of
    // reach and the test would prove nothing.
    ASSERT_TRUE(test::SearchableByOthers(dir.path())) << "nobody cannot reach " << dir.path();
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    Build(dir / "L", {{"keep.txt"},
                      {"locked/f.txt", 0},
                      {"locked/other.txt", 0},
                      {"secret/s.txt"},
                      {"open/g.txt"}});
    Build(dir / "R", {{"locked/f.txt", 10}, {"open/g.txt"}});
    // The right folder can be written and entered but not listed; the left one not at all.
    ASSERT_EQ(chmod((dir / "R/locked").c_str(), 0333), 0);
    // Only the owner has rights here, so nobody can neither list the folder nor enter it.
    ASSERT_EQ(chmod((dir / "L/secret").c_str(), 0700), 0);
    auto job = LocalJob(dir / "L", dir / "R");

    const std::string seen = AnalyseAsNobody(*job);
    // "locked" has 0/0/0 although its left side could be read: with the right side unknown,
    // other.txt must not count as left only. The root's 2/0/1 is keep.txt and open/g.txt, with
    // keep.txt the one change to the right.
    const std::string expected =
        "noConnect 0 0\n"
        "not listed " +
        dir / "L/secret" +
        " 5\n"
        "not listed " +
        dir / "R/locked" +
        " 5\n"
        "reported " +
        dir / "L/secret" +
        " 5\n"
        "reported " +
        dir / "R/locked" +
        " 5\n"
        "keep.txt: 1\n"
        "locked: 0 0/0/0\n"
        "open: 0 1/0/0\n"
        "open/g.txt: 0\n"
        "secret: 1 0/0/0\n"
        "root 2/0/1\n";
    EXPECT_EQ(seen, expected);
}

// Below the root an unlisted folder is skipped, but an unlisted root ends the analysis, since
// nothing on that side could be judged.
TEST(RunAnalysis, ARootThatCannotBeListedIsUnreachable) {
    TempDir dir;
    ASSERT_TRUE(test::SearchableByOthers(dir.path())) << "nobody cannot reach " << dir.path();
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    Build(dir / "L", {{"a.txt"}});
    Build(dir / "R", {{"a.txt", 10}});
    Build(dir / "R2", {{"a.txt", 10}});
    ASSERT_EQ(chmod((dir / "R").c_str(), 0333), 0);   // written, not listed
    // Others may read this folder but not enter it, so the names can be listed while asking for a
    // file's time or size fails. That is as useless as no listing.
    ASSERT_EQ(chmod((dir / "R2").c_str(), 0744), 0);  // listed names, but no times or sizes
    // Each locked folder is tried as the right and then as the left root, so the expected side
    // changes from 2 to 1 while the code stays the same.
    for (const std::string& right : {dir / "R", dir / "R2"}) {
        EXPECT_EQ(AnalyseAsNobody(*LocalJob(dir / "L", right)), "noConnect 2 5\n") << right;
        EXPECT_EQ(AnalyseAsNobody(*LocalJob(right, dir / "L")), "noConnect 1 5\n") << right;
    }
}

// Both roots are missing, so this also shows that the worker reports the right side first, as
// CheckFoldersReachable does.
TEST(Analyzer, UnreachableFolderEndsWithoutResult) {
    TempDir dir;
    test::MakeDirs(dir / "L");
    auto job = LocalJob(dir / "missing", dir / "also-missing");
    RecordingSink sink;
    AnalysisResult seen;
    bool ended = false;
    {
        // The handler writes to locals declared before the worker, so they outlive it. It sets
        // sink.ended as its last step; a report after that would fail in Check.
        Analyzer worker(*job, sink, [&](AnalysisResult r) {
            seen = std::move(r);
            ended = true;
            sink.ended = true;
        });
        // The checks below read what the handler stored, so they must come after the wait; leaving
        // the block then destroys the worker as well.
        worker.Wait();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(seen.noConnect, kRightUnreachable);
    EXPECT_FALSE(seen.tree);
    EXPECT_EQ(sink.noConnect, std::vector<int>{kRightUnreachable});
    EXPECT_TRUE(sink.progress.empty());
}

// The first report carries the total and position 0; the later ones carry total 0 and a position
// that must not fall.
TEST(Analyzer, ReportsStartTotalAndGrowingPositions) {
    TempDir dir;
    for (int i = 0; i < 30; ++i) {
        // 30 files in five folders on the left. The right side lacks every third one, which leaves
        // 20.
        test::WriteFile(dir / ("L/d" + std::to_string(i % 5) + "/f" + std::to_string(i)), "");
        if (i % 3 != 0) {
            test::WriteFile(dir / ("R/d" + std::to_string(i % 5) + "/f" + std::to_string(i)), "");
        }
    }
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    std::unique_ptr<FileNode> tree;
    // Declared after the tree and the sink, so it is destroyed before the objects that its handler
    // uses.
    Analyzer worker(*job, sink, [&](AnalysisResult r) {
        tree = std::move(r.tree);
        sink.ended = true;
    });
    worker.Wait();
    ASSERT_TRUE(tree);
    ASSERT_FALSE(sink.progress.empty());
    // The total counts the files found on both sides, 30 + 20, not the pairs.
    EXPECT_EQ(sink.progress.front(), (std::pair<int64_t, int64_t>{30 + 20, 0}));
    int64_t last = 0;
    for (size_t i = 1; i < sink.progress.size(); ++i) {
        EXPECT_EQ(sink.progress[i].first, 0);
        EXPECT_GE(sink.progress[i].second, last);
        last = sink.progress[i].second;
    }
    // Positions count compared items, and a pair is one item, so the last position is 30 and not
    // the 50 of the total.
    EXPECT_EQ(last, 30);
    EXPECT_EQ(tree->FileCount, 30);
}

// With no files to compare, no report follows the opening one, whose total is 0.
TEST(Analyzer, BothEmptySendsOnlyTheStart) {
    TempDir dir;
    test::MakeDirs(dir / "L");
    test::MakeDirs(dir / "R");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    Analyzer worker(*job, sink, [&](AnalysisResult) { sink.ended = true; });
    worker.Wait();
    EXPECT_EQ(sink.progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
}

// Recomputes a folder's counters from the nodes it holds.
void ExpectCountersCoverTheTree(const FileNode& folder, const std::string& at) {
    // The counters are built up again from the leaves. A clash adds a file but no change, because
    // its state matches neither of the two tests below.
    int32_t files = 0, left = 0, right = 0;
    for (const auto& child : folder.Children) {
        if (child->ItemIsFolder == 1) {
            // The subfolder is checked first, so its counters can then be used for the sum of this
            // folder.
            ExpectCountersCoverTheTree(*child, at + child->Name + "/");
            files += child->FileCount;
            left += child->LeftChanges;
            right += child->RightChanges;
        } else {
            ++files;
            // The comparison gives 0 or 1. A newer or additional file on the right means a change
            // on the left side, and the next line is the mirror image.
            left += child->State == stRightOnly || child->State == stRightNewer;
            right += child->State == stLeftOnly || child->State == stLeftNewer;
        }
    }
    EXPECT_EQ(folder.FileCount, files) << at;
    EXPECT_EQ(folder.LeftChanges, left) << at;
    EXPECT_EQ(folder.RightChanges, right) << at;
}

// The left side holds 200 files and the right side the even half of them. Cancelling must still
// deliver a tree through the end handler, and its counters must match the nodes it holds, whatever
// was left out.
TEST(Analyzer, CancelLeavesAConsistentPartialTree) {
    TempDir dir;
    for (int d = 0; d < 20; ++d) {
        for (int f = 0; f < 10; ++f) {
            const std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f);
            test::WriteFile(dir / ("L/" + rel), "");
            if (f % 2 == 0) test::WriteFile(dir / ("R/" + rel), "");
        }
    }
    auto job = LocalJob(dir / "L", dir / "R");

    // Presses Cancel while the third folder's progress report is handled.
    class CancellingSink : public RecordingSink {
      public:
        explicit CancellingSink(JobRunState& state) : m_state(state) {}
        void EngineProgress(int64_t total, int64_t position) override {
            RecordingSink::EngineProgress(total, position);
            // The fourth report is the third folder's, after the opening one. The base class has
            // to record the report first, or the size would lag by one and a fourth folder would
            // be compared.
            if (progress.size() == 4) m_state.StopRequested = true;
        }

      private:
        JobRunState& m_state;
    };
    // Declared before the sink and the worker, which hold a reference to it and a pointer into it.
    JobRunState state;
    CancellingSink sink(state);

    AnalysisResult seen;
    Analyzer worker(
        *job, sink,
        [&](AnalysisResult r) {
            seen = std::move(r);
            sink.ended = true;
        },
        ProbeNetworkFolder, &state.StopRequested);
    worker.Wait();
    ASSERT_TRUE(sink.ended);
    ASSERT_TRUE(seen.tree);
    EXPECT_TRUE(seen.cancelled);
    // Less than all 200 files proves that the cancel took effect; the 30 from the three folders
    // already reported must be in the tree.
    EXPECT_LT(seen.tree->FileCount, 200);
    EXPECT_GE(seen.tree->FileCount, 30);
    EXPECT_EQ(seen.comparedFiles, seen.tree->FileCount);
    // Checks each folder down to the leaves, including one in which the comparison may have
    // stopped.
    ExpectCountersCoverTheTree(*seen.tree, "/");
}

// --- Pairing cross-check against a plain linear search, on generated trees. ---

// Entries are listed in a folder named after their place ("/L/3/1/"), as a scan lists them.
std::unique_ptr<FileNode> RandomTree(std::mt19937& rng, int depth, const std::string& at) {
    // Names that differ only in case or blanks must stay apart. With ten names and up to eight
    // children, repeated names in one folder are also common, which tests the order in which equal
    // names are paired.
    static const char* const kNames[] = {"a", " a", "a ", "b", "B", "c", " c ", "d", "e", "f"};
    auto root = std::make_unique<FileNode>();
    const FolderPath folder = MakeFolderPath(at);
    // Only four different times, so that equal times come up about as often as needed beside newer
    // ones. The upper end of `pick` must stay the last index of kNames.
    std::uniform_int_distribution<int> count(0, 8), pick(0, 9), time(0, 3), kind(0, 3);
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        // Uses the position and not the name, so two folders of one name hold children with
        // different paths and a swapped pairing becomes visible.
        const std::string below = at + std::to_string(i) + "/";
        std::unique_ptr<FileNode> child = depth > 0 && kind(rng) == 0
                                              ? RandomTree(rng, depth - 1, below)
                                              : std::make_unique<FileNode>();
        // An entry with children has to be a folder; one without becomes a folder in one case out
        // of four, which gives empty folders too.
        child->IsFolder = child->ChildCount > 0 || kind(rng) == 1 ? 1 : 0;
        child->FileName = kNames[pick(rng)];
        // Every child of this call shares the one folder path, as entries from one listing do.
        child->SetListedIn(folder);
        child->FileTime = time(rng);
        child->Attributes = child->IsFolder ? 0x10 : 0x20;
        root->AddChild(std::move(child));
    }
    return root;
}

// The pairing as a straightforward search: the first unmatched right child of the same
// name, byte for byte, counted and ordered the same way.
void LinearCompare(FileNode& left, FileNode& right, FileNode& out);

// Copies an entry without a partner, and all that lies below it, to the result. The other side's
// path stays empty, and no clash can arise, as there is nothing to clash with.
void LinearOneSided(FileNode& entry, FileNode& out, bool leftSide) {
    auto node = std::make_unique<FileNode>();
    node->ItemIsFolder = entry.IsFolder;
    node->State = leftSide ? stLeftOnly : stRightOnly;
    node->Name = entry.FileName;
    leftSide ? node->SetLeftFolder(entry.ListedIn()) : node->SetRightFolder(entry.ListedIn());
    if (entry.IsFolder == 1) {
        // Comparing against an empty folder sends every entry below through this function again,
        // with the same side.
        FileNode nothing;
        leftSide ? LinearCompare(entry, nothing, *node) : LinearCompare(nothing, entry, *node);
        out.FileCount += node->FileCount;
        out.LeftChanges += node->LeftChanges;
        out.RightChanges += node->RightChanges;
    } else {
        ++out.FileCount;
        // A left-only file would be copied to the right, so it counts as a right change, and the
        // other way round.
        ++(leftSide ? out.RightChanges : out.LeftChanges);
    }
    out.AddChild(std::move(node));
}

void LinearCompare(FileNode& left, FileNode& right, FileNode& out) {
    // Only the counters start again from zero; the caller has to pass a node without children.
    out.FileCount = out.LeftChanges = out.RightChanges = out.Clashes = 0;
    for (const auto& a : left.Children) {
        FileNode* match = nullptr;
        for (const auto& b : right.Children) {
            // Skipping matched entries pairs repeated names in order: two "b" on the left and
            // three on the right give two pairs and one right-only "b".
            if (!b->Matched && b->FileName == a->FileName) {
                match = b.get();
                break;
            }
        }
        if (match == nullptr) {
            LinearOneSided(*a, out, true);
            continue;
        }
        // Set before the kinds are compared, so a clash uses up its partner too and the last loop
        // does not list it again as right only.
        match->Matched = true;
        auto node = std::make_unique<FileNode>();
        node->ItemIsFolder = a->IsFolder;
        node->Name = a->FileName;
        // The name alone chooses the partner. A left folder "a" facing a right file "a" and then a
        // right folder "a" clashes with the file, and the second one is right only.
        if (a->IsFolder != match->IsFolder) {
            // A file facing a folder: a leaf, compared as one item, changing nothing.
            node->ItemIsFolder = 0;
            node->State = stKindClash;
            node->SetLeftFolder(a->ListedIn());
            node->SetRightFolder(match->ListedIn());
            ++out.FileCount;
            ++out.Clashes;
            out.AddChild(std::move(node));
            continue;
        }
        // Folders get a state from their times as well, but only files add to the changes below. A
        // signed comparison is enough, as the generated times run from 0 to 3.
        node->State = a->FileTime > match->FileTime   ? stLeftNewer
                      : a->FileTime < match->FileTime ? stRightNewer
                                                      : stSame;
        node->SetLeftFolder(a->ListedIn());
        node->SetRightFolder(match->ListedIn());
        if (a->IsFolder == 1) {
            LinearCompare(*a, *match, *node);
            out.FileCount += node->FileCount;
            out.Clashes += node->Clashes;
            out.LeftChanges += node->LeftChanges;
            out.RightChanges += node->RightChanges;
        } else {
            ++out.FileCount;
            out.LeftChanges += node->State == stRightNewer;
            out.RightChanges += node->State == stLeftNewer;
        }
        out.AddChild(std::move(node));
    }
    // Runs after all left entries are placed, which gives the required order and makes sure that
    // what is unmatched now has no partner.
    for (const auto& b : right.Children) {
        if (!b->Matched) LinearOneSided(*b, out, false);
    }
}

// LinearCompare leaves its marks on the right tree. They must be cleared before the same tree goes
// to FolderComparer, so that both start from equal input.
void ResetMatched(FileNode& node) {
    node.Matched = false;
    for (const auto& child : node.Children) ResetMatched(*child);
}

// Unlike Flatten, it keeps the order and repeated names, and includes both paths and the clashes,
// so two equal texts mean equal trees below the root. The brackets make blanks in names visible.
std::string Describe(const FileNode& node, int depth = 0) {
    std::string text;
    for (const auto& child : node.Children) {
        text += std::string(static_cast<size_t>(depth), ' ') + "[" + child->Name + "] " +
                std::to_string(child->State) + " " + child->LeftPath() + "|" + child->RightPath() +
                " " + std::to_string(child->FileCount) + "/" + std::to_string(child->LeftChanges) +
                "/" + std::to_string(child->RightChanges) + "/" + std::to_string(child->Clashes) +
                "\n" + Describe(*child, depth + 1);
    }
    return text;
}

// Compares the indexed pairing with the slow but obvious one over many trees; a mismatch in order,
// state, path or counter fails.
TEST(Pairing, HashIndexMatchesLinearSearch) {
    Job job;
    // Fixed seeds repeat the same trees on each run, and the seed in the message leads straight to
    // the failing one.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        // Both trees draw from one generator, so swapping these two lines would change the trees
        // behind each seed.
        auto left = RandomTree(rng, 3, "/L/");
        auto right = RandomTree(rng, 3, "/R/");
        FileNode expected, actual;
        LinearCompare(*left, *right, expected);
        ResetMatched(*right);
        FolderComparer(job, nullptr).CompareFolders(*left, *right, actual);
        ASSERT_EQ(Describe(actual), Describe(expected)) << "seed " << seed;
        // Describe starts with the children, so the root's own counters are compared here.
        ASSERT_EQ(RootCounts(actual), RootCounts(expected)) << "seed " << seed;
    }
}

// In this mode the comparer gives up the scanned nodes as it goes. The expected text therefore has
// to come from LinearCompare first, while both trees are still whole.
TEST(Pairing, ReleasingComparedFoldersGivesTheSameResult) {
    Job job;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::mt19937 rng(seed);
        auto left = RandomTree(rng, 3, "/L/");
        auto right = RandomTree(rng, 3, "/R/");
        FileNode expected;
        LinearCompare(*left, *right, expected);
        ResetMatched(*right);

        auto released = std::make_unique<FileNode>();
        FolderComparer comparer(job, nullptr);
        // Has to be set before CompareFolders, which otherwise leaves the scanned trees in place.
        comparer.ReleaseComparedFolders();
        comparer.CompareFolders(*left, *right, *released);
        EXPECT_TRUE(left->Children.empty()) << "seed " << seed;
        // The count is kept apart from the list, so it must be reset along with it.
        EXPECT_EQ(left->ChildCount, 0) << "seed " << seed;
        EXPECT_TRUE(right->Children.empty()) << "seed " << seed;
        EXPECT_EQ(right->ChildCount, 0) << "seed " << seed;
        // The result keeps its paths once the scanned trees are gone.
        left.reset();
        right.reset();
        // Describe reads the left and right path of every node, so a result that still relied on
        // the scanned trees would fail here.
        ASSERT_EQ(Describe(*released), Describe(expected)) << "seed " << seed;
        ASSERT_EQ(RootCounts(*released), RootCounts(expected)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace twinfold
