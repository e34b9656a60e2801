#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/ItemMarks.h"

namespace twinfold {

class FileNode;
struct Job;

// Copy directions of a row.
enum RowDirection : int32_t {
    kDirectionNone = 0,
    kDirectionRightToLeft = 1,
    kDirectionLeftToRight = 2,
};

// Indexes into the results tree's 16 x 16 picture list. Each picture that can be hovered has
// its hover form at the index below it.
enum RowPicture : int32_t {
    kPicEmpty = 0,
    kPicQuestion = 1,
    kPicWarning = 2,
    kPicFolder = 3,
    kPicFile = 4,
    kPicCanMove = 6,         // "Can Move"
    kPicMoveRight = 8,       // "Move To Left(Right) ", R attri
    kPicCanMoveRight = 10,   // "Can Move To Left(Right)", R attri
    kPicMoveLeft = 12,       // "Move To Left(Right) ", L attri
    kPicCanMoveLeft = 14,    // "Can Move To Left(Right)", L attri
    kPicSame = 16,           // "The Same Comtent"
    kPicDontMove = 18,       // "Don't Move"
    kPicCantMove = 20,       // "Can't Move To Left(Right)"
    kPicFolderRight = 22,    // R attri of folder rows
    kPicFolderLeft = 24,     // L attri of folder rows
    kPicFirstFileType = 25,  // file-type icons from here on
    kPicListCapacity = 100,
};

[[nodiscard]] constexpr int32_t HoverFormOf(int32_t picture) { return picture - 1; }

// The data of one row of the results tree.
struct SyncRowData {
    int32_t IsFolder = 0;
    int32_t State = 0;
    std::string Name;
    int32_t RightTime = -1;
    int32_t RightAttr = -1;
    int64_t RightSize = 0;
    std::string RightPath;
    int32_t LeftChanges = 0;
    int64_t LeftSize = 0;
    int32_t LeftTime = -1;
    int32_t LeftAttr = -1;
    std::string LeftPath;
    int32_t RightChanges = 0;
    int32_t ImageIndex = kPicFile;
    int32_t Direction = kDirectionNone;
    int32_t LeftImage = kPicEmpty;
    int32_t RightImage = kPicEmpty;
    int32_t DirectImage = kPicEmpty;
    int32_t HoverCell = 0;         // 0 none, 1 L attri, 2 Direct, 3 R attri
    ItemMarks Marks;               // from the result node
    int32_t Action = kActionCopy;  // RowAction
    // What became of the row after the analysis; a rebuild of the rows keeps it.
    bool Copied = false;    // the run copied the file
    bool Edited = false;    // the user or a run changed the row
    std::string ErrorText;  // why the file cannot be copied, or why its copy failed
};

// The reason a file paired with a folder of its name is never copied.
inline constexpr std::string_view kKindClashText = "a folder stands where the file must go";

// Whether the next run does something with the row: a copy with a direction and a source, or
// a marked item's action with the files it needs; and not done yet.
[[nodiscard]] bool WillCopy(const SyncRowData& row);
// The bytes a file row's sync carries from one side to the other, as the totals count them:
// a copy its source's size (`direction` is the copy's), "keep both" both versions, a rename
// or a move into __Save__ none.
[[nodiscard]] int64_t BytesCarried(const SyncRowData& row, int32_t direction);
// A pair no time can order, still undone: changed on both sides since the last run, renamed
// on both sides to different names, or the same time on both sides with different sizes.
[[nodiscard]] bool IsConflict(const SyncRowData& row);
// A file deleted on one side since the last run whose other copy stays where it is.
[[nodiscard]] bool IsHeldBackDeletion(const SyncRowData& row);
// A row that cannot be copied (a clash) or whose copy failed in the last run.
[[nodiscard]] bool IsErrorRow(const SyncRowData& row);

// A row with its children; the job row is the root. Rows own their children, and each row
// knows its place among its siblings.
struct SyncRow {
    SyncRowData data;
    // The result node the row was built from (the result root for the job row); null for a
    // row made by hand.
    const FileNode* node = nullptr;
    SyncRow* parent = nullptr;
    size_t indexInParent = 0;
    std::vector<std::unique_ptr<SyncRow>> children;
    // The job row's: a one-way (Backup) job copies from left to right only, so its file rows
    // never start out copying into the left folder.
    bool oneWay = false;
    // The job row's: what a file changed on both sides starts out doing (BothChangedRule).
    int32_t whenBothChanged = 0;

