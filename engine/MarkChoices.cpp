/*
 * Works out what a marked row offers beyond the usual directions, tells which of these it stands
 * at, and writes a picked one into the row. ApplyMarkChoice asks ChoicesFor again before it
 * changes a field, so a menu and the change it leads to follow the same rules. The result is held
 * as an action and a direction in the row data, which IsChosen reads back.
 */
#include "engine/MarkChoices.h"

#include <algorithm>

#include "engine/ResultTree.h"
#include "engine/SyncRows.h"

namespace twinfold {

std::string_view MarkChoiceText(MarkChoice choice) {
    switch (choice) {
        case MarkChoice::kKeepLeft:
            return "Keep left";
        case MarkChoice::kKeepRight:
            return "Keep right";
        case MarkChoice::kKeepBoth:
            return "Keep both";
        case MarkChoice::kSaveOther:
            return "Put the other copy into __Save__";
    }
    return {};
}

std::vector<MarkChoice> ChoicesFor(const SyncRowData& row, bool oneWay) {
    std::vector<MarkChoice> choices;
    // These rows offer nothing, whatever marks they carry.
    if (row.IsFolder == 1 || row.Copied || row.State == stKindClash) return choices;
    const bool left = !row.LeftPath.empty();
    const bool right = !row.RightPath.empty();
    if (row.Marks.conflict != ConflictKind::kNone && left && right) {
        choices.push_back(MarkChoice::kKeepLeft);
        // A one-way job never writes into the left folder.
        if (!oneWay) {
            choices.push_back(MarkChoice::kKeepRight);
            choices.push_back(MarkChoice::kKeepBoth);
        }
    }
    const bool otherCopy = (row.Marks.deleted == DeletedSince::kLeft && right) ||
                           (row.Marks.deleted == DeletedSince::kRight && left);
    // A file changed on one side and deleted on the other carries both marks and gets no choice.
    // With deleted at kLeft, conflict at kBothChanged and only a right path, the first block fails
    // for want of a left path and this one for the conflict.
    if (otherCopy && row.Marks.conflict == ConflictKind::kNone) {
        // The left folder is never changed by a one-way job, its __Save__ included.
        if (!(oneWay && row.Marks.deleted == DeletedSince::kRight)) {
            choices.push_back(MarkChoice::kSaveOther);
        }
    }
    return choices;
}

bool IsChosen(const SyncRowData& row, MarkChoice choice) {
    switch (choice) {
        case MarkChoice::kKeepLeft:
            // Looks at action and direction only, so an ordinary left-to-right copy without a
            // conflict answers true as well.
            return row.Action == kActionCopy && row.Direction == kDirectionLeftToRight;
        case MarkChoice::kKeepRight:
            return row.Action == kActionCopy && row.Direction == kDirectionRightToLeft;
        case MarkChoice::kKeepBoth:
            return row.Action == kActionKeepBoth;
        case MarkChoice::kSaveOther:
            return row.Action == kActionSaveOther;
    }
    return false;
}

bool ApplyMarkChoice(SyncRow& row, MarkChoice choice) {
    SyncRowData& data = row.data;
    const std::vector<MarkChoice> offered = ChoicesFor(data, JobRowOf(row).oneWay);
    // A refused choice returns before any field is set.
    if (std::find(offered.begin(), offered.end(), choice) == offered.end()) return false;
    switch (choice) {
        case MarkChoice::kKeepLeft:
            data.Action = kActionCopy;
            SetDirection(data, kDirectionLeftToRight);
            break;
        case MarkChoice::kKeepRight:
            data.Action = kActionCopy;
            SetDirection(data, kDirectionRightToLeft);
            break;
        case MarkChoice::kKeepBoth:
            SetKeepBoth(data);
            break;
        case MarkChoice::kSaveOther:
            // Nothing crosses between the sides: no arrow, only that the row will act.
            SetDontMove(data);
            // Set after SetDontMove, so that these values are the ones that stand.
            data.Action = kActionSaveOther;
            data.DirectImage = kPicCanMove;
            break;
    }
    data.Edited = true;
    return true;
}

}  // namespace twinfold
