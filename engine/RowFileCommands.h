#pragma once

#include <string>

#include "platform/ErrorCode.h"

namespace twinfold {

class FileSystem;
struct FolderEntry;
struct SyncRow;
struct Job;

enum class RowSide { kLeft, kRight };

// The file commands of a results-tree row that are not presentation. A failed command leaves
// the row and the files as they were. Nothing is thrown away: a deleted file, and a file a
// restore replaces, go to the side's "__Save__" where a replaced file's previous version goes,
// one version per file.

// What a command did.
struct RowFileOutcome {
    ErrorCode error;      // kErrorSuccess, or the code of the failure
    std::string path;     // the row's file the command worked on
    std::string savedAt;  // where the file that made way is kept now (empty: none)
};

// The path of the row's file on one side: the one it has, or, where it has none (a file
// deleted from the tree, a side without the item), the one it would have there. Empty for
// folder rows.
[[nodiscard]] std::string RowFilePath(const SyncRow& row, RowSide side, const Job& job);

// The previous-version path of the row's file on one side (empty for folder rows).
[[nodiscard]] std::string PreviousVersionOf(const SyncRow& row, RowSide side, const Job& job,
                                            const std::string& dataFolder);

// Moves the row's file on one side into that side's "__Save__" (replacing an older version
// kept there). The row then shows no file on that side and takes its new state's default
// direction, or does not move where that would copy the file back.
[[nodiscard]] RowFileOutcome DeleteRowFile(SyncRow& row, RowSide side, const Job& job,
                                           const std::string& dataFolder);

// Puts the previous version back in place of the row's file on one side, and keeps the file
// it replaces as the previous version (a second restore undoes the first). Where the side
// has no file (deleted from the tree), the previous version simply moves back. The row then
// shows the file as it is, with the state its times give and that state's default direction,
// or no move where that would overwrite the restored file.
[[nodiscard]] RowFileOutcome RestoreRowFile(SyncRow& row, RowSide side, const Job& job,
                                            const std::string& dataFolder);

// Moves one file to its previous-version path `saved` (replacing the version kept there) on
// the side's own file system or, for a share, into the data folder's. `entry` holds the time
// and size the file must still have when it is copied, and its attributes. The file itself
// never leaves its name before its content is safe at the other.
[[nodiscard]] ErrorCode MoveFileToSave(FileSystem& files, FileSystem& saves,
                                       const std::string& path, const std::string& saved,
                                       const FolderEntry& entry);

// The log line of a file moved into "__Save__" by a delete from the tree.
[[nodiscard]] std::string DeletedToSaveLine(const RowFileOutcome& outcome);

}  // namespace twinfold