    SyncRow& AddChild(std::unique_ptr<SyncRow> child);
    [[nodiscard]] bool IsJobRow() const { return parent == nullptr; }
};

// One file a synchronisation copies, as its row showed it when the run was asked for. The
// run works on these alone; the rows stay with their owner.
struct SyncItem {
    size_t Index = 0;  // its place in the plan, named by every report about it
    std::string Name;
    int32_t Direction = kDirectionNone;
    std::string LeftPath;
    int32_t LeftTime = -1;
    int32_t LeftAttr = -1;
    int64_t LeftSize = 0;
    std::string RightPath;
    int32_t RightTime = -1;
    int32_t RightAttr = -1;
    int64_t RightSize = 0;
    int32_t Action = kActionCopy;  // RowAction
    ItemMarks Marks;
    // A copy over a file the user changed too: the version it replaces always goes into
    // __Save__, whatever the job says.
    bool SavePrevious = false;
};

// What a run is given and where its reports go back: the items in display order (file rows
// with a direction), and for each the row it came from, which only the owner touches.
struct SyncPlan {
    std::vector<SyncItem> items;
    std::vector<SyncRow*> rows;
};
[[nodiscard]] SyncPlan PlanSync(SyncRow& jobRow);

// The owner's part of a copied file: the row is marked copied, keeps the paths the run
// reports (a new target's path is the one the run made), and its target side takes the
// source's time, size and attributes, as the copy gave them. `direction` is the one the run
// copied in; by default the row's.
inline constexpr int32_t kDirectionSameAsRow = -1;
void ApplyCopied(SyncRow& row, const std::string& leftPath, const std::string& rightPath,
                 int32_t direction = kDirectionSameAsRow);

// Children [first, last] of a parent whose cells changed.
struct ChangedRows {
    SyncRow* parent = nullptr;
    size_t first = 0;
    size_t last = 0;
};

// Row filters: "Changes" shows the files that differ or will be copied, "All" every file of
// the folders that hold changes, the other two only their own rows (with their folders).
enum RowFilter : int32_t {
    kFilterChanges = 0,
    kFilterAll = -1,
    kFilterConflicts = 1,
    kFilterErrors = 2,
};

// What the user and the runs made of the rows of one analysis, by result node, so that a
// rebuild of the rows (another filter) shows them as they were left.
class RowEdits {
  public:
    // Takes in every changed row below the job row; rows not shown keep what they had.
    void Keep(const SyncRow& jobRow);
    [[nodiscard]] const SyncRowData* Find(const FileNode* node) const;
    // Whether a changed row lies below a result folder node.
    [[nodiscard]] bool HasEditsBelow(const FileNode* folder) const;
    [[nodiscard]] bool Empty() const { return m_rows.empty(); }
    void Clear();

