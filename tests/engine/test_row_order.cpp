/*
 * Checks the order in which a folder's child rows are shown: folders first, then files by name or
 * by a chosen column. RowOrder translates between a shown place and a row in both directions,
 * while the rows stay where they are in their parent. The tests build a small tree with Add and
 * read the order back through Shown.
 */
#include "engine/RowOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/SyncRows.h"

namespace twinfold {
namespace {

// Appends a row that the folder then owns. The defaults, size 0 and time -1, are also what the
// test of the columns gives its missing file.
SyncRow& Add(SyncRow& folder, const std::string& name, bool isFolder, int64_t leftSize = 0,
             int32_t leftTime = -1) {
    auto row = std::make_unique<SyncRow>();
    row->data.Name = name;
    row->data.IsFolder = isFolder ? 1 : 0;
    row->data.LeftSize = leftSize;
    row->data.LeftTime = leftTime;
    return folder.AddChild(std::move(row));
}

// Reads the order place by place and checks the way back for each row. ChildAt has to give a row
// for every place below the child count, as the result is used without a null check.
std::vector<std::string> Shown(const RowOrder& order, const SyncRow& folder) {
    std::vector<std::string> names;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const SyncRow* row = order.ChildAt(folder, i);
        names.push_back(row->data.Name);
        EXPECT_EQ(order.ShownPlace(*row), i) << "place and row agree for " << row->data.Name;
    }
    return names;
}

TEST(RowOrder, FoldersComeFirstThenNamesInNaturalOrderWithoutTouchingTheRows) {
    SyncRow job;
    Add(job, "file10.txt", false);
    Add(job, "b-folder", true);
    Add(job, "File2.txt", false);
    Add(job, "A-folder", true);
    Add(job, "file1.txt", false);
    RowOrder order;
    EXPECT_EQ(Shown(order, job), (std::vector<std::string>{"A-folder", "b-folder", "file1.txt",
                                                           "File2.txt", "file10.txt"}));
    // The rows keep the analysis's order: the totals and the runs walk them so.
    EXPECT_EQ(job.children[0]->data.Name, "file10.txt");
    // Five rows fill places 0 to 4, so 5 is the first place past the end.
    EXPECT_EQ(order.ChildAt(job, 5), nullptr);
}

TEST(RowOrder, AColumnOrdersFilesByItsValueAndKeepsFoldersFirst) {
    SyncRow job;
    Add(job, "big", false, 300, 2000000);
    Add(job, "dir", true);
    Add(job, "small", false, 10, 3000000);
    Add(job, "missing", false, 0, -1);
    Add(job, "mid", false, 100, 1000000);
    // Times of 2044 and later are above INT32_MAX as unsigned DOS values and sort last.
    Add(job, "late", false, 50, static_cast<int32_t>(0xE0000000u));
    // As signed numbers, the late time is below -1 and would come first; as unsigned ones, -1
    // would be the largest and come last. The expected order has missing first and late last, so
    // -1 needs handling of its own. Descending order reverses the files but leaves the folder on
    // top.
    const struct {
        RowSortKey key;
        bool descending;
        std::vector<std::string> expected;
    } cases[] = {
        {RowSortKey::kLeftSize, false, {"dir", "missing", "small", "late", "mid", "big"}},
        {RowSortKey::kLeftSize, true, {"dir", "big", "mid", "late", "small", "missing"}},
        {RowSortKey::kLeftTime, false, {"dir", "missing", "mid", "big", "small", "late"}},
        {RowSortKey::kName, true, {"dir", "small", "missing", "mid", "late", "big"}},
    };
    RowOrder order;
    for (const auto& c : cases) {
        // One RowOrder serves all cases after it has already shown this folder, so a new key must
        // replace any order worked out for the previous one.
        order.SetKey(c.key, c.descending);
        EXPECT_EQ(Shown(order, job), c.expected) << int(c.key) << " " << c.descending;
    }
}

}  // namespace
}  // namespace twinfold
