// Marked items (deletions, conflicts, renames) from the analysis through the rows and the
// choices to the synchronisation, between two local folders.

#include <string>

#include <gtest/gtest.h>

#include "engine/MarkChoices.h"
#include "engine/MarkedActions.h"
#include "engine/SyncRows.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/MarkedScenarios.h"

namespace twinfold {
namespace {

class MarkedSyncTest : public test::LocalPairFixture,
                       public ::testing::WithParamInterface<test::MarkedScenario> {};

TEST_P(MarkedSyncTest, OnLocalFolders) {
    test::ScenarioPair pair{left(), right(), dir / "data", job, {}};
    test::RunMarkedScenario(GetParam(), pair);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MarkedSyncTest, ::testing::ValuesIn(test::MarkedScenarios()),
                         [](const auto& scenario) { return scenario.param.name; });

TEST(KeptVersionName, SaysTheSideAndTheTimeBeforeTheExtension) {
    const int32_t time = PackDosDateTime({2026, 12, 16, 10, 30, 44});
    struct Case {
        const char* name;
        const char* side;
        int attempt;
        const char* kept;
    };
    const Case cases[] = {
        {"report.odt", "right", 1, "report (right 2026-12-16 1030).odt"},
        {"report.odt", "left", 3, "report (left 2026-12-16 1030 3).odt"},
        {"archive.tar.gz", "left", 1, "archive.tar (left 2026-12-16 1030).gz"},
        {".bashrc", "right", 1, ".bashrc (right 2026-12-16 1030)"},
        {"Makefile", "right", 1, "Makefile (right 2026-12-16 1030)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeptVersionName(c.name, c.side, time, c.attempt), c.kept);
    }
}

// The menu of a marked row, and what a one-way job leaves out of it: it never writes into
// the left folder.
TEST(MarkChoices, OfferedByTheMarksAndTheFilesThereAre) {
    struct Case {
        const char* what;
        ItemMarks marks;
        bool left;
        bool right;
        bool oneWay;
        std::vector<MarkChoice> offered;
    };
    ItemMarks conflict;
    conflict.conflict = ConflictKind::kBothChanged;
    ItemMarks deletedLeft;
    deletedLeft.deleted = DeletedSince::kLeft;
    ItemMarks deletedRight;
    deletedRight.deleted = DeletedSince::kRight;
    using M = MarkChoice;
    const std::vector<Case> cases = {
        {"no marks", {}, true, true, false, {}},
        {"conflict", conflict, true, true, false, {M::kKeepLeft, M::kKeepRight, M::kKeepBoth}},
        {"conflict, one way", conflict, true, true, true, {M::kKeepLeft}},
        {"conflict, a side gone since", conflict, true, false, false, {}},
        {"deleted left", deletedLeft, false, true, false, {M::kSaveOther}},
        {"deleted left, one way", deletedLeft, false, true, true, {M::kSaveOther}},
        {"deleted right, one way", deletedRight, true, false, true, {}},
        {"deleted left, right gone too", deletedLeft, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SyncRowData row;
        row.State = c.left && c.right ? stLeftNewer : c.left ? stLeftOnly : stRightOnly;
        row.LeftPath = c.left ? "/l/x" : "";
        row.RightPath = c.right ? "/r/x" : "";
        row.Marks = c.marks;
        EXPECT_EQ(ChoicesFor(row, c.oneWay), c.offered) << c.what;
    }
    EXPECT_EQ(MarkChoiceText(M::kSaveOther), "Put the other copy into __Save__");
    EXPECT_EQ(MarkChoiceText(M::kKeepBoth), "Keep both");
}

class MarkedRowsTest : public test::LocalPairFixture {};

// A choice the row does not offer leaves it as it was; the middle cell turns a chosen action
// off, and a second press brings back the row's defaults (a deletion stays held back).
TEST_F(MarkedRowsTest, ChoicesAndPressesOnMarkedRows) {
    Put(R("gone.txt"), "g", test::kOldTime);
    Put(L("both.txt"), "l", test::kNewTime);
    Put(R("both.txt"), "r", test::kOldTime);
    test::QuietSink quiet;
    AnalysisResult result = RunAnalysis(job, quiet);
    ASSERT_TRUE(result.tree);
    test::MarkDeleted(*result.tree, "gone.txt", DeletedSince::kLeft);
    test::MarkConflict(*result.tree, "both.txt", ConflictKind::kBothChanged);
    auto rows = RebuildRows(job, *result.tree, kFilterAll);
    SyncRow* gone = test::RowNamed(*rows, "gone.txt");
    SyncRow* both = test::RowNamed(*rows, "both.txt");
    ASSERT_TRUE(gone && both);

    EXPECT_FALSE(ApplyMarkChoice(*gone, MarkChoice::kKeepBoth));
    EXPECT_EQ(gone->data.Action, kActionCopy);
    EXPECT_FALSE(gone->data.Edited);
    EXPECT_TRUE(ApplyMarkChoice(*gone, MarkChoice::kSaveOther));
    EXPECT_TRUE(IsChosen(gone->data, MarkChoice::kSaveOther));
    EXPECT_TRUE(WillCopy(gone->data));
    EXPECT_FALSE(IsHeldBackDeletion(gone->data));

    EXPECT_FALSE(ApplyDirectionCommand(*gone, DirectionCell::kDirect).empty());
    EXPECT_EQ(gone->data.Action, kActionCopy);
    EXPECT_FALSE(WillCopy(gone->data));
    (void)ApplyDirectionCommand(*gone, DirectionCell::kDirect);
    EXPECT_EQ(gone->data.Direction, kDirectionNone) << "a deletion is never copied back by default";
    EXPECT_TRUE(IsHeldBackDeletion(gone->data));

    EXPECT_TRUE(ApplyMarkChoice(*both, MarkChoice::kKeepBoth));
    // A press on an arrow is a plain copy by hand, the chosen action gone.
    (void)ApplyDirectionCommand(*both, DirectionCell::kRightAttri);
    EXPECT_EQ(both->data.Action, kActionCopy);
    EXPECT_EQ(both->data.Direction, kDirectionLeftToRight);
    const SyncPlan plan = PlanSync(*rows);
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_TRUE(plan.items[0].SavePrevious) << "a copy over a conflict keeps what it replaces";

    // What the user chose survives a rebuild with another filter.
    RowEdits edits;
    edits.Keep(*rows);
    auto again = RebuildRows(job, *result.tree, kFilterConflicts, nullptr, nullptr, &edits);
    ASSERT_EQ(FileRowsInOrder(*again).size(), 1u);
    EXPECT_EQ(FileRowsInOrder(*again)[0]->data.Direction, kDirectionLeftToRight);
}

// A one-way job never starts out writing into the left folder, whatever its rule for
// conflicts or a rename on the right says.
TEST_F(MarkedRowsTest, OneWayJobsNeverStartOutWritingLeft) {
    job.SyncDirection = 1;
    Put(L("c.txt"), "l", test::kOldTime);
    Put(R("c.txt"), "right, newer", test::kNewTime);
    Put(R("moved.txt"), "m", test::kOldTime);
    Put(L("was.txt"), "m", test::kOldTime);
    for (const int32_t rule : {kBothChangedKeepNewer, kBothChangedKeepBoth}) {
        job.WhenBothChanged = rule;
        test::QuietSink quiet;
        AnalysisResult result = RunAnalysis(job, quiet);
        ASSERT_TRUE(result.tree);
        test::MarkConflict(*result.tree, "c.txt", ConflictKind::kBothChanged);
        test::MarkRenamed(*result.tree, "moved.txt", "was.txt", RenamedOn::kRight);
        auto rows = RebuildRows(job, *result.tree, kFilterAll);
        EXPECT_TRUE(PlanSync(*rows).items.empty()) << rule;
    }
}

}  // namespace
}  // namespace twinfold
