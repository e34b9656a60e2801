// The results model over rows of real analyses, watched from the start by Qt's model tester
// in its fatal mode and shown in a tree view: every tree it is given (a first analysis,
// another filter, a new analysis with rows gone and rows added, no tree), every press and
// every repaint must keep the model consistent, and each index must lead back to its row.

#include "ui/jobpage/ResultsModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "ui/jobpage/ResultsPictures.h"

namespace twinfold {
namespace {

using test::TempDir;

constexpr time_t kOld = 1600000000;
constexpr time_t kNew = 1700000000;

class QuietSink final : public EngineSink {
  public:
    void EngineProgress(int64_t, int64_t) override {}
    void EngineNoConnect(int, ErrorCode) override {}
    void EngineStatus(const FileReport&) override {}
    void EngineWriteError(const FileReport&) override {}
};

void Put(const std::string& path, const std::string& content, time_t time) {
    test::WriteFile(path, content);
    test::SetMTime(path, time);
}

// Every row below (and with) a row, depth first.
void CollectRows(SyncRow& row, std::vector<SyncRow*>& rows) {
    rows.push_back(&row);
    for (const auto& child : row.children) CollectRows(*child, rows);
}

// The application comes before the pictures, which are pixmaps.
struct WithApplication {
    WithApplication() { test::TestApp(); }
};

class ResultsModelTest : public ::testing::Test, private WithApplication {
  protected:
    ResultsModelTest() {
        job.SyncName = "Job";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "L";
        job.RFolder.DeviceType = FolderSource::kLocal;
        job.RFolder.FolerAllName = dir / "R";
        // Rows of every kind: one side only, newer on either side, the same, a conflict, a
        // file facing a folder, folders at several depths, a folder without changes.
        Put(L("a.txt"), "left only", kNew);
        Put(R("r.txt"), "right only", kNew);
        Put(L("newer.txt"), "new", kNew);
        Put(R("newer.txt"), "old", kOld);
        Put(L("older.txt"), "old", kOld);
        Put(R("older.txt"), "newer", kNew);
        Put(L("same.txt"), "same", kOld);
        Put(R("same.txt"), "same", kOld);
        Put(L("twin.txt"), "short", kOld);
        Put(R("twin.txt"), "much longer", kOld);
        Put(L("clash"), "a file", kNew);
        Put(R("clash/inside.txt"), "in a folder", kOld);
        for (int i = 0; i < 5; ++i) {
            Put(L("sub/f" + std::to_string(i) + ".dat"), std::string(i + 1, 'x'), kNew);
        }
        Put(L("sub/deep/deeper/d.txt"), "deep", kNew);
        Put(R("sub/deep/r.txt"), "right deep", kNew);
        Put(L("quiet/q.txt"), "q", kOld);
        Put(R("quiet/q.txt"), "q", kOld);
        view.setModel(&model);
    }

    std::string L(const std::string& rel) const { return dir / ("L/" + rel); }
    std::string R(const std::string& rel) const { return dir / ("R/" + rel); }

    // A new analysis of the folders, shown under the filter.
    void Analyse(int32_t filter = kFilterChanges) {
        QuietSink sink;
        AnalysisResult analysed = RunAnalysis(job, sink);
        ASSERT_TRUE(analysed.tree);
        result = std::move(analysed.tree);
        edits.Clear();
        Show(filter);
    }

    // The rows of the last analysis under another filter, keeping what was changed in them.
    void Show(int32_t filter) {
        if (const SyncRow* shown = model.JobRow()) edits.Keep(*shown);
        // The model borrows the rows: the old ones live until it holds the new ones.
        std::unique_ptr<SyncRow> next =
            RebuildRows(job, *result, filter, &pictures, nullptr, &edits);
        model.SetJobRow(next.get());
        shownRows = std::move(next);
        view.expandAll();
        ExpectConsistent();
    }

