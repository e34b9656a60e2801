#include "engine/UFileAnalyze.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/EngineSink.h"
#include "engine/UFileStructure.h"
#include "jobs/UTSyncTask.h"
#include "platform/TextTrim.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

constexpr time_t kBase = 1700000000;  // an even second

// Records every report; fails the test when a report arrives after the end handler.
class RecordingSink : public EngineSink {
  public:
    void EngineProgress(int64_t total, int64_t position) override {
        Check();
        progress.push_back({total, position});
    }
    void EngineNoConnect(int side) override {
        Check();
        noConnect.push_back(side);
    }
    void EngineStatus(int, int) override { Check(); }
    void EngineWriteError() override { Check(); }

    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<int> noConnect;
    std::atomic<bool> ended{false};

  private:
    void Check() { EXPECT_FALSE(ended.load()) << "report after the end handler"; }
};

std::unique_ptr<TSyncTask> LocalJob(const std::string& left, const std::string& right) {
    auto job = std::make_unique<TSyncTask>();
    job->SyncName = "test";
    job->LFolder.DeviceType = TFolderSource::kLocal;
    job->LFolder.FolerAllName = left;
    job->RFolder.DeviceType = TFolderSource::kLocal;
    job->RFolder.FolerAllName = right;
    return job;
}

// Every result node as path -> "state" for files, "state fc/lc/rc" for folders.
std::map<std::string, std::string> Flatten(const TFileAttri& root) {
    std::map<std::string, std::string> out;
    std::function<void(const TFileAttri&, const std::string&)> walk = [&](const TFileAttri& node,
                                                                          const std::string& at) {
        for (const auto& child : node.Children) {
            const std::string path = at + child->Name;
            std::string text = std::to_string(child->State);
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

std::string RootCounts(const TFileAttri& root) {
    return std::to_string(root.FileCount) + "/" + std::to_string(root.LeftChanges) + "/" +
           std::to_string(root.RightChanges);
}

// A fixture entry: a file with a time offset from kBase, or a folder.
struct Entry {
    std::string path;
    int offset = 0;  // seconds after kBase; ignored for folders
    bool folder = false;
    std::string content = "x";
};

// Makes the entries below root; every folder gets the time kBase.
void Build(const std::string& root, const std::vector<Entry>& entries) {
    test::MakeDirs(root);
    for (const Entry& e : entries) {
        if (e.folder) {
            test::MakeDirs(root + "/" + e.path);
        } else {
            test::WriteFile(root + "/" + e.path, e.content);
            test::SetMTime(root + "/" + e.path, kBase + e.offset);
        }
    }
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_directory()) test::SetMTime(item.path().string(), kBase);
    }
}

struct TreeCase {
    const char* what;
    std::vector<Entry> left;
    std::vector<Entry> right;
    std::map<std::string, std::string> expected;
    std::string rootCounts;  // FileCount/LeftChanges/RightChanges
};

class AnalysisTable : public ::testing::TestWithParam<TreeCase> {};

TEST_P(AnalysisTable, Classifies) {
    const TreeCase& c = GetParam();
    TempDir dir;
    Build(dir / "L", c.left);
    Build(dir / "R", c.right);
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    AnalysisResult result = RunAnalysis(*job, sink);
    ASSERT_EQ(result.noConnect, 0);
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(Flatten(*result.tree), c.expected) << c.what;
    EXPECT_EQ(RootCounts(*result.tree), c.rootCounts) << c.what;
    EXPECT_EQ(result.comparedFiles, result.tree->FileCount);
}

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
                 {{" a.txt", "4"}},
                 "1/0/1"},
        TreeCase{"left folder facing right file",
                 {{"same/inner.txt"}},
                 {{"same", -100}},
                 {{"same", "4 1/0/1"}, {"same/inner.txt", "1"}},
                 "1/0/1"},
        TreeCase{"left file facing right folder",
                 {{"same", -100}},
                 {{"same/inner.txt"}},
                 {{"same", "3"}},
                 "1/1/0"}),
    [](const ::testing::TestParamInfo<TreeCase>& param) {
        std::string name;
        for (const char* ch = param.param.what; *ch != '\0'; ++ch) {
            name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
        }
        return name;
    });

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

