#include "engine/SyncRows.h"

#include <tuple>

#include "engine/ResultTree.h"
#include "jobs/Job.h"

namespace twinfold {

namespace {

bool HasLeftFile(const SyncRowData& row) { return !row.LeftPath.empty(); }
bool HasRightFile(const SyncRowData& row) { return !row.RightPath.empty(); }

// Whether the file a direction reads from is there.
bool HasSourceFor(const SyncRowData& row, int32_t direction) {
    return direction == kDirectionLeftToRight   ? HasLeftFile(row)
           : direction == kDirectionRightToLeft ? HasRightFile(row)
                                                : true;
}

// A row whose direction no press may change: nothing differs, nothing can be copied, or it
// is done.
bool Fixed(const SyncRowData& row) {
    return row.State == stSame || row.State == stKindClash || row.Copied;
}

void ApplyToFileRowCells(SyncRowData& row, DirectionCell cell, bool oneWay) {
    if (Fixed(row)) {
        return;
    }
    switch (cell) {
        case DirectionCell::kLeftAttri:
            if (row.State == stLeftOnly || !HasRightFile(row)) return;
            row.Direction = kDirectionRightToLeft;
            row.LeftImage = kPicMoveLeft;
            row.DirectImage = kPicCanMove;
            if (row.State != stRightOnly) row.RightImage = kPicCanMoveRight;
            break;
        case DirectionCell::kRightAttri:
            if (row.State == stRightOnly || !HasLeftFile(row)) return;
            row.Direction = kDirectionLeftToRight;
            row.RightImage = kPicMoveRight;
            row.DirectImage = kPicCanMove;
            if (row.State != stLeftOnly) row.LeftImage = kPicCanMoveLeft;
            break;
        case DirectionCell::kDirect:
            if (row.Direction == kDirectionRightToLeft || row.Direction == kDirectionLeftToRight) {
                SetDontMove(row);
            } else {
                ApplyJobDefaults(row, oneWay);
                // A file deleted from the tree has no copy left to bring back.
                if (!HasSourceFor(row, row.Direction)) SetDontMove(row);
            }
            break;
    }
}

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
bool ApplyToFileRow(SyncRowData& row, DirectionCell cell, bool oneWay) {
    const auto direction = [](const SyncRowData& r) {
        return std::tuple(r.Direction, r.LeftImage, r.RightImage, r.DirectImage);
    };
    const auto before = direction(row);
    const int32_t hoverBefore = row.HoverCell;
    ApplyToFileRowCells(row, cell, oneWay);
    if (direction(row) != before) {
        row.Edited = true;
        return true;
    }
    return row.HoverCell != hoverBefore;
}

// Adds a changed row to the runs of changed siblings.
void AddChanged(std::vector<ChangedRows>& changed, SyncRow& row) {
    if (!changed.empty() && changed.back().parent == row.parent &&
        changed.back().last + 1 == row.indexInParent) {
        changed.back().last = row.indexInParent;
        return;
    }
    changed.push_back({row.parent, row.indexInParent, row.indexInParent});
}

// A file row as the analysis left it.
void FillFileRow(SyncRowData& data, const FileNode& node, bool oneWay) {
    data.State = node.State;
    data.LeftSize = node.LeftSize;
    data.LeftTime = node.LeftTime;
    data.LeftAttr = node.LeftAttr;
    data.LeftPath = node.LeftPath();
    data.RightSize = node.RightSize;
    data.RightTime = node.RightTime;
    data.RightAttr = node.RightAttr;
    data.RightPath = node.RightPath();
    ApplyJobDefaults(data, oneWay);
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
            return data.State != stSame || WillCopy(data) || IsErrorRow(data);
    }
}

// ShownBy for a file the user and the runs left alone, from its result node alone.
bool NodeShownBy(int32_t filter, const FileNode& node) {
    switch (filter) {
        case kFilterAll:
            return true;
        case kFilterConflicts:
            return IsSameTimeDifferentSize(node);
        case kFilterErrors:
            return node.State == stKindClash;
        default:
            return node.State != stSame;
    }
}

// Whether a result folder may hold a row the filter shows. Folders the analysis found
// without changes hold none, unless a changed row lies below them; conflicts lie anywhere.
bool MayShowBelow(const FileNode& folder, int32_t filter, const RowEdits* edits) {
    if (filter == kFilterConflicts) return true;
    if (folder.LeftChanges + folder.RightChanges + folder.Clashes != 0) return true;
    return edits != nullptr && edits->HasEditsBelow(&folder);
}

struct BuildContext {
    int32_t filter;
    RowBuildObserver* observer;
    const std::atomic<bool>* stop;
    const RowEdits* edits;
    bool oneWay;
};

void AddRows(SyncRow& folderRow, const FileNode& folderNode, const BuildContext& context) {
    for (const auto& node : folderNode.Children) {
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
            SyncRow& added = folderRow.AddChild(std::move(row));
            AddRows(added, *node, context);
            // A folder is shown for what it holds.
            if (added.children.empty()) folderRow.children.pop_back();
            continue;
        }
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
            FillFileRow(data, *node, context.oneWay);
        }
        if (!ShownBy(context.filter, data)) {
            continue;
        }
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
void CountFile(const FileNode& node, const SyncRowData* kept, bool oneWay, RowTotals& totals,
               std::pair<int32_t, int32_t>& folder) {
    int32_t state = node.State;
    int32_t direction = DefaultDirectionOf(node.State);
    if (oneWay && direction == kDirectionRightToLeft) direction = kDirectionNone;
    int64_t leftSize = node.LeftSize;
    int64_t rightSize = node.RightSize;
    bool copying = direction != kDirectionNone;
    bool conflict = IsSameTimeDifferentSize(node);
    bool error = node.State == stKindClash;
    bool copied = false;
    if (kept != nullptr) {
        state = kept->State;
        direction = kept->Direction;
        leftSize = kept->LeftSize;
        rightSize = kept->RightSize;
        copying = WillCopy(*kept);
        conflict = IsConflict(*kept);
        error = IsErrorRow(*kept);
        copied = kept->Copied;
    }
    if (copying && direction == kDirectionLeftToRight) {
        ++totals.toRight;
        totals.toRightBytes += leftSize > 0 ? leftSize : 0;
        ++folder.second;
    } else if (copying && direction == kDirectionRightToLeft) {
        ++totals.toLeft;
        totals.toLeftBytes += rightSize > 0 ? rightSize : 0;
        ++folder.first;
    } else if (state != stSame && !copied) {
        ++totals.notMoved;
    }
    if (conflict) ++totals.conflicts;
    if (error) ++totals.errors;
}

// Totals below a result folder. `shown` is the row that shows the folder, when one does: its
// children show some of the folder's children in the same order, and what they show now
// counts before anything kept.
std::pair<int32_t, int32_t> TotalFolder(const FileNode& folder, const SyncRow* shown,
                                        const RowEdits& edits, bool shownOnly, bool oneWay,
                                        RowTotals& totals) {
    std::pair<int32_t, int32_t> counts{0, 0};
    size_t next = 0;
    for (const auto& node : folder.Children) {
        const SyncRow* row = nullptr;
        if (shown != nullptr && next < shown->children.size() &&
            shown->children[next]->node == node.get()) {
            row = shown->children[next++].get();
        }
        if (shownOnly && row == nullptr) continue;
        if (node->ItemIsFolder == 1) {
            const std::pair<int32_t, int32_t> below =
                TotalFolder(*node, row, edits, shownOnly, oneWay, totals);
            counts.first += below.first;
            counts.second += below.second;
            continue;
        }
        const SyncRowData* current = row != nullptr  ? &row->data
                                     : edits.Empty() ? nullptr
                                                     : edits.Find(node.get());
        CountFile(*node, current, oneWay, totals, counts);
    }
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
    if (row.data.LeftChanges != counts.first || row.data.RightChanges != counts.second) {
        row.data.LeftChanges = counts.first;
        row.data.RightChanges = counts.second;
        changed.push_back(&row);
    }
    for (const auto& child : row.children) ApplyFolderTotalsBelow(*child, totals, changed);
}

}  // namespace

