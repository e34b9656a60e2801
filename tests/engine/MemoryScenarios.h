#pragma once

// Scenarios of the marks an analysis takes from the memory of the last run, shared by the
// local pair and the pair with its right side on the test share: trees as a first sync left
// them, what changed on each side since, the marks expected with and without the memory.

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ItemMarks.h"
#include "engine/ResultTree.h"
#include "engine/RunMemory.h"
#include "tests/support/TempDir.h"

namespace twinfold::test {

inline constexpr time_t kSynced = 1'700'000'000;  // when the first sync left both sides

// One change on one side, made on the side's folder on this machine.
struct Change {
    enum Kind { kWrite, kRemove, kRename } kind;
    bool left;
    std::string path;
    std::string content = {};  // kWrite: the new content; kRename: the new path
    time_t time = 0;           // kWrite: the new time
    long nanoseconds = 0;
};

inline Change WriteLeft(std::string path, std::string content, time_t time, long ns = 0) {
    return {Change::kWrite, true, std::move(path), std::move(content), time, ns};
}
inline Change WriteRight(std::string path, std::string content, time_t time) {
    return {Change::kWrite, false, std::move(path), std::move(content), time};
}
inline Change RemoveLeft(std::string path) { return {Change::kRemove, true, std::move(path)}; }
inline Change RemoveRight(std::string path) { return {Change::kRemove, false, std::move(path)}; }
inline Change RenameLeft(std::string from, std::string to) {
    return {Change::kRename, true, std::move(from), std::move(to)};
}
inline Change RenameRight(std::string from, std::string to) {
    return {Change::kRename, false, std::move(from), std::move(to)};
}

struct MarksScenario {
    const char* name;
    std::vector<std::string> synced;  // files on both sides after the first sync
    std::vector<Change> changes;
    // Marked items as "path" -> text (MarksText); every other item is unmarked.
    std::map<std::string, std::string> withMemory;
    std::map<std::string, std::string> withoutMemory;
    // Items the memory takes out of the tree (the old paths of renames).
    std::set<std::string> goneWithMemory = {};
};

// A scenario by its name in gtest's messages.
inline void PrintTo(const MarksScenario& scenario, std::ostream* out) { *out << scenario.name; }

// A mark as a short text: "deleted:left", "conflict:bothChanged", "renamed:left<a.txt", ...
inline std::string MarksText(const ItemMarks& marks) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (marks.deleted != DeletedSince::kNo) {
        add(std::string("deleted:") + (marks.deleted == DeletedSince::kLeft ? "left" : "right"));
    }
    switch (marks.conflict) {
        case ConflictKind::kNone:
            break;
        case ConflictKind::kBothChanged:
            add("conflict:bothChanged");
            break;
        case ConflictKind::kSameTimeDifferentSize:
            add("conflict:sameTimeDifferentSize");
            break;
        case ConflictKind::kRenameConflict:
            add("conflict:renameConflict");
            break;
    }
    if (marks.renamed != RenamedOn::kNo) {
        add(std::string("renamed:") + (marks.renamed == RenamedOn::kLeft ? "left" : "right") + "<" +
            marks.renamedFrom);
    }
    return text;
}

// Every file item of a tree by its path ('/' between names), with its marks' text.
inline std::map<std::string, std::string> ItemsAndMarks(const FileNode& tree) {
    std::map<std::string, std::string> out;
    std::function<void(const FileNode&, const std::string&)> walk = [&](const FileNode& node,
                                                                        const std::string& at) {
        for (const auto& child : node.Children) {
            const std::string path = at + child->Name;
            if (child->ItemIsFolder == 1) {
                walk(*child, path + "/");
            } else {
                out[path] = child->Marks ? MarksText(*child->Marks) : "";
            }
        }
    };
    walk(tree, "");
    return out;
}

// A file's content as the scenarios make it: the name, so every file differs from every
// other and a rename keeps size and content.
inline std::string SyncedContent(const std::string& path) { return "content of " + path; }