TEST(Analysis, OrdersLeftEntriesFirstThenRightOnlyOnes) {
    TempDir dir;
    for (const char* name : {"a", "b", "c", "k", "m"}) test::WriteFile(dir / "L/" + name, "");
    for (const char* name : {"c", "d", "b", "e", "z", "m"}) test::WriteFile(dir / "R/" + name, "");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);

    std::vector<std::string> expected = test::ListingOrder(dir / "L");
    for (const std::string& name : test::ListingOrder(dir / "R")) {
        if (name == "d" || name == "e" || name == "z") expected.push_back(name);
    }
    std::vector<std::string> names;
    for (const auto& child : result.tree->Children) names.push_back(child->Name);
    EXPECT_EQ(names, expected);
}

TEST(Analysis, EachRightEntryPairsOnce) {
    // " x" and "x " both trim to "x"; the left "x" pairs with whichever the right folder
    // lists first, the other stays right-only.
    TempDir dir;
    test::WriteFile(dir / "L/x", "");
    test::WriteFile(dir / "R/ x", "");
    test::WriteFile(dir / "R/x ", "");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    const AnalysisResult result = RunAnalysis(*job, sink);
    ASSERT_EQ(result.tree->ChildCount, 2);
    const std::string firstListed = test::ListingOrder(dir / "R").front();
    EXPECT_EQ(result.tree->Children[0]->State, stSame);
    EXPECT_EQ(result.tree->Children[0]->RightPath, dir / "R/" + firstListed);
    EXPECT_EQ(result.tree->Children[1]->State, stRightOnly);
    EXPECT_NE(result.tree->Children[1]->RightPath, result.tree->Children[0]->RightPath);
}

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
            EXPECT_EQ(node->LeftPath, dir / "L/f");
            EXPECT_EQ(node->RightPath, dir / "R/f");
            EXPECT_EQ(node->LeftSize, 4);
            EXPECT_EQ(node->RightSize, 10);
            EXPECT_EQ(node->LeftTime - node->RightTime, 2);
            EXPECT_EQ(node->LeftAttr, 0x20);
        } else {
            EXPECT_EQ(node->State, stLeftOnly);
            EXPECT_EQ(node->RightTime, -1);
            EXPECT_EQ(node->RightAttr, -1);
            EXPECT_EQ(node->RightSize, 0);
            EXPECT_TRUE(node->RightPath.empty());
        }
    }
}

TEST(CheckFolderPair, Validates) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    } cases[] = {
        {"", "/b", kPairFolderMissing},
        {"/a", "  ", kPairFolderMissing},
        {"/data", "/data", kPairSameFolder},
        {"/data", "/data/x", kPairNested},
        {"/data/x", "/data", kPairNested},
        {"/data", "/data2/x", kPairNested},
        {"/data", "/data2", kPairValid},
        {"/data", "/Data", kPairValid},
        {"/home/a", "/home/b", kPairValid},
        {"/srv/data", "\\\\server\\share\\data", kPairValid},
        {"/data", "\\\\server\\share", kPairValid},
    };
    for (const Case& c : cases) {
        auto job = LocalJob(c.left, c.right);
        EXPECT_EQ(CheckFolderPair(*job), c.expected) << c.left << " | " << c.right;
    }
}

TEST(CheckFoldersReachable, ReportsTheRightSideFirst) {
    TempDir dir;
    test::MakeDirs(dir / "L");
    test::MakeDirs(dir / "R");
    test::WriteFile(dir / "file", "");
    const auto answering = [](const TFolderSource&) { return 0; };
    const auto silent = [](const TFolderSource&) { return 1203; };
    struct Case {
        std::string left;
        std::string right;
        int rightType;
        NetworkProbe probe;
        int expected;
    } cases[] = {
        {dir / "L", dir / "R", TFolderSource::kLocal, answering, 0},
        {dir / "missing", dir / "R", TFolderSource::kLocal, answering, kLeftUnreachable},
        {dir / "file", dir / "R", TFolderSource::kLocal, answering, kLeftUnreachable},
        {dir / "L", dir / "missing", TFolderSource::kLocal, answering, kRightUnreachable},
        {dir / "missing", dir / "missing", TFolderSource::kLocal, answering, kRightUnreachable},
        {dir / "L", "\\\\srv\\share", TFolderSource::kNetwork, answering, 0},
        {dir / "L", "\\\\srv\\share", TFolderSource::kNetwork, silent, kRightUnreachable},
        {dir / "missing", "\\\\srv\\share", TFolderSource::kNetwork, silent, kRightUnreachable},
    };
    for (const Case& c : cases) {
        auto job = LocalJob(c.left, c.right);
        job->RFolder.DeviceType = c.rightType;
        EXPECT_EQ(CheckFoldersReachable(*job, c.probe), c.expected) << c.left << " " << c.right;
    }
}

