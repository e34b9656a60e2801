#include "engine/SyncRows.h"

#include <tuple>

#include "engine/UFileStructure.h"
#include "jobs/UTSyncTask.h"

namespace twinfold {

namespace {

void ShowDontMove(TSyncRowData& row) {
    row.Direction = kDirectionNone;
    row.LeftImage = kPicEmpty;
    row.RightImage = kPicEmpty;
    row.DirectImage = kPicDontMove;
}

void ApplyToFileRowCells(TSyncRowData& row, DirectionCell cell, bool oneWay) {
    if (row.State == stSame) {
        return;
    }
    switch (cell) {
        case DirectionCell::kLeftAttri:
            if (row.State == stLeftOnly) return;
            row.Direction = kDirectionRightToLeft;
            row.LeftImage = kPicMoveLeft;
            row.DirectImage = kPicCanMove;
            if (row.State != stRightOnly) row.RightImage = kPicCanMoveRight;
            break;
        case DirectionCell::kRightAttri:
            if (row.State == stRightOnly) return;
            row.Direction = kDirectionLeftToRight;
            row.RightImage = kPicMoveRight;
            row.DirectImage = kPicCanMove;
            if (row.State != stLeftOnly) row.LeftImage = kPicCanMoveLeft;
            break;
        case DirectionCell::kDirect:
            if (row.Direction == kDirectionRightToLeft || row.Direction == kDirectionLeftToRight) {
                ShowDontMove(row);
            } else {
                ApplyJobDefaults(row, oneWay);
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
bool ApplyToFileRow(TSyncRowData& row, DirectionCell cell, bool oneWay) {
    const auto shown = [](const TSyncRowData& r) {
        return std::tuple(r.Direction, r.LeftImage, r.RightImage, r.DirectImage, r.HoverCell);
    };
    const auto before = shown(row);
    ApplyToFileRowCells(row, cell, oneWay);
    return shown(row) != before;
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

}  // namespace

SyncRow& SyncRow::AddChild(std::unique_ptr<SyncRow> child) {
    child->parent = this;
    child->indexInParent = children.size();
    children.push_back(std::move(child));
    return *children.back();
}

bool IsOneWayJob(const TSyncTask& job) { return job.SyncDirection != 0; }

bool RowsStillHold(const TSyncTask& analysed, const TSyncTask& now) {
    const auto compared = [](const TSyncTask& job) {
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

std::unique_ptr<SyncRow> MakeJobRow(const TSyncTask& job) {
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

void ApplyStateDefaults(TSyncRowData& row) {
    struct Defaults {
        int32_t left, right, direction, direct;
    };
    static constexpr Defaults kByState[] = {
        /* same        */ {kPicEmpty, kPicEmpty, kDirectionNone, kPicSame},
        /* left only   */ {kPicCantMove, kPicMoveRight, kDirectionLeftToRight, kPicCanMove},
        /* right only  */ {kPicMoveLeft, kPicCantMove, kDirectionRightToLeft, kPicCanMove},
        /* right newer */ {kPicMoveLeft, kPicCanMoveRight, kDirectionRightToLeft, kPicCanMove},
        /* left newer  */ {kPicCanMoveLeft, kPicMoveRight, kDirectionLeftToRight, kPicCanMove},
    };
    if (row.State < stSame || row.State > stLeftNewer) {
        return;
    }
    const Defaults& d = kByState[row.State];
    row.LeftImage = d.left;
    row.RightImage = d.right;
    row.Direction = d.direction;
    row.DirectImage = d.direct;
}

void ApplyJobDefaults(TSyncRowData& row, bool oneWay) {
    ApplyStateDefaults(row);
    if (oneWay && row.Direction == kDirectionRightToLeft) {
        ShowDontMove(row);
    }
}

void BuildRows(SyncRow& folderRow, const TFileAttri& folderNode, int32_t filter,
               RowBuildObserver* observer, const std::atomic<bool>* stop) {
    const bool oneWay = JobRowOf(folderRow).oneWay;
    for (const auto& node : folderNode.Children) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return;
        }
        const bool isFolder = node->ItemIsFolder == 1;
        if (!isFolder && node->State <= filter) {
            continue;
        }
        if (isFolder && node->LeftChanges + node->RightChanges == 0) {
            continue;
        }
        auto row = std::make_unique<SyncRow>();
        TSyncRowData& data = row->data;
        data.IsFolder = node->ItemIsFolder;
        data.Name = node->Name;
        if (isFolder) {
            data.ImageIndex = kPicFolder;
            data.LeftChanges = node->LeftChanges;
            data.RightChanges = node->RightChanges;
            data.LeftImage = kPicFolderLeft;
            data.RightImage = kPicFolderRight;
            data.DirectImage = kPicCanMove;
            BuildRows(folderRow.AddChild(std::move(row)), *node, filter, observer, stop);
            continue;
        }
        data.ImageIndex = observer != nullptr ? observer->FileTypePicture(node->Name) : kPicFile;
        data.State = node->State;
        data.LeftSize = node->LeftSize;
        data.LeftTime = node->LeftTime;
        data.LeftAttr = node->LeftAttr;
        data.LeftPath = node->LeftPath();
        data.RightSize = node->RightSize;
        data.RightTime = node->RightTime;
        data.RightAttr = node->RightAttr;
        data.RightPath = node->RightPath();
        if (observer != nullptr) {
            observer->FileRowAdded();
        }
        ApplyJobDefaults(data, oneWay);
        folderRow.AddChild(std::move(row));
    }
}

std::unique_ptr<SyncRow> RebuildRows(const TSyncTask& job, const TFileAttri& resultRoot,
                                     int32_t filter, RowBuildObserver* observer,
                                     const std::atomic<bool>* stop) {
    std::unique_ptr<SyncRow> jobRow = MakeJobRow(job);
    if (!jobRow) {
        return nullptr;
    }
    jobRow->data.LeftChanges = resultRoot.LeftChanges;
    jobRow->data.RightChanges = resultRoot.RightChanges;
    BuildRows(*jobRow, resultRoot, filter, observer, stop);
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

SyncPlan PlanSync(SyncRow& jobRow) {
    SyncPlan plan;
    for (SyncRow* row : FileRowsInOrder(jobRow)) {
        const TSyncRowData& data = row->data;
        if (data.Direction == kDirectionNone) continue;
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

void ApplyCopied(SyncRow& row, const std::string& leftPath, const std::string& rightPath) {
    row.data.LeftPath = leftPath;
    row.data.RightPath = rightPath;
    MarkCopied(row.data);
}

void MarkCopied(TSyncRowData& row) {
    row.LeftImage = kPicEmpty;
    row.RightImage = kPicEmpty;
    row.DirectImage = kPicSame;
}

std::vector<SyncRow*> FileRowsInOrder(SyncRow& row) {
    std::vector<SyncRow*> rows;
    CollectFileRows(row, rows);
    return rows;
}

}  // namespace twinfold