// Runs one scenario on a pair whose sides are made and changed through `leftFolder` and
// `rightFolder` (folders on this machine; the job may reach the right one as a share).
inline void RunMarksScenario(const MarksScenario& scenario, const Job& job,
                             const std::string& leftFolder, const std::string& rightFolder,
                             const std::string& dataFolder, bool useMemory) {
    SCOPED_TRACE(std::string(scenario.name) + (useMemory ? " with memory" : " without memory"));
    RemoveTree(leftFolder);
    RemoveTree(rightFolder);
    MakeDirs(leftFolder);
    MakeDirs(rightFolder);
    for (const std::string& path : scenario.synced) {
        for (const std::string& side : {leftFolder, rightFolder}) {
            WriteFile(side + "/" + path, SyncedContent(path));
            SetMTime(side + "/" + path, kSynced, 123'456'700);
        }
    }
    struct Quiet : EngineSink {
        void EngineProgress(int64_t, int64_t) override {}
        void EngineNoConnect(int, ErrorCode) override {}
        void EngineStatus(const FileReport&) override {}
        void EngineWriteError(const FileReport&) override {}
    } sink;
    const std::string file = MemoryFileOf(dataFolder, job);
    ASSERT_EQ(ForgetRunMemory(file), 0);
    {
        // The first sync: both sides alike, as a sync leaves them.
        const AnalysisResult first = RunAnalysis(job, sink, ProbeNetworkFolder, nullptr, {file});
        ASSERT_TRUE(first.tree);
        EXPECT_FALSE(first.memoryLoaded);
        EXPECT_EQ(first.memoryNote, "");
        ASSERT_EQ(first.tree->LeftChanges + first.tree->RightChanges, 0);
        if (useMemory) {
            ASSERT_EQ(StoreRunMemory(file, MemoryOfAnalysis(job, first)), 0);
        }
    }
    for (const Change& change : scenario.changes) {
        const std::string& side = change.left ? leftFolder : rightFolder;
        switch (change.kind) {
            case Change::kWrite:
                WriteFile(side + "/" + change.path, change.content);
                SetMTime(side + "/" + change.path, change.time, change.nanoseconds);
                break;
            case Change::kRemove:
                ASSERT_EQ(std::remove((side + "/" + change.path).c_str()), 0) << change.path;
                break;
            case Change::kRename:
                MakeDirs(side + "/" + change.content.substr(0, change.content.rfind('/') + 1));
                ASSERT_EQ(std::rename((side + "/" + change.path).c_str(),
                                      (side + "/" + change.content).c_str()),
                          0)
                    << change.path;
                break;
        }
    }
    const AnalysisResult result = RunAnalysis(job, sink, ProbeNetworkFolder, nullptr, {file});
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(result.memoryLoaded, useMemory);
    const std::map<std::string, std::string> items = ItemsAndMarks(*result.tree);
    const auto& expected = useMemory ? scenario.withMemory : scenario.withoutMemory;
    for (const auto& [path, marks] : items) {
        const auto want = expected.find(path);
        EXPECT_EQ(marks, want == expected.end() ? "" : want->second) << path;
    }
    for (const auto& [path, marks] : expected) {
        EXPECT_TRUE(items.count(path)) << path << " is not an item";
    }
    for (const std::string& path : scenario.goneWithMemory) {
        EXPECT_EQ(items.count(path), useMemory ? 0u : 1u) << path;
    }
    // The counts of the root still add up to its items.
    int32_t leftChanges = 0, rightChanges = 0;
    std::function<void(const FileNode&)> count = [&](const FileNode& node) {
        for (const auto& child : node.Children) {
            if (child->ItemIsFolder == 1) {
                count(*child);
                continue;
            }
            if (child->State == stRightOnly || child->State == stRightNewer) ++leftChanges;
            if (child->State == stLeftOnly || child->State == stLeftNewer) ++rightChanges;
        }
    };
    count(*result.tree);
    EXPECT_EQ(result.tree->LeftChanges, leftChanges);
    EXPECT_EQ(result.tree->RightChanges, rightChanges);
    EXPECT_EQ(result.tree->FileCount, static_cast<int32_t>(items.size()));
}