    // Each row's index leads back to the row, to its parent's index and to its siblings; the
    // model tells no more rows than the tree holds, and no index past them.
    void ExpectConsistent() {
        SyncRow* jobRow = model.JobRow();
        ASSERT_EQ(model.rowCount(), jobRow ? 1 : 0);
        EXPECT_FALSE(model.index(1, 0).isValid());
        EXPECT_FALSE(model.index(-1, 0).isValid());
        EXPECT_FALSE(model.index(0, kResultsColumnCount).isValid());
        if (!jobRow) return;
        std::vector<SyncRow*> rows;
        CollectRows(*jobRow, rows);
        for (SyncRow* row : rows) {
            SCOPED_TRACE(row->data.Name);
            const QModelIndex first = model.IndexOf(row);
            const QModelIndex parent = model.parent(first);
            EXPECT_EQ(parent, row->parent ? model.IndexOf(row->parent) : QModelIndex());
            EXPECT_EQ(model.rowCount(first), static_cast<int>(row->children.size()));
            EXPECT_EQ(model.hasChildren(first), !row->children.empty());
            EXPECT_FALSE(model.index(static_cast<int>(row->children.size()), 0, first).isValid());
            for (int column = 0; column < kResultsColumnCount; ++column) {
                const QModelIndex index = model.IndexOf(row, column);
                EXPECT_EQ(index.column(), column);
                EXPECT_EQ(model.RowAt(index), row);
                EXPECT_EQ(model.index(index.row(), column, parent), index);
                EXPECT_EQ(model.parent(index), parent);
                // Only the first column has children.
                if (column > 0) {
                    EXPECT_EQ(model.rowCount(index), 0);
                    EXPECT_FALSE(model.hasChildren(index));
                }
            }
        }
    }

    SyncRow* Find(const std::string& name) {
        std::vector<SyncRow*> rows;
        if (model.JobRow()) CollectRows(*model.JobRow(), rows);
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const SyncRow* row) { return row->data.Name == name; });
        return found == rows.end() ? nullptr : *found;
    }

    TempDir dir;
    Job job;
    ResultsPictures pictures;
    // The rows the model shows; they outlive the model, which borrows them.
    std::unique_ptr<SyncRow> shownRows;
    ResultsModel model{pictures};
    // Watches every signal from an empty model on; a fault ends the test program.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QTreeView view;
    std::unique_ptr<FileNode> result;
    RowEdits edits;
};

TEST_F(ResultsModelTest, StaysConsistentThroughAnalysesFiltersAndNewTrees) {
    ExpectConsistent();  // empty
    Analyse();
    ASSERT_NE(Find("sub"), nullptr);
    ASSERT_NE(Find("d.txt"), nullptr);
    EXPECT_EQ(Find("same.txt"), nullptr);

    // Every filter, and back.
    for (const int32_t filter : {kFilterAll, kFilterConflicts, kFilterErrors, kFilterChanges}) {
        SCOPED_TRACE(filter);
        Show(filter);
    }
    EXPECT_NE(Find("f4.dat"), nullptr);

    // A new analysis after files went and came: rows removed and rows added.
    test::RemoveTree(L("sub/deep"));
    test::RemoveTree(R("sub/deep"));
    std::remove(L("a.txt").c_str());
    Put(L("sub/f9.dat"), "new one", kNew);
    Put(L("fresh/n.txt"), "fresh", kNew);
    Analyse();
    EXPECT_EQ(Find("deep"), nullptr);
    EXPECT_EQ(Find("a.txt"), nullptr);
    EXPECT_NE(Find("f9.dat"), nullptr);
    EXPECT_NE(Find("n.txt"), nullptr);
    Analyse(kFilterAll);

    // No tree at all, then a tree again.
    model.SetJobRow(nullptr);
    ExpectConsistent();
    Analyse();
}