bool WillCopy(const SyncRowData& row) {
    return row.IsFolder != 1 && row.Direction != kDirectionNone && !row.Copied &&
           row.State != stKindClash && HasSourceFor(row, row.Direction);
}

bool IsConflict(const SyncRowData& row) {
    return row.IsFolder != 1 && row.State == stSame && !row.Copied && HasLeftFile(row) &&
           HasRightFile(row) && row.LeftSize != row.RightSize;
}

bool IsErrorRow(const SyncRowData& row) { return row.IsFolder != 1 && !row.ErrorText.empty(); }

void RowEdits::Keep(const SyncRow& jobRow) { KeepBelow(jobRow); }

void RowEdits::KeepBelow(const SyncRow& folder) {
    for (const auto& child : folder.children) {
        if (child->data.IsFolder == 1) {
            KeepBelow(*child);
            continue;
        }
        if (!child->data.Edited || child->node == nullptr) continue;
        SyncRowData& kept = m_rows[child->node];
        kept = child->data;
        kept.HoverCell = 0;
        for (const SyncRow* up = child->parent; up != nullptr; up = up->parent) {
            if (up->node == nullptr || !m_folders.insert(up->node).second) break;
        }
    }
}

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
    const bool ours = shown != nullptr && shown->node == &resultRoot;
    // In a one-way job the files that would go to the left stay, as their rows show.
    const bool oneWay = shown != nullptr && JobRowOf(*shown).oneWay;
    TotalFolder(resultRoot, ours ? shown : nullptr, edits, shownOnly && ours, oneWay, totals);
    return totals;
}