TEST(TFileAnalyze, UnreachableFolderEndsWithoutResult) {
    TempDir dir;
    test::MakeDirs(dir / "L");
    auto job = LocalJob(dir / "missing", dir / "also-missing");
    RecordingSink sink;
    AnalysisResult seen;
    bool ended = false;
    {
        TFileAnalyze worker(*job, sink, [&](AnalysisResult r) {
            seen = std::move(r);
            ended = true;
            sink.ended = true;
        });
        worker.Wait();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(seen.noConnect, kRightUnreachable);
    EXPECT_FALSE(seen.tree);
    EXPECT_EQ(sink.noConnect, std::vector<int>{kRightUnreachable});
    EXPECT_TRUE(sink.progress.empty());
}

TEST(TFileAnalyze, ReportsStartTotalAndGrowingPositions) {
    TempDir dir;
    for (int i = 0; i < 30; ++i) {
        test::WriteFile(dir / ("L/d" + std::to_string(i % 5) + "/f" + std::to_string(i)), "");
        if (i % 3 != 0) {
            test::WriteFile(dir / ("R/d" + std::to_string(i % 5) + "/f" + std::to_string(i)), "");
        }
    }
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    std::unique_ptr<TFileAttri> tree;
    TFileAnalyze worker(*job, sink, [&](AnalysisResult r) {
        tree = std::move(r.tree);
        sink.ended = true;
    });
    worker.Wait();
    ASSERT_TRUE(tree);
    ASSERT_FALSE(sink.progress.empty());
    EXPECT_EQ(sink.progress.front(), (std::pair<int64_t, int64_t>{30 + 20, 0}));
    int64_t last = 0;
    for (size_t i = 1; i < sink.progress.size(); ++i) {
        EXPECT_EQ(sink.progress[i].first, 0);
        EXPECT_GE(sink.progress[i].second, last);
        last = sink.progress[i].second;
    }
    EXPECT_EQ(last, 30);
    EXPECT_EQ(tree->FileCount, 30);
}

TEST(TFileAnalyze, BothEmptySendsOnlyTheStart) {
    TempDir dir;
    test::MakeDirs(dir / "L");
    test::MakeDirs(dir / "R");
    auto job = LocalJob(dir / "L", dir / "R");
    RecordingSink sink;
    TFileAnalyze worker(*job, sink, [&](AnalysisResult) { sink.ended = true; });
    worker.Wait();
    EXPECT_EQ(sink.progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
}

// Recomputes a folder's counters from the nodes it holds.
void ExpectCountersCoverTheTree(const TFileAttri& folder, const std::string& at) {
    int32_t files = 0, left = 0, right = 0;
    for (const auto& child : folder.Children) {
        if (child->ItemIsFolder == 1) {
            ExpectCountersCoverTheTree(*child, at + child->Name + "/");
            files += child->FileCount;
            left += child->LeftChanges;
            right += child->RightChanges;
        } else {
            ++files;
            left += child->State == stRightOnly || child->State == stRightNewer;
            right += child->State == stLeftOnly || child->State == stLeftNewer;
        }
    }
    EXPECT_EQ(folder.FileCount, files) << at;
    EXPECT_EQ(folder.LeftChanges, left) << at;
    EXPECT_EQ(folder.RightChanges, right) << at;
}

TEST(TFileAnalyze, CancelLeavesAConsistentPartialTree) {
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
        explicit CancellingSink(TSyncTask& job) : m_job(job) {}
        void EngineProgress(int64_t total, int64_t position) override {
            RecordingSink::EngineProgress(total, position);
            if (progress.size() == 4) m_job.StopRequested = true;
        }

      private:
        TSyncTask& m_job;
    } sink(*job);

    AnalysisResult seen;
    TFileAnalyze worker(*job, sink, [&](AnalysisResult r) {
        seen = std::move(r);
        sink.ended = true;
    });
    worker.Wait();
    ASSERT_TRUE(sink.ended);
    ASSERT_TRUE(seen.tree);
    EXPECT_TRUE(seen.cancelled);
    EXPECT_LT(seen.tree->FileCount, 200);
    EXPECT_GE(seen.tree->FileCount, 30);
    EXPECT_EQ(seen.comparedFiles, seen.tree->FileCount);
    ExpectCountersCoverTheTree(*seen.tree, "/");
}

// --- Pairing cross-check against a plain linear search, on generated trees. ---

std::unique_ptr<TFileAttri> RandomTree(std::mt19937& rng, int depth) {
    static const char* const kNames[] = {"a", " a", "a ", "b", "B", "c", " c ", "d", "e", "f"};
    auto root = std::make_unique<TFileAttri>();
    std::uniform_int_distribution<int> count(0, 8), pick(0, 9), time(0, 3), kind(0, 3);
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<TFileAttri> child = depth > 0 && kind(rng) == 0
                                                ? RandomTree(rng, depth - 1)
                                                : std::make_unique<TFileAttri>();
        child->IsFolder = child->ChildCount > 0 || kind(rng) == 1 ? 1 : 0;
        child->FileName = kNames[pick(rng)];
        child->FullPath = "/" + child->FileName;
        child->FileTime = time(rng);
        child->Attributes = child->IsFolder ? 0x10 : 0x20;
        root->AddChild(std::move(child));
    }
    return root;
}

