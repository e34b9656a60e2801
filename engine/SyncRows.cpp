/*
 * Turns an analysed result tree into the rows a user sees, applies the user's choices to them and
 * draws up the plan of a run. RebuildRows makes the job row and adds below it the folders and
 * files a filter shows. Defaults come from a file's state, its marks and the job's rules, which
 * are stored on the top row and reached through JobRowOf. Rows with the Edited flag can be kept in
 * RowEdits, keyed by result node, so that they outlast a rebuild. WillCopy decides whether a row
 * takes part, both for the totals and for PlanSync.
 */
#include "engine/SyncRows.h"

#include <algorithm>
#include <tuple>

#include "engine/ResultTree.h"
#include "jobs/Job.h"

namespace twinfold {

namespace {

bool HasLeftFile(const SyncRowData& row) { return !row.LeftPath.empty(); }
bool HasRightFile(const SyncRowData& row) { return !row.RightPath.empty(); }

// Whether the file a direction reads from is there.
bool HasSourceFor(const SyncRowData& row, int32_t direction) {
    // No direction reads from nothing and so counts as true; a caller that wants to know whether
    // something will move has to test the direction as well, as WillCopy does.
    return direction == kDirectionLeftToRight   ? HasLeftFile(row)
           : direction == kDirectionRightToLeft ? HasRightFile(row)
                                                : true;
}

// A row whose direction no press may change: nothing differs, nothing can be copied, or it
// is done.
bool Fixed(const SyncRowData& row) {
    return row.State == stSame || row.State == stKindClash || row.Copied;
}

void ApplyToFileRowCells(SyncRowData& row, DirectionCell cell, const SyncRow& jobRow) {
    if (Fixed(row)) {
        return;
    }
    // A press on an arrow is a plain copy chosen by hand; one on the middle cell turns off
    // whatever the row was going to do.
    const bool acting = row.Action != kActionCopy;
    if (cell != DirectionCell::kDirect || acting) row.Action = kActionCopy;
    // On a row set to rename, keep both or save, the first middle press only stops it. The action
    // is then a plain copy without direction, so the next press falls through to the switch and
    // brings the defaults back.
    if (cell == DirectionCell::kDirect && acting) {
        SetDontMove(row);
        return;
    }
    switch (cell) {
        case DirectionCell::kLeftAttri:
            // The left arrow writes to the left side, so it needs a right file to read from. The
            // right arrow below is the mirror case.
            if (row.State == stLeftOnly || !HasRightFile(row)) return;
            SetDirection(row, kDirectionRightToLeft);
            break;
        case DirectionCell::kRightAttri:
            if (row.State == stRightOnly || !HasLeftFile(row)) return;
            SetDirection(row, kDirectionLeftToRight);
            break;
        case DirectionCell::kDirect:
            // The middle cell is a toggle: a moving row stops, and a stopped one returns to what
            // its state, marks and the job's rules suggest.
            if (row.Direction == kDirectionRightToLeft || row.Direction == kDirectionLeftToRight) {
                SetDontMove(row);
            } else {
                ApplyRowDefaults(row, jobRow);
                // A file deleted from the tree has no copy left to bring back.
                if (!HasSourceFor(row, row.Direction)) SetDontMove(row);
            }
            break;
    }
}

// Walks depth first and keeps the order of the tree, on which AddChanged relies to join
// neighbours. The collected pointers belong to the tree and hold only while its rows stay in
// place.
void CollectFileRows(SyncRow& row, std::vector<SyncRow*>& out) {
    for (const auto& child : row.children) {
        if (child->data.IsFolder == 1) {
            CollectFileRows(*child, out);
        } else {
            out.push_back(child.get());
        }
    }
}

// Applies a press to one file row; true when anything it shows changed.
bool ApplyToFileRow(SyncRowData& row, DirectionCell cell, const SyncRow& jobRow) {
    const auto direction = [](const SyncRowData& r) {
        return std::tuple(r.Direction, r.Action, r.LeftImage, r.RightImage, r.DirectImage);
    };
    const auto before = direction(row);
    const int32_t hoverBefore = row.HoverCell;
    ApplyToFileRowCells(row, cell, jobRow);
    // Comparing before and after keeps a press without effect from marking the row as edited,
    // which would make RowEdits hold it across rebuilds for nothing.
    if (direction(row) != before) {
        row.Edited = true;
        return true;
    }
    return row.HoverCell != hoverBefore;
}

// Adds a changed row to the runs of changed siblings.
void AddChanged(std::vector<ChangedRows>& changed, SyncRow& row) {
    // Extends the last run when the row follows it directly under the same parent. Changed
    // siblings 3, 4, 5 and 8 give the runs 3 to 5 and 8 to 8. Only the last run is looked at, so
    // rows must arrive in tree order.
    if (!changed.empty() && changed.back().parent == row.parent &&
        changed.back().last + 1 == row.indexInParent) {
        changed.back().last = row.indexInParent;
        return;
    }
    changed.push_back({row.parent, row.indexInParent, row.indexInParent});
}

// The marks of a result node, with the conflict no memory is needed for.
ItemMarks MarksOf(const FileNode& node) {
    // Works on a copy, so the node's own marks stay as they are. A conflict already recorded is
    // not replaced by the one derived from time and size.
    ItemMarks marks = node.Marks ? *node.Marks : ItemMarks{};
    if (marks.conflict == ConflictKind::kNone && IsSameTimeDifferentSize(node)) {
        marks.conflict = ConflictKind::kSameTimeDifferentSize;
    }
    return marks;
}

// MarksOf(node).conflict != kNone, without making the marks.
bool HasConflictMark(const FileNode& node) {
    return (node.Marks != nullptr && node.Marks->conflict != ConflictKind::kNone) ||
           IsSameTimeDifferentSize(node);
}

// A file row as the analysis left it.
void FillFileRow(SyncRowData& data, const FileNode& node, const SyncRow& jobRow) {
    data.State = node.State;
    data.LeftSize = node.LeftSize;
    data.LeftTime = node.LeftTime;
    data.LeftAttr = node.LeftAttr;
    data.LeftPath = node.LeftPath();
    data.RightSize = node.RightSize;
    data.RightTime = node.RightTime;
    data.RightAttr = node.RightAttr;
    data.RightPath = node.RightPath();
    // Marks and both paths must be in place before the defaults are applied, because
    // ApplyRowDefaults reads them to choose direction and action.
    data.Marks = MarksOf(node);
    ApplyRowDefaults(data, jobRow);
    // Set after the defaults, which would otherwise be able to replace these pictures. The text is
    // what makes IsErrorRow true for the row.
    if (node.State == stKindClash) {
        data.LeftImage = kPicCantMove;
        data.RightImage = kPicCantMove;
        data.DirectImage = kPicWarning;
        data.ErrorText = kKindClashText;
    }
}

bool ShownBy(int32_t filter, const SyncRowData& data) {
    switch (filter) {
        case kFilterAll:
            return true;
        case kFilterConflicts:
            return IsConflict(data);
        case kFilterErrors:
            return IsErrorRow(data);
        default:
            // The default view holds whatever differs or needs attention. The state is not changed
            // by a copy, so a row copied in this session stays in view.
            return data.State != stSame || WillCopy(data) || IsErrorRow(data) || IsConflict(data);
    }
}

// ShownBy for a file the user and the runs left alone, from its result node alone.
bool NodeShownBy(int32_t filter, const FileNode& node) {
    // A cheap first test before the row is filled. It may let through more than ShownBy, which
    // tests the finished row again, but must not let through less: a file dropped here gets no
    // second look.
    switch (filter) {
        case kFilterAll:
            return true;
        case kFilterConflicts:
            return HasConflictMark(node);
        case kFilterErrors:
            return node.State == stKindClash;
        default:
            // A conflict needs the user as much as a change does.
            return node.State != stSame || HasConflictMark(node);
    }
}

// Whether a conflict lies anywhere below a result folder.
bool HasConflictBelow(const FileNode& folder) {
    for (const auto& node : folder.Children) {
        if (node->ItemIsFolder == 1 ? HasConflictBelow(*node) : HasConflictMark(*node)) {
            return true;
        }
    }
    return false;
}

// Whether a result folder may hold a row the filter shows. Folders the analysis found
// without changes hold none, unless a changed row or a conflict lies below them; conflicts
// lie anywhere.
bool MayShowBelow(const FileNode& folder, int32_t filter, const RowEdits* edits) {
    // A true answer is only a maybe, since AddRows removes a folder that ends up without rows. A
    // wrong false would hide rows, so kept edits are asked about as well as the analysis counters.
    if (filter == kFilterConflicts) return true;
    if (folder.LeftChanges + folder.RightChanges + folder.Clashes != 0) return true;
    if (edits != nullptr && edits->HasEditsBelow(&folder)) return true;
    return filter != kFilterErrors && HasConflictBelow(folder);
}

// What stays the same through the whole descent of AddRows. The observer, stop flag and edits may
// be null; the job row is held by reference and has to outlive the build.
struct BuildContext {
    int32_t filter;
    RowBuildObserver* observer;
    const std::atomic<bool>* stop;
    const RowEdits* edits;
    const SyncRow& jobRow;
};

void AddRows(SyncRow& folderRow, const FileNode& folderNode, const BuildContext& context) {
    for (const auto& node : folderNode.Children) {
        // The flag is read before each child at every depth. A stop leaves the rows added so far
        // in place, so the tree is then incomplete.
        if (context.stop != nullptr && context.stop->load(std::memory_order_relaxed)) {
            return;
        }
        const bool isFolder = node->ItemIsFolder == 1;
        if (isFolder && !MayShowBelow(*node, context.filter, context.edits)) {
            continue;
        }
        auto row = std::make_unique<SyncRow>();
        row->node = node.get();
        SyncRowData& data = row->data;
        if (isFolder) {
            data.IsFolder = 1;
            data.Name = node->Name;
            data.ImageIndex = kPicFolder;
            data.LeftChanges = node->LeftChanges;
            data.RightChanges = node->RightChanges;
            data.LeftImage = kPicFolderLeft;
            data.RightImage = kPicFolderRight;
            data.DirectImage = kPicCanMove;
            // The folder joins its parent before its content is known. The reference stays valid
            // during the descent because children are held by pointer, and if nothing was added
            // below, this folder is still the last child and can be popped.
            SyncRow& added = folderRow.AddChild(std::move(row));
            AddRows(added, *node, context);
            // A folder is shown for what it holds.
            if (added.children.empty()) folderRow.children.pop_back();
            continue;
        }
        // A kept row bypasses the node test, because an edit may have given it a direction or an
        // error the node knows nothing of. It still has to pass ShownBy for the filter in use.
        const SyncRowData* kept =
            context.edits != nullptr ? context.edits->Find(node.get()) : nullptr;
        if (kept != nullptr) {
            data = *kept;
            data.HoverCell = 0;
        } else if (!NodeShownBy(context.filter, *node)) {
            continue;
        } else {
            data.IsFolder = node->ItemIsFolder;
            data.Name = node->Name;
            FillFileRow(data, *node, context.jobRow);
        }
        if (!ShownBy(context.filter, data)) {
            continue;
        }
        // The picture is asked for only once the row is sure to be shown. A kept row already
        // carries its own.
        if (kept == nullptr) {
            data.ImageIndex = context.observer != nullptr
                                  ? context.observer->FileTypePicture(node->Name)
                                  : kPicFile;
        }
        if (context.observer != nullptr) {
            context.observer->FileRowAdded();
        }
        folderRow.AddChild(std::move(row));
    }
}

// The counters of one file of the result, as its row stands (shown, kept or fresh).
void CountFile(const FileNode& node, const SyncRowData* kept, const SyncRow& jobRow,
               RowTotals& totals, std::pair<int32_t, int32_t>& folder) {
    // A marked file's defaults depend on its marks and the job's rules: its row is made, as
    // for the few files it takes.
    SyncRowData fresh;
    // Files without marks skip the making of a row, and their figures are taken straight from the
    // node. That shortcut has to agree with what ApplyRowDefaults gives an unmarked file, or the
    // totals would differ from the rows.
    if (kept == nullptr && node.ItemIsFolder != 1 &&
        (node.Marks != nullptr || IsSameTimeDifferentSize(node))) {
        FillFileRow(fresh, node, jobRow);
        kept = &fresh;
    }
    int32_t state = node.State;
    int32_t direction = DefaultDirectionOf(node.State);
    if (jobRow.oneWay && direction == kDirectionRightToLeft) direction = kDirectionNone;
    int32_t action = kActionCopy;
    int64_t leftSize = node.LeftSize;
    int64_t rightSize = node.RightSize;
    bool copying = direction != kDirectionNone;
    bool conflict = false;
    bool heldBack = false;
    bool error = node.State == stKindClash;
    bool copied = false;
    // A row, whether shown, kept or just made, overrides all the figures taken from the node, so a
    // direction chosen by hand counts instead of the default.
    if (kept != nullptr) {
        state = kept->State;
        direction = kept->Direction;
        action = kept->Action;
        leftSize = kept->LeftSize;
        rightSize = kept->RightSize;
        copying = WillCopy(*kept);
        conflict = IsConflict(*kept);
        heldBack = IsHeldBackDeletion(*kept);
        error = IsErrorRow(*kept);
        copied = kept->Copied;
    }
    // Keeping both copies each side's version to the other; a rename or a move into
    // __Save__ moves no content between the sides.
    const bool toRight =
        copying && (action == kActionKeepBoth ||
                    (action != kActionSaveOther && direction == kDirectionLeftToRight));
    const bool toLeft =
        copying && (action == kActionKeepBoth ||
                    (action != kActionSaveOther && direction == kDirectionRightToLeft));
    // A rename towards the right counts as one file but no bytes. Keeping both versions of a pair
    // of 3 MB and 5 MB counts one file and 3 MB to the right, and one file and 5 MB to the left.
    const bool movesContent = action == kActionCopy || action == kActionKeepBoth;
    if (toRight) {
        ++totals.toRight;
        totals.toRightBytes += movesContent && leftSize > 0 ? leftSize : 0;
        ++folder.second;
    }
    if (toLeft) {
        ++totals.toLeft;
        totals.toLeftBytes += movesContent && rightSize > 0 ? rightSize : 0;
        ++folder.first;
    }
    // A move into the save folder has its own counter and adds to neither side. Of the rest, a
    // file that differs, stands still and has not been copied counts as not moved.
    if (copying && action == kActionSaveOther) {
        ++totals.toSave;
    } else if (!toRight && !toLeft && state != stSame && !copied) {
        ++totals.notMoved;
    }
    if (conflict) ++totals.conflicts;
    // Undecided is a part of conflicts: one settled by a newer side or by keeping both still
    // counts as a conflict until it is copied, but no longer as undecided.
    if (conflict && !copying) ++totals.undecided;
    if (heldBack) ++totals.heldBack;
    if (error) ++totals.errors;
}

// Totals below a result folder. `shown` is the row that shows the folder, when one does: its
// children show some of the folder's children in the same order, and what they show now
// counts before anything kept.
std::pair<int32_t, int32_t> TotalFolder(const FileNode& folder, const SyncRow* shown,
                                        const RowEdits& edits, bool shownOnly,
                                        const SyncRow& jobRow, RowTotals& totals) {
    std::pair<int32_t, int32_t> counts{0, 0};
    size_t next = 0;
    for (const auto& node : folder.Children) {
        // Both lists are walked in step. With children A, B, C, D and rows for B and D, A finds no
        // row and leaves the position alone, B takes the first row, C none and D the second. Rows
        // in another order than the nodes would be missed.
        const SyncRow* row = nullptr;
        if (shown != nullptr && next < shown->children.size() &&
            shown->children[next]->node == node.get()) {
            row = shown->children[next++].get();
        }
        // When only shown rows count, a folder without a row is skipped together with all that
        // lies below it.
        if (shownOnly && row == nullptr) continue;
        if (node->ItemIsFolder == 1) {
            const std::pair<int32_t, int32_t> below =
                TotalFolder(*node, row, edits, shownOnly, jobRow, totals);
            counts.first += below.first;
            counts.second += below.second;
            continue;
        }
        // What the row shows now comes first, then a kept edit, then the node itself. A shown row
        // may have changed since it was last kept.
        const SyncRowData* current = row != nullptr  ? &row->data
                                     : edits.Empty() ? nullptr
                                                     : edits.Find(node.get());
        CountFile(*node, current, jobRow, totals, counts);
    }
    // Folders without anything to move get no entry; ApplyFolderTotalsBelow reads a missing entry
    // as 0 and 0.
    if (counts.first != 0 || counts.second != 0) totals.folders[&folder] = counts;
    return counts;
}

void ApplyFolderTotalsBelow(SyncRow& row, const RowTotals& totals, std::vector<SyncRow*>& changed) {
    if (row.data.IsFolder != 1) return;
    std::pair<int32_t, int32_t> counts{0, 0};
    if (row.node != nullptr) {
        if (const auto found = totals.folders.find(row.node); found != totals.folders.end()) {
            counts = found->second;
        }
    }
    // Rows whose numbers stay the same are not reported, so the caller gets just the folders that
    // need redrawing.
    if (row.data.LeftChanges != counts.first || row.data.RightChanges != counts.second) {
        row.data.LeftChanges = counts.first;
        row.data.RightChanges = counts.second;
        changed.push_back(&row);
    }
    for (const auto& child : row.children) ApplyFolderTotalsBelow(*child, totals, changed);
}

}  // namespace

bool WillCopy(const SyncRowData& row) {
    if (row.IsFolder == 1 || row.Copied || row.State == stKindClash) return false;
    // Each action has its own needs. Keeping both requires both files and ignores the direction;
    // saving requires the file on the side opposite the deletion; a rename requires the old name
    // as well as a direction and its source.
    switch (row.Action) {
        case kActionKeepBoth:
            return HasLeftFile(row) && HasRightFile(row);
        case kActionSaveOther:
            return row.Marks.deleted == DeletedSince::kLeft    ? HasRightFile(row)
                   : row.Marks.deleted == DeletedSince::kRight ? HasLeftFile(row)
                                                               : false;
        case kActionRename:
            return row.Marks.renamed != RenamedOn::kNo && !row.Marks.renamedFrom.empty() &&
                   row.Direction != kDirectionNone && HasSourceFor(row, row.Direction);
        default:
            return row.Direction != kDirectionNone && HasSourceFor(row, row.Direction);
    }
}

// Gives the content a row moves, with negative sizes taken as 0. Keeping both versions of 3 MB and
// 5 MB carries 8 MB; a rename or a move into the save folder carries none. For a plain copy, any
// direction but right to left counts the left size.
int64_t BytesCarried(const SyncRowData& row, int32_t direction) {
    const int64_t left = std::max<int64_t>(row.LeftSize, 0);
    const int64_t right = std::max<int64_t>(row.RightSize, 0);
    switch (row.Action) {
        case kActionKeepBoth:
            return left + right;
        case kActionCopy:
            return direction == kDirectionRightToLeft ? right : left;
        default:
            return 0;
    }
}

bool IsConflict(const SyncRowData& row) {
    if (row.IsFolder == 1 || row.Copied) return false;
    // Each name of a rename conflict stands on one side only.
    if (row.Marks.conflict == ConflictKind::kRenameConflict) return true;
    // A pair one of whose files is gone since (deleted from the tree) conflicts no more.
    if (!HasLeftFile(row) || !HasRightFile(row)) return false;
    if (row.Marks.conflict != ConflictKind::kNone) return true;
    // Rows made by hand, without marks.
    return row.State == stSame && row.LeftSize != row.RightSize;
}

// A deletion found on one side is held back as long as the row does nothing. Once the user picks a
// direction with a source, WillCopy turns true and this turns false.
bool IsHeldBackDeletion(const SyncRowData& row) {
    return row.IsFolder != 1 && !row.Copied && row.Marks.deleted != DeletedSince::kNo &&
           !WillCopy(row);
}

bool IsErrorRow(const SyncRowData& row) { return row.IsFolder != 1 && !row.ErrorText.empty(); }

// Adds to what is already kept and drops nothing, so edits on rows the present filter hides
// survive. An edit of the same file replaces the earlier one.
void RowEdits::Keep(const SyncRow& jobRow) { KeepBelow(jobRow); }

void RowEdits::KeepBelow(const SyncRow& folder) {
    for (const auto& child : folder.children) {
        if (child->data.IsFolder == 1) {
            KeepBelow(*child);
            continue;
        }
        if (!child->data.Edited || child->node == nullptr) continue;
        // Keyed by the address of the result node. The entries have a meaning only while that
        // result tree lives, so they must be cleared before another one takes its place.
        SyncRowData& kept = m_rows[child->node];
        kept = child->data;
        kept.HoverCell = 0;
        // Notes the folders above an edited file, so that HasEditsBelow is a plain lookup. The
        // climb can end at a folder already noted, because the climb that noted it went on to
        // those above.
        for (const SyncRow* up = child->parent; up != nullptr; up = up->parent) {
            if (up->node == nullptr || !m_folders.insert(up->node).second) break;
        }
    }
}

// The pointer leads into the kept rows and must not be used after Clear. Null means the file has
// no kept edit.
const SyncRowData* RowEdits::Find(const FileNode* node) const {
    const auto found = m_rows.find(node);
    return found == m_rows.end() ? nullptr : &found->second;
}

bool RowEdits::HasEditsBelow(const FileNode* folder) const { return m_folders.count(folder) != 0; }

void RowEdits::Clear() {
    m_rows.clear();
    m_folders.clear();
}

RowTotals TotalRows(const FileNode& resultRoot, const RowEdits& edits, const SyncRow* shown,
                    bool shownOnly) {
    RowTotals totals;
    // Rows are matched with nodes only when the given row stands for this very result root.
    // Otherwise it still supplies the job's rules, but counting shown rows alone is switched off,
    // as no row would match.
    const bool ours = shown != nullptr && shown->node == &resultRoot;
    // The job row's rules (a one-way job's files that would go to the left stay, as their rows
    // show); without rows, those of a two-way job that asks about every conflict.
    static const SyncRow kNoRules;
    const SyncRow& jobRow = shown != nullptr ? JobRowOf(*shown) : kNoRules;
    TotalFolder(resultRoot, ours ? shown : nullptr, edits, shownOnly && ours, jobRow, totals);
    return totals;
}

// Brings the folder counters of the shown tree in line with the totals, the job row included,
// since the result root is recorded like any other folder. Returns the rows whose numbers changed.
std::vector<SyncRow*> ApplyFolderTotals(SyncRow& jobRow, const RowTotals& totals) {
    std::vector<SyncRow*> changed;
    ApplyFolderTotalsBelow(jobRow, totals, changed);
    return changed;
}

SyncRow& SyncRow::AddChild(std::unique_ptr<SyncRow> child) {
    // The parent link and the index are what JobRowOf and AddChanged work with. Children are
    // appended here and removed only from the end in AddRows, so the stored indexes stay right.
    child->parent = this;
    child->indexInParent = children.size();
    children.push_back(std::move(child));
    return *children.back();
}

bool IsOneWayJob(const Job& job) { return job.SyncDirection != 0; }

// Tells whether rows from an earlier analysis still fit the job as it is now: same folders, same
// filters, and one-way or not as before. Two different non-zero sync directions count as equal.
// WhenBothChanged is not compared, so a change to it alone does not make the rows invalid.
bool RowsStillHold(const Job& analysed, const Job& now) {
    const auto compared = [](const Job& job) {
        return std::tie(job.LFolder.DeviceType, job.LFolder.FolerAllName, job.RFolder.DeviceType,
                        job.RFolder.FolerAllName, job.IncludeFilterr, job.ExcludeFilterr,
                        job.ExcludeEmtpyFolder, job.ExcludeHiddenFile, job.ExcludeSystemFile,
                        job.IncludeFileTimeMin, job.IncludeFileTimeMax, job.ExcludeFileTimeMin,
                        job.ExcludeFileTimeMax, job.IncludeFileSizeMin, job.IncludeFileSizeMax,
                        job.ExcludeFileSizeMin, job.ExcludeFileSizeMax);
    };
    return compared(analysed) == compared(now) && IsOneWayJob(analysed) == IsOneWayJob(now);
}

// A row without a parent is its own job row. A folder row therefore has to hang below the real one
// before its files get defaults, or the job's rules are not found.
const SyncRow& JobRowOf(const SyncRow& row) {
    const SyncRow* jobRow = &row;
    while (jobRow->parent != nullptr) {
        jobRow = jobRow->parent;
    }
    return *jobRow;
}

std::unique_ptr<SyncRow> MakeJobRow(const Job& job) {
    // A job without a name gets no row, and RebuildRows passes the null on to its caller.
    if (job.SyncName.empty()) {
        return nullptr;
    }
    auto row = std::make_unique<SyncRow>();
    row->oneWay = IsOneWayJob(job);
    row->whenBothChanged = job.WhenBothChanged;
    row->data.Name = job.SyncName;
    row->data.IsFolder = 1;
    row->data.ImageIndex = kPicCanMove;
    row->data.DirectImage = kPicCanMove;
    row->data.LeftImage = kPicFolderLeft;
    row->data.RightImage = kPicFolderRight;
    return row;
}

// The side that has the file alone, or has the newer one, is the source. Equal files, kind clashes
// and unknown states get no direction.
int32_t DefaultDirectionOf(int32_t state) {
    switch (state) {
        case stLeftOnly:
        case stLeftNewer:
            return kDirectionLeftToRight;
        case stRightOnly:
        case stRightNewer:
            return kDirectionRightToLeft;
        default:
            return kDirectionNone;
    }
}

void ApplyStateDefaults(SyncRowData& row) {
    struct Defaults {
        int32_t left, right, direct;
    };
    // Indexed by the state itself, so the entries must stay in the order of the state constants,
    // from stSame to stLeftNewer.
    static constexpr Defaults kByState[] = {
        /* same        */ {kPicEmpty, kPicEmpty, kPicSame},
        /* left only   */ {kPicCantMove, kPicMoveRight, kPicCanMove},
        /* right only  */ {kPicMoveLeft, kPicCantMove, kPicCanMove},
        /* right newer */ {kPicMoveLeft, kPicCanMoveRight, kPicCanMove},
        /* left newer  */ {kPicCanMoveLeft, kPicMoveRight, kPicCanMove},
    };
    // A state outside the table only loses its direction; its pictures stay as they were, which is
    // why FillFileRow sets those of a kind clash itself.
    if (row.State < stSame || row.State > stLeftNewer) {
        row.Direction = kDirectionNone;
        return;
    }
    const Defaults& d = kByState[row.State];
    row.LeftImage = d.left;
    row.RightImage = d.right;
    row.Direction = DefaultDirectionOf(row.State);
    row.DirectImage = d.direct;
}

void ApplyJobDefaults(SyncRowData& row, bool oneWay) {
    ApplyStateDefaults(row);
    if (oneWay && row.Direction == kDirectionRightToLeft) {
        SetDontMove(row);
    }
}

// Applies the defaults in order of weight: state and one-way rule first, then a conflict, a
// deletion and a rename, the first of these marks that is present settling the row. The action is
// reset at the start, so a choice made earlier by hand does not carry over.
void ApplyRowDefaults(SyncRowData& row, const SyncRow& jobRow) {
    row.Action = kActionCopy;
    ApplyJobDefaults(row, jobRow.oneWay);
    const ItemMarks& marks = row.Marks;
    const bool bothFiles = HasLeftFile(row) && HasRightFile(row);
    if (marks.conflict != ConflictKind::kNone) {
        // Not moved until someone decides, and never shown as "the same": the contents differ.
        SetDontMove(row);
        // A rename conflict stands in two rows; only the user can say which name wins.
        if (marks.conflict == ConflictKind::kRenameConflict || !bothFiles) return;
        if (jobRow.whenBothChanged == kBothChangedKeepNewer) {
            // Packed times order as unsigned numbers; an equal time names no newer side.
            const auto left = static_cast<uint32_t>(row.LeftTime);
            // As signed numbers, a packed time of 0x90000000 would be negative and sort before
            // 0x70000000; read as unsigned it is the later one.
            const auto right = static_cast<uint32_t>(row.RightTime);
            const int32_t newer = left > right   ? kDirectionLeftToRight
                                  : right > left ? kDirectionRightToLeft
                                                 : kDirectionNone;
            // Returning here leaves the row stopped and undecided. In a one-way job a newer right
            // file must not overwrite the left one.
            if (newer == kDirectionNone || (jobRow.oneWay && newer == kDirectionRightToLeft)) {
                return;
            }
            SetDirection(row, newer);
        } else if (jobRow.whenBothChanged == kBothChangedKeepBoth && !jobRow.oneWay) {
            // Keeping both writes to both sides, so a one-way job does not get here and its
            // conflict stays undecided.
            SetKeepBoth(row);
        }
        return;
    }
    if (marks.deleted != DeletedSince::kNo) {
        // The file left on the other side could be wanted or not, so a deletion waits for the user
        // instead of bringing the file back by itself.
        SetDontMove(row);
        return;
    }
    if (marks.renamed != RenamedOn::kNo && !marks.renamedFrom.empty()) {
        // Carried over to the side that still has the old name.
        const int32_t toward =
            marks.renamed == RenamedOn::kLeft ? kDirectionLeftToRight : kDirectionRightToLeft;
        if (jobRow.oneWay && toward == kDirectionRightToLeft) {
            SetDontMove(row);
            return;
        }
        SetDirection(row, toward);
        // Set after the direction, since WillCopy wants both for a rename. A file renamed on the
        // left thus goes left to right as a rename, without its content.
        row.Action = kActionRename;
    }
}

// Changes direction and pictures but not the action. In a row that stands on one side only, the
// picture on the side without a source is left alone, so it does not offer a copy that cannot be
// made.
void SetDirection(SyncRowData& row, int32_t direction) {
    row.Direction = direction;
    row.DirectImage = kPicCanMove;
    if (direction == kDirectionRightToLeft) {
        row.LeftImage = kPicMoveLeft;
        if (row.State != stRightOnly) row.RightImage = kPicCanMoveRight;
    } else {
        row.RightImage = kPicMoveRight;
        if (row.State != stLeftOnly) row.LeftImage = kPicCanMoveLeft;
    }
}

// Both arrows show as moving while the direction stays none, so code that looks at the direction
// alone takes such a row for a stopped one. The action has to be tested too.
void SetKeepBoth(SyncRowData& row) {
    row.Action = kActionKeepBoth;
    row.Direction = kDirectionNone;
    row.LeftImage = kPicMoveLeft;
    row.RightImage = kPicMoveRight;
    row.DirectImage = kPicCanMove;
}

// Leaves the action as it is. ApplyToFileRowCells puts it back to a plain copy first, because
// WillCopy does not look at the direction of a row that keeps both.
void SetDontMove(SyncRowData& row) {
    row.Direction = kDirectionNone;
    row.LeftImage = kPicEmpty;
    row.RightImage = kPicEmpty;
    row.DirectImage = kPicDontMove;
}

// After a file on one side was changed, the row must not copy over that change. With the left file
// changed, a default of right to left is stopped while left to right stands. A row whose source is
// gone, or that has no file left, is stopped as well.
void SettleAfterFileChange(SyncRowData& row, bool changedLeft, bool oneWay) {
    ApplyJobDefaults(row, oneWay);
    const int32_t intoChanged = changedLeft ? kDirectionRightToLeft : kDirectionLeftToRight;
    if (row.Direction == intoChanged || !HasSourceFor(row, row.Direction) ||
        (!HasLeftFile(row) && !HasRightFile(row))) {
        SetDontMove(row);
    }
    // Set even if the direction came out the same, so that a rebuild takes this row and not the
    // older figures of the result node.
    row.Edited = true;
}

void BuildRows(SyncRow& folderRow, const FileNode& folderNode, int32_t filter,
               RowBuildObserver* observer, const std::atomic<bool>* stop, const RowEdits* edits) {
    // The rules come from the top of the tree the folder row hangs in. Rows are appended to
    // whatever children it already has.
    AddRows(folderRow, folderNode,
            BuildContext{filter, observer, stop, edits, JobRowOf(folderRow)});
}

std::unique_ptr<SyncRow> RebuildRows(const Job& job, const FileNode& resultRoot, int32_t filter,
                                     RowBuildObserver* observer, const std::atomic<bool>* stop,
                                     const RowEdits* edits) {
    std::unique_ptr<SyncRow> jobRow = MakeJobRow(job);
    if (!jobRow) {
        return nullptr;
    }
    // Links the job row to the result root, so that TotalRows recognises these rows as belonging
    // to that result and can match them with its nodes.
    jobRow->node = &resultRoot;
    jobRow->data.LeftChanges = resultRoot.LeftChanges;
    jobRow->data.RightChanges = resultRoot.RightChanges;
    BuildRows(*jobRow, resultRoot, filter, observer, stop, edits);
    return jobRow;
}

std::vector<ChangedRows> ApplyDirectionCommand(SyncRow& row, DirectionCell cell) {
    std::vector<ChangedRows> changed;
    const SyncRow* jobRow = &JobRowOf(row);
    if (jobRow->children.empty()) {
        return changed;
    }
    if (row.data.IsFolder != 1) {
        row.data.HoverCell = 0;
        if (ApplyToFileRow(row.data, cell, *jobRow) && row.parent != nullptr)
            AddChanged(changed, row);
        return changed;
    }
    // Each file is judged by itself, so a middle press on a folder with one moving and one stopped
    // file swaps the two where the defaults allow it. Files hidden by the filter have no row here
    // and are not touched.
    for (SyncRow* file : FileRowsInOrder(row)) {
        if (ApplyToFileRow(file->data, cell, *jobRow)) AddChanged(changed, *file);
    }
    return changed;
}

std::vector<ChangedRows> ApplyDontMoveCommand(SyncRow& row) {
    std::vector<ChangedRows> changed;
    if (JobRowOf(row).children.empty()) return changed;
    const auto stop = [&changed](SyncRow& file) {
        SyncRowData& data = file.data;
        if (Fixed(data) || data.Direction == kDirectionNone) return;
        SetDontMove(data);
        data.Edited = true;
        AddChanged(changed, file);
    };
    if (row.data.IsFolder != 1) {
        // A changed row is reported by its parent and index, so a file row outside a tree is left
        // alone.
        if (row.parent != nullptr) stop(row);
        return changed;
    }
    for (SyncRow* file : FileRowsInOrder(row)) stop(*file);
    return changed;
}

// Collects the rows that will act, in tree order. Items and rows run in parallel: item i belongs
// to row i and carries i as its index, so a report on an item leads back to its row. The row
// pointers need the tree to stay as it is while the plan is in use.
SyncPlan PlanSync(SyncRow& jobRow) {
    SyncPlan plan;
    for (SyncRow* row : FileRowsInOrder(jobRow)) {
        const SyncRowData& data = row->data;
        if (!WillCopy(data)) continue;
        plan.items.push_back(SyncItem{
            .Index = plan.items.size(),
            .Name = data.Name,
            .Direction = data.Direction,
            .LeftPath = data.LeftPath,
            .LeftTime = data.LeftTime,
            .LeftAttr = data.LeftAttr,
            .LeftSize = data.LeftSize,
            .RightPath = data.RightPath,
            .RightTime = data.RightTime,
            .RightAttr = data.RightAttr,
            .RightSize = data.RightSize,
            .Action = data.Action,
            .Marks = data.Marks,
            .SavePrevious = data.Marks.conflict != ConflictKind::kNone,
        });
        plan.rows.push_back(row);
    }
    return plan;
}

void ApplyCopied(SyncRow& row, const std::string& leftPath, const std::string& rightPath,
                 int32_t direction) {
    SyncRowData& data = row.data;
    data.LeftPath = leftPath;
    data.RightPath = rightPath;
    // Resolved before the comparison below. With no direction at all, as for a row that keeps
    // both, neither side's figures are overwritten.
    if (direction == kDirectionSameAsRow) direction = data.Direction;
    // The target now holds the source's content with the source's time: the row shows what is
    // there, not what was there before the copy.
    if (direction == kDirectionLeftToRight) {
        data.RightTime = data.LeftTime;
        data.RightSize = data.LeftSize;
        data.RightAttr = data.LeftAttr;
    } else if (direction == kDirectionRightToLeft) {
        data.LeftTime = data.RightTime;
        data.LeftSize = data.RightSize;
        data.LeftAttr = data.RightAttr;
    }
    MarkCopied(data);
}

void MarkCopied(SyncRowData& row) {
    row.LeftImage = kPicEmpty;
    row.RightImage = kPicEmpty;
    row.DirectImage = kPicSame;
    // The state still says what the analysis found; this flag is what takes the row out of further
    // copies, conflicts and direction presses.
    row.Copied = true;
    row.Edited = true;
    row.ErrorText.clear();
}

// Direction and action stay, so a row that would have been copied is still planned by the next
// run. The reason makes it an error row, and the edit mark lets it be kept across a rebuild.
void MarkFailed(SyncRowData& row, std::string reason) {
    row.ErrorText = std::move(reason);
    row.DirectImage = kPicWarning;
    row.Edited = true;
}

std::vector<SyncRow*> FileRowsInOrder(SyncRow& row) {
    std::vector<SyncRow*> rows;
    CollectFileRows(row, rows);
    return rows;
}

}  // namespace twinfold