std::vector<SyncRow*> ApplyFolderTotals(SyncRow& jobRow, const RowTotals& totals) {
    std::vector<SyncRow*> changed;
    ApplyFolderTotalsBelow(jobRow, totals, changed);
    return changed;
}

SyncRow& SyncRow::AddChild(std::unique_ptr<SyncRow> child) {
    child->parent = this;
    child->indexInParent = children.size();
    children.push_back(std::move(child));
    return *children.back();
}

bool IsOneWayJob(const Job& job) { return job.SyncDirection != 0; }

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

const SyncRow& JobRowOf(const SyncRow& row) {
    const SyncRow* jobRow = &row;
    while (jobRow->parent != nullptr) {
        jobRow = jobRow->parent;
    }
    return *jobRow;
}

std::unique_ptr<SyncRow> MakeJobRow(const Job& job) {
    if (job.SyncName.empty()) {
        return nullptr;
    }
    auto row = std::make_unique<SyncRow>();
    row->oneWay = IsOneWayJob(job);
    row->data.Name = job.SyncName;
    row->data.IsFolder = 1;
    row->data.ImageIndex = kPicCanMove;
    row->data.DirectImage = kPicCanMove;
    row->data.LeftImage = kPicFolderLeft;
    row->data.RightImage = kPicFolderRight;
    return row;
}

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
    static constexpr Defaults kByState[] = {
        /* same        */ {kPicEmpty, kPicEmpty, kPicSame},
        /* left only   */ {kPicCantMove, kPicMoveRight, kPicCanMove},
        /* right only  */ {kPicMoveLeft, kPicCantMove, kPicCanMove},
        /* right newer */ {kPicMoveLeft, kPicCanMoveRight, kPicCanMove},
        /* left newer  */ {kPicCanMoveLeft, kPicMoveRight, kPicCanMove},
    };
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

void SetDontMove(SyncRowData& row) {
    row.Direction = kDirectionNone;
    row.LeftImage = kPicEmpty;
    row.RightImage = kPicEmpty;
    row.DirectImage = kPicDontMove;
}

void SettleAfterFileChange(SyncRowData& row, bool changedLeft, bool oneWay) {
    ApplyJobDefaults(row, oneWay);
    const int32_t intoChanged = changedLeft ? kDirectionRightToLeft : kDirectionLeftToRight;
    if (row.Direction == intoChanged || !HasSourceFor(row, row.Direction) ||
        (!HasLeftFile(row) && !HasRightFile(row))) {
        SetDontMove(row);
    }
    row.Edited = true;
}

void BuildRows(SyncRow& folderRow, const FileNode& folderNode, int32_t filter,
               RowBuildObserver* observer, const std::atomic<bool>* stop, const RowEdits* edits) {
    AddRows(folderRow, folderNode,
            BuildContext{filter, observer, stop, edits, JobRowOf(folderRow).oneWay});
}

std::unique_ptr<SyncRow> RebuildRows(const Job& job, const FileNode& resultRoot, int32_t filter,
                                     RowBuildObserver* observer, const std::atomic<bool>* stop,
                                     const RowEdits* edits) {
    std::unique_ptr<SyncRow> jobRow = MakeJobRow(job);
    if (!jobRow) {
        return nullptr;
    }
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
        if (ApplyToFileRow(row.data, cell, jobRow->oneWay) && row.parent != nullptr)
            AddChanged(changed, row);
        return changed;
    }
    for (SyncRow* file : FileRowsInOrder(row)) {
        if (ApplyToFileRow(file->data, cell, jobRow->oneWay)) AddChanged(changed, *file);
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
        if (row.parent != nullptr) stop(row);
        return changed;
    }
    for (SyncRow* file : FileRowsInOrder(row)) stop(*file);
    return changed;
}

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
    row.Copied = true;
    row.Edited = true;
    row.ErrorText.clear();
}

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
