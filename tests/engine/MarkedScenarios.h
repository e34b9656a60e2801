/*
 * Builds a table of sync cases and plays one of them on real folders, from the last run's trees to
 * the trees after the sync. The runner writes the starting files, applies the side changes,
 * analyzes, sets marks by hand on the result tree, and only then builds rows from it. It checks
 * those rows, applies the commands and the late changes, then plans and runs the sync. Order
 * matters: marks set after the rows are built would not reach them, and commands must come before
 * the plan. Two guards taken at different moments check that no content disappears.
 */
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/MarkChoices.h"
#include "engine/MarkedActions.h"
#include "engine/ResultTree.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/MarkedTrees.h"
#include "tests/engine/SyncReportRecorder.h"
#include "tests/support/NothingLost.h"
#include "tests/support/TempDir.h"

namespace twinfold::test {

// Scenarios of marked items, told as "the trees at the last run, what changed on each side
// since, the marks the memory sets, the rows expected, the trees expected after the sync".
// The same table runs on two local folders and with the right folder on the test share.

using Tree = std::map<std::string, std::string>;  // path below the root, content

// The three times lie a day (86400 s) apart: 1600000000, 1600086400 and 1600172800. The gaps are
// far wider than the two-second steps of DOS times, and the values are even, so rounding cannot
// blur which file is newer.
inline constexpr time_t kLastRun = kOldTime;
inline constexpr time_t kEdited = kOldTime + 86400;
inline constexpr time_t kEditedLater = kOldTime + 2 * 86400;

// One change to one side's folder. ApplyChange reads only the fields that its kind needs, so the
// others may stay empty or zero.
struct SideChange {
    bool left;
    enum Kind { kPut, kRemove, kRename } kind;
    std::string path;
    std::string content;  // kPut: the new content
    time_t time;          // kPut: the new last-write time
    std::string to;       // kRename: the new path
};

// What one row must show before any command is applied. The name is the last part of the path, so
// "a/doc.txt" is expected as "doc.txt".
struct ExpectedRow {
    std::string name;
    int32_t direction;
    int32_t action;
    bool conflict;
    bool heldBack;
};

// A press or a choice on a row after the analysis.
struct RowCommand {
    // Matched by last name, like the expected rows. If both a choice and a press are set, the
    // runner applies the choice first.
    std::string name;
    std::optional<MarkChoice> choice;
    std::optional<DirectionCell> press;
};

// One case of the table. Members left out keep a meaning: an empty leftAfter or rightAfter demands
// that no file is left on that side outside __Save__, and an empty marks function leaves the
// analysis result as it is.
struct MarkedScenario {
    std::string name;
    Tree before;  // on both sides, as the last run left them
    std::vector<SideChange> changes;
    std::function<void(FileNode&)> marks;  // what the memory says
    int32_t whenBothChanged = kBothChangedAsk;
    std::vector<ExpectedRow> rows;
    std::vector<RowCommand> commands;
    Tree leftAfter;                  // outside __Save__
    Tree rightAfter;                 // outside __Save__
    // Checked one way only: each content listed here must be found, but a further file in __Save__
    // does not fail the scenario by itself.
    std::vector<std::string> saved;  // contents that must lie in a __Save__ afterwards
    // What runs between the analysis and the sync (a file changed meanwhile).
    std::vector<SideChange> meanwhile;
    // Compared for equality with the run's count of failed files, so the default 0 demands a run
    // without failures.
    int failures = 0;
};

// Scenarios name themselves in test output.
inline void PrintTo(const MarkedScenario& scenario, std::ostream* out) { *out << scenario.name; }

// A side's kept version name, as the run makes it.
inline std::string Kept(const std::string& name, const char* side, time_t time, int attempt = 1) {
    // Attempt 1 gives the first name tried for a kept version; higher attempts give the names used
    // when earlier ones are taken. The time goes through the DOS form, so expected names are built
    // from the same value the rows work with.
    return KeptVersionName(name, side, DosDateTimeFromUnix(time), attempt);
}

inline SideChange PutOn(bool left, std::string path, std::string content, time_t time) {
    SideChange change{left, SideChange::kPut, std::move(path), std::move(content), time, {}};
    return change;
}
inline SideChange RemoveOn(bool left, std::string path) {
    return {left, SideChange::kRemove, std::move(path), {}, 0, {}};
}
inline SideChange RenameOn(bool left, std::string from, std::string to) {
    return {left, SideChange::kRename, std::move(from), {}, 0, std::move(to)};
}
inline RowCommand Choose(std::string name, MarkChoice choice) {
    return {std::move(name), choice, std::nullopt};
}
inline RowCommand Press(std::string name, DirectionCell cell) {
    return {std::move(name), std::nullopt, cell};
}

inline std::vector<MarkedScenario> MarkedScenarios() {
    using D = DeletedSince;
    using C = ConflictKind;
    constexpr bool kLeft = true;
    constexpr bool kRight = false;
    std::vector<MarkedScenario> table;
    // The reference points into the vector and may dangle once another scenario is added. That is
    // why each block below takes its own reference and finishes with it before the next call.
    const auto add = [&table](std::string name) -> MarkedScenario& {
        MarkedScenario& s = table.emplace_back();
        s.name = std::move(name);
        return s;
    };

    {
        MarkedScenario& s = add("DeletionIsHeldBack");
        s.before = {{"a/doc.txt", "doc"}, {"keep.txt", "keep"}};
        s.changes = {RemoveOn(kLeft, "a/doc.txt")};
        s.marks = [](FileNode& r) { MarkDeleted(r, "a/doc.txt", D::kLeft); };
        // A held-back deletion has no direction although its action is still copy, so the sync
        // leaves both sides alone: the left stays without the file and the right keeps it.
        s.rows = {{"doc.txt", kDirectionNone, kActionCopy, false, true}};
        s.leftAfter = {{"keep.txt", "keep"}};
        s.rightAfter = {{"a/doc.txt", "doc"}, {"keep.txt", "keep"}};
    }
    {
        MarkedScenario& s = add("WithoutMemoryADeletedFileComesBack");
        s.before = {{"doc.txt", "doc"}};
        s.changes = {RemoveOn(kRight, "doc.txt")};
        // No marks are set, so a file present only on the left looks like a new one and is copied
        // to the right.
        s.rows = {{"doc.txt", kDirectionLeftToRight, kActionCopy, false, false}};
        s.leftAfter = {{"doc.txt", "doc"}};
        s.rightAfter = {{"doc.txt", "doc"}};
    }
    {
        MarkedScenario& s = add("DeletionCarriedOverIntoSave");
        s.before = {{"a/doc.txt", "doc"}};
        s.changes = {RemoveOn(kLeft, "a/doc.txt")};
        s.marks = [](FileNode& r) { MarkDeleted(r, "a/doc.txt", D::kLeft); };
        s.rows = {{"doc.txt", kDirectionNone, kActionCopy, false, true}};
        // Both expected trees stay empty: the right copy has to leave its place, and its content
        // "doc" has to turn up in a __Save__.
        s.commands = {Choose("doc.txt", MarkChoice::kSaveOther)};
        s.saved = {"doc"};
    }
    {
        MarkedScenario& s = add("DeletionOnTheRightCarriedOver");
        s.before = {{"doc.txt", "doc"}};
        s.changes = {RemoveOn(kRight, "doc.txt")};
        s.marks = [](FileNode& r) { MarkDeleted(r, "doc.txt", D::kRight); };
        s.rows = {{"doc.txt", kDirectionNone, kActionCopy, false, true}};
        s.commands = {Choose("doc.txt", MarkChoice::kSaveOther)};
        s.saved = {"doc"};
    }
    {
        MarkedScenario& s = add("DeletedFileCopiedBackByHand");
        s.before = {{"doc.txt", "doc"}};
        s.changes = {RemoveOn(kLeft, "doc.txt")};
        s.marks = [](FileNode& r) { MarkDeleted(r, "doc.txt", D::kLeft); };
        s.rows = {{"doc.txt", kDirectionNone, kActionCopy, false, true}};
        // The press overrules the held-back deletion: the right copy is written back to the left,
        // and nothing is expected in __Save__.
        s.commands = {Press("doc.txt", DirectionCell::kLeftAttri)};
        s.leftAfter = {{"doc.txt", "doc"}};
        s.rightAfter = {{"doc.txt", "doc"}};
    }
    {
        MarkedScenario& s = add("DeletedCopyChangedSinceTheAnalysisStays");
        s.before = {{"doc.txt", "doc"}};
        s.changes = {RemoveOn(kLeft, "doc.txt")};
        s.marks = [](FileNode& r) { MarkDeleted(r, "doc.txt", D::kLeft); };
        s.rows = {{"doc.txt", kDirectionNone, kActionCopy, false, true}};
        s.commands = {Choose("doc.txt", MarkChoice::kSaveOther)};
        // The edit differs from the analyzed file in both size and time. The run must notice this,
        // leave the new content where it is and count one failure, instead of moving away a file
        // the user has not seen in the rows.
        s.meanwhile = {PutOn(kRight, "doc.txt", "doc, edited meanwhile", kEditedLater)};
        s.rightAfter = {{"doc.txt", "doc, edited meanwhile"}};
        s.failures = 1;
    }

    // Shared by the five scenarios of this conflict, each of which takes its own copy. The left
    // edit has 9 bytes and the right one 18, and the right is a day newer, so "newer" means the
    // right side throughout.
    const std::vector<SideChange> bothEdited = {
        PutOn(kLeft, "report.odt", "left edit", kEdited),
        PutOn(kRight, "report.odt", "right edit, longer", kEditedLater)};
    const auto bothChanged = [](FileNode& r) { MarkConflict(r, "report.odt", C::kBothChanged); };
    {
        MarkedScenario& s = add("ConflictWaitsForTheUser");
        s.before = {{"report.odt", "base"}};
        s.changes = bothEdited;
        s.marks = bothChanged;
        s.rows = {{"report.odt", kDirectionNone, kActionCopy, true, false}};
        s.leftAfter = {{"report.odt", "left edit"}};
        s.rightAfter = {{"report.odt", "right edit, longer"}};
    }
    {
        MarkedScenario& s = add("ConflictKeepsTheNewerAndSavesTheOther");
        s.before = {{"report.odt", "base"}};
        s.changes = bothEdited;
        s.marks = bothChanged;
        s.whenBothChanged = kBothChangedKeepNewer;
        // The right edit is newer (kEditedLater against kEdited), so the copy goes right to left.
        // The row still counts as a conflict although the setting has already given it a
        // direction.
        s.rows = {{"report.odt", kDirectionRightToLeft, kActionCopy, true, false}};
        s.leftAfter = {{"report.odt", "right edit, longer"}};
        s.rightAfter = {{"report.odt", "right edit, longer"}};
        s.saved = {"left edit"};
    }
    {
        MarkedScenario& s = add("ConflictKeptOnBothSides");
        s.before = {{"report.odt", "base"}};
        s.changes = bothEdited;
        s.marks = bothChanged;
        s.whenBothChanged = kBothChangedKeepBoth;
        s.rows = {{"report.odt", kDirectionNone, kActionKeepBoth, true, false}};
        // The newer right edit keeps the plain name. The older left edit gets a kept name made
        // from its own side and its own time, kEdited, and both files end up on both sides.
        s.leftAfter = {{"report.odt", "right edit, longer"},
                       {Kept("report.odt", "left", kEdited), "left edit"}};
        s.rightAfter = s.leftAfter;
    }
    {
        MarkedScenario& s = add("KeepLeftChosenForAConflict");
        s.before = {{"report.odt", "base"}};
        s.changes = bothEdited;
        s.marks = bothChanged;
        s.rows = {{"report.odt", kDirectionNone, kActionCopy, true, false}};
        s.commands = {Choose("report.odt", MarkChoice::kKeepLeft)};
        // The user's choice beats the times: the older left edit wins, and the newer right edit
        // goes to __Save__.
        s.leftAfter = {{"report.odt", "left edit"}};
        s.rightAfter = {{"report.odt", "left edit"}};
        s.saved = {"right edit, longer"};
    }
    {
        // A name the kept version would take is there already, on one side only: the next
        // free number is taken on both, and nothing there is replaced. (The file in the way is
        // a plain new file of the right side, copied as usual.)
        MarkedScenario& s = add("KeepBothTakesAFreeName");
        s.before = {{"report.odt", "base"}};
        s.changes = bothEdited;
        // This takes the name of attempt 1 on the right, so the left edit must move on to attempt
        // 2 on both sides. Only this scenario's copy of the changes grows; bothEdited is const and
        // stays as it was.
        s.changes.push_back(
            PutOn(kRight, Kept("report.odt", "left", kEdited), "in the way", kLastRun));
        s.marks = bothChanged;
        s.rows = {{"report.odt", kDirectionNone, kActionCopy, true, false}};
        s.commands = {Choose("report.odt", MarkChoice::kKeepBoth)};
        s.leftAfter = {{"report.odt", "right edit, longer"},
                       {Kept("report.odt", "left", kEdited), "in the way"},
                       {Kept("report.odt", "left", kEdited, 2), "left edit"}};
        s.rightAfter = s.leftAfter;
    }
    {
        // One time to the two seconds, two sizes: a conflict with or without a memory.
        MarkedScenario& s = add("SameTimeDifferentSizeIsAConflict");
        // There is no earlier tree and no mark here: 5 bytes against 11 at one time is enough for
        // the analysis itself to report the conflict.
        s.changes = {PutOn(kLeft, "n.txt", "short", kEdited),
                     PutOn(kRight, "n.txt", "much longer", kEdited)};
        s.rows = {{"n.txt", kDirectionNone, kActionCopy, true, false}};
        s.commands = {Choose("n.txt", MarkChoice::kKeepBoth)};
        // Neither side is newer, so the left version keeps the plain name and the right one takes
        // the kept name.
        s.leftAfter = {{"n.txt", "short"}, {Kept("n.txt", "right", kEdited), "much longer"}};
        s.rightAfter = s.leftAfter;
    }
    {
        MarkedScenario& s = add("RenameCarriedOver");
        s.before = {{"old/name.txt", "moved"}, {"other.txt", "o"}};
        s.changes = {RenameOn(kLeft, "old/name.txt", "new/place.txt")};
        s.marks = [](FileNode& r) {
            MarkRenamed(r, "new/place.txt", "old/name.txt", RenamedOn::kLeft);
        };
        // MarkRenamed takes the old path out of the result tree, so one row is left, under the new
        // name. Its direction points at the side where the rename is still to be made, here the
        // right.
        s.rows = {{"place.txt", kDirectionLeftToRight, kActionRename, false, false}};
        s.leftAfter = {{"new/place.txt", "moved"}, {"other.txt", "o"}};
        s.rightAfter = s.leftAfter;
    }
    {
        MarkedScenario& s = add("RenameOnTheRightCarriedOver");
        s.before = {{"a.txt", "moved"}};
        s.changes = {RenameOn(kRight, "a.txt", "b.txt")};
        s.marks = [](FileNode& r) { MarkRenamed(r, "b.txt", "a.txt", RenamedOn::kRight); };
        s.rows = {{"b.txt", kDirectionRightToLeft, kActionRename, false, false}};
        s.leftAfter = {{"b.txt", "moved"}};
        s.rightAfter = s.leftAfter;
    }
    const auto renamedLeft = [](FileNode& r) {
        MarkRenamed(r, "b.txt", "a.txt", RenamedOn::kLeft);
    };
    {
        MarkedScenario& s = add("RenameRefusedWhenTheOldCopyChanged");
        s.before = {{"a.txt", "moved"}};
        s.changes = {RenameOn(kLeft, "a.txt", "b.txt")};
        s.marks = renamedLeft;
        s.rows = {{"b.txt", kDirectionLeftToRight, kActionRename, false, false}};
        // The old copy on the right is no longer the file that was analyzed. The rename must not
        // carry it to the new name, so the right keeps a.txt with its new content and gets no
        // b.txt.
        s.meanwhile = {PutOn(kRight, "a.txt", "changed on the right", kEditedLater)};
        s.leftAfter = {{"b.txt", "moved"}};
        s.rightAfter = {{"a.txt", "changed on the right"}};
        s.failures = 1;
    }
    {
        MarkedScenario& s = add("RenameNeverReplacesANewFile");
        s.before = {{"a.txt", "moved"}};
        s.changes = {RenameOn(kLeft, "a.txt", "b.txt")};
        s.marks = renamedLeft;
        s.rows = {{"b.txt", kDirectionLeftToRight, kActionRename, false, false}};
        // The new name is taken on the right after the analysis. A plain rename could replace that
        // file, so the run must refuse, and both right files stay.
        s.meanwhile = {PutOn(kRight, "b.txt", "new on the right", kEditedLater)};
        s.leftAfter = {{"b.txt", "moved"}};
        s.rightAfter = {{"a.txt", "moved"}, {"b.txt", "new on the right"}};
        s.failures = 1;
    }
    {
        // A memory that names a way out of the folder is never followed.
        MarkedScenario& s = add("RenameFromOutsideTheRootIsRefused");
        s.before = {{"a.txt", "moved"}};
        s.changes = {RenameOn(kLeft, "a.txt", "b.txt")};
        s.marks = [](FileNode& r) {
            MarkRenamed(r, "b.txt", "a.txt", RenamedOn::kLeft);
            // The old item is first removed under its real path, then the mark is bent. Where the
            // right folder is called R, this path leads back to the existing a.txt, so the refusal
            // must come from the form of the path and not from a missing file.
            NodeAt(r, "b.txt")->Marks->renamedFrom = "../R/a.txt";
        };
        s.rows = {{"b.txt", kDirectionLeftToRight, kActionRename, false, false}};
        s.leftAfter = {{"b.txt", "moved"}};
        s.rightAfter = {{"a.txt", "moved"}};
        s.failures = 1;
    }
    {
        MarkedScenario& s = add("RenameConflictWaits");
        s.before = {{"a.txt", "moved"}};
        s.changes = {RenameOn(kLeft, "a.txt", "b.txt"), RenameOn(kRight, "a.txt", "c.txt")};
        s.marks = [](FileNode& r) {
            MarkConflict(r, "b.txt", C::kRenameConflict);
            MarkConflict(r, "c.txt", C::kRenameConflict);
        };
        // The setting is there to show its limit: keeping the newer version settles a file edited
        // on both sides, but two different new names still wait for the user, and both rows stay
        // without a direction.
        s.whenBothChanged = kBothChangedKeepNewer;
        s.rows = {{"b.txt", kDirectionNone, kActionCopy, true, false},
                  {"c.txt", kDirectionNone, kActionCopy, true, false}};
        s.leftAfter = {{"b.txt", "moved"}};
        s.rightAfter = {{"c.txt", "moved"}};
    }
    return table;
}

// Where a scenario's files lie: the local folders behind the two sides (the share's folder
// for a network right side) and the job over them.
struct ScenarioPair {
    // The folder paths must not end in "/": Joined adds one, and TreeOf cuts off the folder's
    // length plus one.
    std::string leftFolder;
    std::string rightFolder;
    std::string dataFolder;
    Job job;
    // Runs after files were put on the right (a share's files must be opened up to its user).
    std::function<void()> afterPut;
};

inline std::string Joined(const std::string& folder, const std::string& relative) {
    return folder + "/" + relative;
}

// Makes one change directly on the folders of this machine, not through the job. Removing a
// missing file passes silently, while renaming a missing one throws.
inline void ApplyChange(const ScenarioPair& pair, const SideChange& change) {
    const std::string& folder = change.left ? pair.leftFolder : pair.rightFolder;
    const std::string path = Joined(folder, change.path);
    switch (change.kind) {
        case SideChange::kPut:
            WriteFile(path, change.content);
            // The time is set after the content, because writing the file would set it to the
            // present.
            SetMTime(path, change.time);
            break;
        case SideChange::kRemove:
            std::filesystem::remove(path);
            break;
        case SideChange::kRename:
            // A rename does not create folders, so the target's parent is made first, such as
            // "new" for "new/place.txt".
            MakeDirs(std::filesystem::path(Joined(folder, change.to)).parent_path());
            std::filesystem::rename(path, Joined(folder, change.to));
            break;
    }
}

// The files below a folder, __Save__ left out.
inline Tree TreeOf(const std::string& folder) {
    Tree tree;
    NothingLost reader({folder});
    for (auto& [path, content] : reader.Files()) {
        // For the folder "/t/L", the path "/t/L/a/doc.txt" becomes "a/doc.txt". Only files are
        // listed, so an empty folder left behind by a removal or a rename does not show in the
        // comparison.
        std::string relative = path.substr(folder.size() + 1);
        if (relative.starts_with("__Save__/")) continue;
        tree.emplace(std::move(relative), std::move(content));
    }
    return tree;
}

// Returns the first file row with this last name, or null when there is none. Scenarios therefore
// need distinct last names for the rows they check or command.
inline SyncRow* RowNamed(SyncRow& jobRow, const std::string& name) {
    for (SyncRow* row : FileRowsInOrder(jobRow)) {
        if (row->data.Name == name) return row;
    }
    return nullptr;
}

// Plays one scenario on a pair of folders that should start out empty. It has to return void, as
// the fatal assertions leave the function early; the trace adds the scenario's name to failures.
inline void RunMarkedScenario(const MarkedScenario& s, ScenarioPair& pair) {
    SCOPED_TRACE(s.name);
    for (const auto& [path, content] : s.before) {
        for (const std::string& folder : {pair.leftFolder, pair.rightFolder}) {
            WriteFile(Joined(folder, path), content);
            SetMTime(Joined(folder, path), kLastRun);
        }
    }
    for (const SideChange& change : s.changes) ApplyChange(pair, change);
    if (pair.afterPut) pair.afterPut();
    // Taken after the first changes, so content that the scenario itself removed or overwrote does
    // not count as lost, but what lies on either side now does.
    const NothingLost guard({pair.leftFolder, pair.rightFolder, pair.dataFolder});

    pair.job.WhenBothChanged = s.whenBothChanged;
    QuietSink quiet;
    // No memory file is passed, so marks come from the scenario, apart from those the analysis can
    // find by comparing the two sides.
    AnalysisResult result = RunAnalysis(pair.job, quiet);
    ASSERT_EQ(result.noConnect, 0);
    ASSERT_TRUE(result.tree);
    if (s.marks) s.marks(*result.tree);
    std::unique_ptr<SyncRow> rows = RebuildRows(pair.job, *result.tree, kFilterAll);
    ASSERT_TRUE(rows);

    // The totals are counted from the expected rows, so a scenario must list each row that is a
    // conflict or held back. Plain rows such as keep.txt may be left out.
    int64_t conflicts = 0;
    int64_t heldBack = 0;
    for (const ExpectedRow& expected : s.rows) {
        SCOPED_TRACE(expected.name);
        SyncRow* row = RowNamed(*rows, expected.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->data.Direction, expected.direction);
        EXPECT_EQ(row->data.Action, expected.action);
        EXPECT_EQ(IsConflict(row->data), expected.conflict);
        EXPECT_EQ(IsHeldBackDeletion(row->data), expected.heldBack);
        conflicts += expected.conflict ? 1 : 0;
        heldBack += expected.heldBack ? 1 : 0;
    }
    const RowTotals totals = TotalRows(*result.tree, RowEdits(), rows.get());
    EXPECT_EQ(totals.conflicts, conflicts);
    EXPECT_EQ(totals.heldBack, heldBack);
    // Only conflicts are left when the tree is filtered to them.
    std::unique_ptr<SyncRow> conflictRows = RebuildRows(pair.job, *result.tree, kFilterConflicts);
    EXPECT_EQ(static_cast<int64_t>(FileRowsInOrder(*conflictRows).size()), conflicts);

    // Commands run only after the checks above, because they change the directions and actions
    // just compared.
    for (const RowCommand& command : s.commands) {
        SyncRow* row = RowNamed(*rows, command.name);
        ASSERT_NE(row, nullptr) << command.name;
        if (command.choice) {
            EXPECT_TRUE(ApplyMarkChoice(*row, *command.choice));
        }
        if (command.press) (void)ApplyDirectionCommand(*row, *command.press);
    }
    for (const SideChange& change : s.meanwhile) ApplyChange(pair, change);
    // Late files are new to the share as well, so its user needs access to them before the sync.
    if (!s.meanwhile.empty() && pair.afterPut) pair.afterPut();
    // A second starting point, after the late changes. "doc" overwritten by the test itself is not
    // missed, while "doc, edited meanwhile" must survive the run.
    const NothingLost meanwhileGuard({pair.leftFolder, pair.rightFolder, pair.dataFolder});

    // Planned from the rows as the commands left them, but after the late changes, so the run
    // meets files that differ from what the rows say.
    SyncPlan plan = PlanSync(*rows);
    SyncReportRecorder recorder;
    SyncRun run(plan.items, pair.dataFolder, pair.job, recorder);
    run.Run();
    EXPECT_EQ(run.FailedFiles(), s.failures);
    for (const FileReport& report : recorder.reports) {
        if (report.kind == kStatusCopied) {
            // A report's item number is also the index of its row in the plan, which leads each
            // finished copy back to the row it came from.
            ApplyCopied(*plan.rows[report.item], report.leftPath, report.rightPath);
        }
    }
    // Whole trees are compared, so an unexpected extra file fails just as a missing one does.
    // Times are not part of the comparison.
    EXPECT_EQ(TreeOf(pair.leftFolder), s.leftAfter);
    EXPECT_EQ(TreeOf(pair.rightFolder), s.rightAfter);
    std::vector<std::string> savedNow;
    // Read after the run and across both sides and the data folder, so a __Save__ at any depth in
    // one of the three counts.
    for (const auto& [path, content] : guard.Files()) {
        if (path.find("/__Save__/") != std::string::npos) savedNow.push_back(content);
    }
    for (const std::string& content : s.saved) {
        EXPECT_NE(std::find(savedNow.begin(), savedNow.end(), content), savedNow.end())
            << "in __Save__: " << content;
    }
    // A file changed meanwhile is the user's own doing; from then on nothing may be lost.
    if (s.meanwhile.empty()) {
        EXPECT_EQ(guard.Lost(), std::vector<std::string>());
    }
    EXPECT_EQ(meanwhileGuard.Lost(), std::vector<std::string>());
}

}  // namespace twinfold::test