  private:
    void KeepBelow(const SyncRow& folder);
    std::unordered_map<const FileNode*, SyncRowData> m_rows;
    std::unordered_set<const FileNode*> m_folders;
};

// What the rows of one analysis say the next run will do, over every file of the result
// (shown or not), and each folder's share of it.
struct RowTotals {
    int64_t toRight = 0;
    int64_t toRightBytes = 0;
    int64_t toLeft = 0;
    int64_t toLeftBytes = 0;
    int64_t notMoved = 0;  // files that differ (or clash) and stay as they are
    int64_t toSave = 0;    // copies left after a deletion that move into their __Save__
    int64_t conflicts = 0;
    int64_t undecided = 0;  // conflicts the next run does nothing with
    int64_t heldBack = 0;   // deletions since the last run that the next run leaves alone
    int64_t errors = 0;
    // Per result folder node: the files that will go to the left and to the right below it.
    std::unordered_map<const FileNode*, std::pair<int32_t, int32_t>> folders;
};
// `shown`, when given, is the job row of the rows built from this result: the files it shows
// count as they stand now, the others as `edits` kept them or as the analysis left them, or
// not at all with `shownOnly` (rows whose building was stopped, which is all a run gets); all
// under the one-way rule of its job.
[[nodiscard]] RowTotals TotalRows(const FileNode& resultRoot, const RowEdits& edits,
                                  const SyncRow* shown = nullptr, bool shownOnly = false);

// Gives the folder rows (the job row included) their share of the totals; returns the rows
// whose counters changed.
std::vector<SyncRow*> ApplyFolderTotals(SyncRow& jobRow, const RowTotals& totals);

// What row building asks of its caller: the picture of a file name's type, and a call per
// file row (for progress; the GUI also keeps its window responsive there).
class RowBuildObserver {
  public:
    virtual ~RowBuildObserver() = default;
    [[nodiscard]] virtual int32_t FileTypePicture(std::string_view /*name*/) { return kPicFile; }
    virtual void FileRowAdded() {}
};

// Whether a job copies one way only, left to right: every "Backup" job.
[[nodiscard]] bool IsOneWayJob(const Job& job);

// Whether rows built from an analysis of `analysed` still stand for `now`: the same two
// folders, the same filters and the same one-way rule. Any other change (a name, a start
// setting) leaves them valid; these make a new analysis necessary before a Sync.
[[nodiscard]] bool RowsStillHold(const Job& analysed, const Job& now);

// The job row, with the job's name and its one-way rule; null when the name is empty.
[[nodiscard]] std::unique_ptr<SyncRow> MakeJobRow(const Job& job);

// Adds a row below folderRow for each child of the result folder node that the filter shows
// (RowFilter), with folders only where they hold a row it shows; folders without changes are
// left out with everything below them, except for conflicts. File rows take the defaults of
// their state under the job row's rule, or what `edits` kept of them. Stops once `stop` (when
// given) is set.
void BuildRows(SyncRow& folderRow, const FileNode& folderNode, int32_t filter,
               RowBuildObserver* observer = nullptr, const std::atomic<bool>* stop = nullptr,
               const RowEdits* edits = nullptr);

// A fresh job row with the result root's counters and the rows the filter shows; null when
// the job has no name.
[[nodiscard]] std::unique_ptr<SyncRow> RebuildRows(const Job& job, const FileNode& resultRoot,
                                                   int32_t filter,
                                                   RowBuildObserver* observer = nullptr,
                                                   const std::atomic<bool>* stop = nullptr,
                                                   const RowEdits* edits = nullptr);

// The direction a state proposes: the one place that decides it, for the rows built and for
// the totals of rows no one has changed (TotalRows).
[[nodiscard]] int32_t DefaultDirectionOf(int32_t state);

// Sets a file row's direction and pictures to the defaults of its state.
void ApplyStateDefaults(SyncRowData& row);

// Switches a file row off: no direction, the "Don't Move" pictures.
void SetDontMove(SyncRowData& row);

// Points a file row one way, with the pictures of that copy.
void SetDirection(SyncRowData& row, int32_t direction);

// A conflict kept on both sides: each side's version goes to the other.
void SetKeepBoth(SyncRowData& row);

// After a file of the row changed on one side (deleted, restored): the row takes its state's
// defaults, unless they would write into that side (copy a deleted file back, or overwrite a
// restored one) or there is no source to copy; then it does not move.
void SettleAfterFileChange(SyncRowData& row, bool changedLeft, bool oneWay);

// The same under a job's rule: in a one-way job a row whose state would copy into the left
// folder starts as "Don't Move" instead (the user may still choose that copy by hand).
void ApplyJobDefaults(SyncRowData& row, bool oneWay);

// A file row's defaults under its job row's rules, its marks included: a deletion since the
// last run is not copied back, a conflict waits for the user unless the job's rule for files
// changed on both sides decides it, and a rename is carried over.
void ApplyRowDefaults(SyncRowData& row, const SyncRow& jobRow);

// The job row above a row (the row itself for the job row).
[[nodiscard]] const SyncRow& JobRowOf(const SyncRow& row);

// The three picture cells between the two sides.
enum class DirectionCell { kLeftAttri = 1, kDirect = 2, kRightAttri = 3 };

// A press on a picture cell: on a file row it changes that row; on a folder row (the job
// row included) every file row below it. Rows in state 0 never change. The middle cell turns
// a copy off, or a row that copies nothing back to its defaults under the job row's rule. Returns
// the rows that changed, as runs of neighbouring siblings, so a view repaints only those.
std::vector<ChangedRows> ApplyDirectionCommand(SyncRow& row, DirectionCell cell);

// "Don't Move" on a row: a file row that would copy stops copying; on a folder row (the job
// row included) every such file row below it. Unlike the middle cell it never turns a copy
// on, so pressing it twice leaves the rows as once. Returns the rows that changed, as runs.
std::vector<ChangedRows> ApplyDontMoveCommand(SyncRow& row);

// A row the run has copied.
void MarkCopied(SyncRowData& row);

// A row whose copy failed in the run, and why.
void MarkFailed(SyncRowData& row, std::string reason);

// The file rows below a row in display order (depth first, a folder's rows before its next
// sibling).
[[nodiscard]] std::vector<SyncRow*> FileRowsInOrder(SyncRow& row);

}  // namespace twinfold
