#pragma once

#include <string>

namespace twinfold {

struct SyncRow;
struct TSyncTask;

enum class RowSide { kLeft, kRight };

// The file commands of a results-tree row that are not presentation. Each returns 0 or the
// Win32 code of the failure; a failed command leaves the row and the files as they were.

// The previous-version path of the row's file on one side (empty when it has none there).
[[nodiscard]] std::string PreviousVersionOf(const SyncRow& row, RowSide side, const TSyncTask& job,
                                            const std::string& dataFolder);

// Deletes the row's file on one side; the row then shows the item on the other side only.
[[nodiscard]] int DeleteRowFile(SyncRow& row, RowSide side, const TSyncTask& job);

// Puts the previous version back in place of the row's file on one side: the current file
// steps aside to a ".p" name, the previous version moves in, and the ".p" file is removed.
// If the previous version cannot be moved in, the current file gets its name back. On
// success the row shows the restored file as the newer one.
[[nodiscard]] int RestoreRowFile(SyncRow& row, RowSide side, const TSyncTask& job,
                                 const std::string& dataFolder);

}  // namespace twinfold
