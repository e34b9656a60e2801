#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ErrorCode.h"

namespace twinfold {

class FileSystem;
struct Job;
struct SyncItem;

// The file systems a run works in: both folder trees (opened and locked by the run) and,
// for a share on the right, the data folder's tree that holds its previous versions.
struct MarkedSides {
    FileSystem& left;
    FileSystem& right;
    FileSystem* rightSaves = nullptr;  // null: the right side keeps its own
    const Job& job;
    const std::string& dataFolder;
};

// How a marked item's action ended, and where its files are afterwards.
struct MarkedOutcome {
    ErrorCode error;
    bool sourceFailed = false;  // a file to read was gone, changed or unreadable
    std::string failedAt;       // the path the failure concerns
    std::string leftPath;       // the item's file on each side afterwards (empty: none)
    std::string rightPath;
    std::string keptAs;  // keep both: the name the other version took on both sides
    // Keep both: the way the kept name's content went (a row direction), so the row can show
    // what both sides hold now; 0 when nothing went over under the item's name.
    int32_t direction = 0;
};

// Carries out a row action other than a plain copy (RowAction), with the checks of a copy:
// every file read or moved must still be as the analysis saw it, nothing that took a name
// since is replaced, and nothing is deleted; a file leaves its place only once its content
// is safe elsewhere.
//   keep both:   the newer version keeps the item's name on both sides; the other is copied
//                beside it on both sides under KeptVersionName, and the newer then replaces
//                it (into __Save__ as the job says, its content being kept beside anyway).
//   save other:  the copy left on the side that did not delete the file moves into that
//                side's __Save__, where Restore finds it.
//   rename:      the other side's copy at the old path takes the item's path.
[[nodiscard]] MarkedOutcome CarryOutMarked(const SyncItem& item, const MarkedSides& sides);

// "report (right 2026-12-16 1030).odt": the name a kept version takes beside the item, saying
// the side it came from and its last-write time (local time, to the minute). From the second
// try on, a number tells names apart: "report (right 2026-12-16 1030 2).odt".
[[nodiscard]] std::string KeptVersionName(std::string_view name, std::string_view side,
                                          int32_t dosTime, int attempt = 1);

}  // namespace twinfold