// The pairing as a straightforward search: the first unmatched right child of equal
// trimmed name, counted and ordered the same way.
void LinearCompare(TFileAttri& left, TFileAttri& right, TFileAttri& out);

void LinearOneSided(TFileAttri& entry, TFileAttri& out, bool leftSide) {
    auto node = std::make_unique<TFileAttri>();
    node->ItemIsFolder = entry.IsFolder;
    node->State = leftSide ? stLeftOnly : stRightOnly;
    node->Name = entry.FileName;
    (leftSide ? node->LeftPath : node->RightPath) = entry.FullPath;
    if (entry.IsFolder == 1) {
        TFileAttri nothing;
        leftSide ? LinearCompare(entry, nothing, *node) : LinearCompare(nothing, entry, *node);
        out.FileCount += node->FileCount;
        out.LeftChanges += node->LeftChanges;
        out.RightChanges += node->RightChanges;
    } else {
        ++out.FileCount;
        ++(leftSide ? out.RightChanges : out.LeftChanges);
    }
    out.AddChild(std::move(node));
}

void LinearCompare(TFileAttri& left, TFileAttri& right, TFileAttri& out) {
    out.FileCount = out.LeftChanges = out.RightChanges = 0;
    for (const auto& a : left.Children) {
        TFileAttri* match = nullptr;
        for (const auto& b : right.Children) {
            if (!b->Matched &&
                TrimBlanksAndControls(b->FileName) == TrimBlanksAndControls(a->FileName)) {
                match = b.get();
                break;
            }
        }
        if (match == nullptr) {
            LinearOneSided(*a, out, true);
            continue;
        }
        match->Matched = true;
        auto node = std::make_unique<TFileAttri>();
        node->ItemIsFolder = a->IsFolder;
        node->Name = a->FileName;
        node->State = a->FileTime > match->FileTime   ? stLeftNewer
                      : a->FileTime < match->FileTime ? stRightNewer
                                                      : stSame;
        node->LeftPath = a->FullPath;
        node->RightPath = match->FullPath;
        if (a->IsFolder == 1) {
            LinearCompare(*a, *match, *node);
            out.FileCount += node->FileCount;
            out.LeftChanges += node->LeftChanges;
            out.RightChanges += node->RightChanges;
        } else {
            ++out.FileCount;
            out.LeftChanges += node->State == stRightNewer;
            out.RightChanges += node->State == stLeftNewer;
        }
        out.AddChild(std::move(node));
    }
    for (const auto& b : right.Children) {
        if (!b->Matched) LinearOneSided(*b, out, false);
    }
}

void ResetMatched(TFileAttri& node) {
    node.Matched = false;
    for (const auto& child : node.Children) ResetMatched(*child);
}

std::string Describe(const TFileAttri& node, int depth = 0) {
    std::string text;
    for (const auto& child : node.Children) {
        text += std::string(static_cast<size_t>(depth), ' ') + "[" + child->Name + "] " +
                std::to_string(child->State) + " " + child->LeftPath + "|" + child->RightPath +
                " " + std::to_string(child->FileCount) + "/" + std::to_string(child->LeftChanges) +
                "/" + std::to_string(child->RightChanges) + "\n" + Describe(*child, depth + 1);
    }
    return text;
}

TEST(Pairing, HashIndexMatchesLinearSearch) {
    TSyncTask job;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        auto left = RandomTree(rng, 3);
        auto right = RandomTree(rng, 3);
        TFileAttri expected, actual;
        LinearCompare(*left, *right, expected);
        ResetMatched(*right);
        FolderComparer(job, nullptr).CompareFolders(*left, *right, actual);
        ASSERT_EQ(Describe(actual), Describe(expected)) << "seed " << seed;
        ASSERT_EQ(RootCounts(actual), RootCounts(expected)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace twinfold