inline const std::vector<MarksScenario>& MarksScenarios() {
    static const std::vector<MarksScenario> scenarios = {
        {"DeletedOnTheRight",
         {"a.txt", "d/b.txt"},
         {RemoveRight("d/b.txt")},
         {{"d/b.txt", "deleted:right"}},
         {}},
        {"DeletedOnTheLeft",
         {"a.txt", "d/b.txt"},
         {RemoveLeft("a.txt")},
         {{"a.txt", "deleted:left"}},
         {}},
        {"DeletedOnOneSideChangedOnTheOther",
         {"a.txt"},
         {RemoveLeft("a.txt"), WriteRight("a.txt", "edited on the right", kSynced + 600)},
         {{"a.txt", "deleted:left conflict:bothChanged"}},
         {}},
        {"ChangedOnBothSides",
         {"a.txt", "b.txt"},
         {WriteLeft("a.txt", "left edit", kSynced + 600),
          WriteRight("a.txt", "the right edit", kSynced + 1200)},
         {{"a.txt", "conflict:bothChanged"}},
         {}},
        {"ChangedOnOneSideOnly",
         {"a.txt"},
         {WriteLeft("a.txt", "left edit", kSynced + 600)},
         {},
         {}},
        {"SameTimeDifferentSizeOfNewFiles",
         {"a.txt"},
         {WriteLeft("n.txt", "short", kSynced + 600),
          WriteRight("n.txt", "a longer one", kSynced + 600)},
         {{"n.txt", "conflict:sameTimeDifferentSize"}},
         {{"n.txt", "conflict:sameTimeDifferentSize"}}},
        {"SameTimeDifferentSizeAfterEditsOnBothSides",
         {"a.txt"},
         {WriteLeft("a.txt", "short", kSynced + 600),
          WriteRight("a.txt", "a longer one", kSynced + 600)},
         {{"a.txt", "conflict:bothChanged"}},
         {{"a.txt", "conflict:sameTimeDifferentSize"}}},
        {"RenamedOnTheLeft",
         {"d/a.txt", "b.txt"},
         {RenameLeft("d/a.txt", "e/moved.txt")},
         {{"e/moved.txt", "renamed:left<d/a.txt"}},
         {},
         {"d/a.txt"}},
        {"RenamedOnTheRight",
         {"a.txt"},
         {RenameRight("a.txt", "renamed.txt")},
         {{"renamed.txt", "renamed:right<a.txt"}},
         {},
         {"a.txt"}},
        {"RenamedOnBothSidesToDifferentNames",
         {"a.txt"},
         {RenameLeft("a.txt", "left name.txt"), RenameRight("a.txt", "right name.txt")},
         {{"left name.txt", "conflict:renameConflict renamed:left<a.txt"},
          {"right name.txt", "conflict:renameConflict renamed:right<a.txt"}},
         {}},
        {"RenamedOnBothSidesToOneName",
         {"a.txt"},
         {RenameLeft("a.txt", "same.txt"), RenameRight("a.txt", "same.txt")},
         {},
         {}},
        {"RenamedOnTheLeftWhileTheRightChangedTheOldPath",
         {"a.txt"},
         {RenameLeft("a.txt", "b.txt"), WriteRight("a.txt", "right edit", kSynced + 600)},
         {{"a.txt", "deleted:left conflict:bothChanged"}},
         {}},
        {"NewFileWithTheContentOfADeletedOne",
         {"a.txt"},
         // Same size and time to the nanosecond, but another file: no rename.
         {WriteLeft("b.txt", SyncedContent("a.txt"), kSynced, 123'456'700), RemoveLeft("a.txt")},
         {{"a.txt", "deleted:left"}},
         {}},
    };
    return scenarios;
}

}  // namespace twinfold::test
