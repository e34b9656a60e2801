#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorCode.h"

// Which folder a local path names, whatever way it was written: relative or absolute, with
// "." and "..", trailing separators, symbolic links or a bind mount on the way. Folder pairs
// are judged on this, so that a job can never sync a tree into itself.

namespace twinfold {

// A folder as its nearest existing ancestor (by device and inode, with its path with every
// link resolved) and the names below it that do not exist yet.
struct FolderIdentity {
    std::string existing;           // absolute, links resolved
    std::vector<std::string> rest;  // names below `existing` that do not exist (yet)
    dev_t device = 0;
    ino_t inode = 0;
    // Where `existing` lies on its file system, as the mount table tells: the device of the
    // mount and the path below that file system's root. Empty when the table cannot be read.
    std::string mountDevice;
    std::string pathOnDevice;

    // The whole folder's absolute path, links resolved as far as it exists.
    [[nodiscard]] std::string Path() const;
};

// Identifies the folder a local path names; relative paths count from the current folder.
// Returns 0, or the Win32 code of the failure (the current folder or "/" cannot be looked
// at).
[[nodiscard]] ErrorCode IdentifyLocalFolder(std::string_view path, FolderIdentity& identity);

// True when both name the same folder.
[[nodiscard]] bool IsSameFolder(const FolderIdentity& a, const FolderIdentity& b);

// True when `outer` is `inner` or one of its ancestors, judged by device and inode of each
// existing ancestor of `inner` (so a bind mount of `outer` or of its ancestors counts), by
// the path on the device (so `inner` on a bind mount of a folder inside `outer` counts), and
// by name below the folders that do not exist yet. A mount below `outer` that shows a part
// of `inner`, or an ancestor of it, counts as well: the trees overlap.
[[nodiscard]] bool FolderContains(const FolderIdentity& outer, const FolderIdentity& inner);

}  // namespace twinfold