// A new tree drops every index into the old one: a view that kept one must see it gone, not
// a row that no longer exists.
TEST_F(ResultsModelTest, ANewTreeLetsNoIndexIntoTheOldOneSurvive) {
    Analyse();
    const QPersistentModelIndex kept(model.IndexOf(Find("f2.dat"), kColDirect));
    ASSERT_TRUE(kept.isValid());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    Show(kFilterAll);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(kept.isValid());
    const QPersistentModelIndex again(model.IndexOf(Find("f2.dat"), kColDirect));
    model.SetJobRow(nullptr);
    EXPECT_FALSE(again.isValid());
}

// Presses on a file, a folder and the job row, repaints of rows scattered over several
// folders in any order, and the hover moving about: each change reaches the view as ranges
// of valid neighbours, and only as far as the rows that changed.
TEST_F(ResultsModelTest, EveryChangeIsReportedAsValidRangesOfNeighbours) {
    Analyse(kFilterAll);
    struct Range {
        QModelIndex from;
        QModelIndex to;
    };
    std::vector<Range> ranges;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         ranges.push_back({from, to});
                     });
    // Ranges are places in the view's order of a folder's rows, not the analysis's.
    const auto covered = [&](const SyncRow* row) {
        const int shown = model.IndexOf(row, 0).row();
        return std::any_of(ranges.begin(), ranges.end(), [&](const Range& range) {
            return model.RowAt(range.from)->parent == row->parent && range.from.row() <= shown &&
                   shown <= range.to.row() && range.from.column() == 0 &&
                   range.to.column() == kResultsColumnCount - 1;
        });
    };

    SyncRow* f2 = Find("f2.dat");
    ASSERT_NE(f2, nullptr);
    EXPECT_GT(model.ApplyDirection(*f2, DirectionCell::kDirect), 0u);
    EXPECT_TRUE(covered(f2));

    // A press on a folder changes its files: each one that changed is repainted.
    ranges.clear();
    SyncRow* sub = Find("sub");
    ASSERT_NE(sub, nullptr);
    std::vector<int32_t> before;
    for (const auto& child : sub->children) before.push_back(child->data.Direction);
    model.ApplyDirection(*sub, DirectionCell::kDirect);
    int changed = 0;
    for (size_t i = 0; i < sub->children.size(); ++i) {
        const SyncRow* child = sub->children[i].get();
        if (child->data.Direction == before[i]) continue;
        ++changed;
        EXPECT_TRUE(covered(child)) << child->data.Name;
    }
    EXPECT_GE(changed, 4);

    ranges.clear();
    model.ApplyDirection(*model.JobRow(), DirectionCell::kDirect);
    EXPECT_FALSE(ranges.empty());

    // Repaints of every row, given backwards and twice over: each row is covered.
    std::vector<SyncRow*> rows;
    CollectRows(*model.JobRow(), rows);
    std::vector<SyncRow*> scattered(rows.rbegin(), rows.rend());
    scattered.insert(scattered.end(), rows.begin(), rows.end());
    ranges.clear();
    model.RowsChanged(scattered);
    for (const SyncRow* row : rows) EXPECT_TRUE(covered(row)) << row->data.Name;
    // Every other file of "sub": one range per row, none spanning a row that did not change.
    ranges.clear();
    std::vector<SyncRow*> everyOther;
    const QModelIndex subIndex = model.IndexOf(sub, 0);
    for (int i = 0; i < model.rowCount(subIndex); i += 2)
        everyOther.push_back(model.RowAt(model.index(i, 0, subIndex)));
    model.RowsChanged(everyOther);
    EXPECT_EQ(ranges.size(), everyOther.size());
    for (const SyncRow* row : everyOther) EXPECT_TRUE(covered(row)) << row->data.Name;

    ranges.clear();
    model.SetHover(f2, static_cast<int>(DirectionCell::kLeftAttri));
    model.SetHover(Find("newer.txt"), static_cast<int>(DirectionCell::kRightAttri));
    model.SetHover(nullptr, 0);
    EXPECT_EQ(model.HoverRow(), nullptr);
    EXPECT_TRUE(covered(f2));
    ExpectConsistent();
}

}  // namespace
}  // namespace twinfold
