#pragma once

#include <cstdint>
#include <string>

namespace twinfold {

// What the memory of the last run says of a result item, on top of its comparison state
// (which stays as the times alone make it). Marks warn, hold back and refuse; none of them
// ever deletes anything.
enum class DeletedSince : uint8_t {
    kNo = 0,
    kLeft = 1,   // on both sides at the last run, gone from the left since
    kRight = 2,  // on both sides at the last run, gone from the right since
};

enum class ConflictKind : uint8_t {
    kNone = 0,
    kBothChanged = 1,            // size or time changed on both sides since the last run
    kSameTimeDifferentSize = 2,  // one time to the two seconds, but different sizes
    kRenameConflict = 3,         // renamed on both sides, to different names
};

enum class RenamedOn : uint8_t {
    kNo = 0,
    kLeft = 1,   // the left file moved to this item's path since the last run
    kRight = 2,  // the right file moved to this item's path since the last run
};

struct ItemMarks {
    DeletedSince deleted = DeletedSince::kNo;
    ConflictKind conflict = ConflictKind::kNone;
    RenamedOn renamed = RenamedOn::kNo;
    // For a rename: where the file was at the last run, relative to its side's root folder,
    // with '/' between names. The other side still holds its copy there.
    std::string renamedFrom;

    [[nodiscard]] bool Any() const {
        return deleted != DeletedSince::kNo || conflict != ConflictKind::kNone ||
               renamed != RenamedOn::kNo;
    }
    friend bool operator==(const ItemMarks&, const ItemMarks&) = default;
};

// What a file row's sync does. A plain copy follows the row's direction; the others carry a
// marked item's choice over to the other side without losing a byte.
enum RowAction : int32_t {
    kActionCopy = 0,
    // A conflict kept on both sides: afterwards both sides hold both versions, one under the
    // item's name and the other beside it under a name that says where it came from and when.
    kActionKeepBoth = 1,
    // A deletion carried over: the copy left on the other side is moved into that side's
    // __Save__, where Restore finds it.
    kActionSaveOther = 2,
    // A rename carried over: the other side's copy at `renamedFrom` takes this item's path.
    kActionRename = 3,
};

}  // namespace twinfold
