#pragma once

#include <cstdint>
#include <string_view>

#include "platform/WorkingNames.h"  // the working names scans leave out

namespace twinfold {

class FileSystem;
class FileFilter;
class FileNode;
struct FolderSource;

// Lists a folder into the parent node and descends into every sub-folder. Files pass the
// filter's exclude and include tests first (no filter: every file). Only the given path is
// trimmed; the folders below it are listed under their exact names. A folder that cannot be
// listed contributes nothing and keeps the code of the failure in its ListError (the
// parent's own when the given folder cannot be listed). Returns the number of files in the
// whole subtree, also left in the parent's FileCount.
int32_t ScanFolder(std::string_view folder, FileNode& parent, const FileFilter* filter,
                   FileSystem& fileSystem);

// The same on the file system the path belongs to.
int32_t ScanFolder(std::string_view folder, FileNode& parent, const FileFilter* filter);

// Scans one side of a job into the root node through the file system of the side's folder
// tree (OpenFolderTree); the total stays in the root's FileCount. A root that cannot be
// opened or listed leaves the code in the root's ListError.
void ScanFolderSource(const FolderSource& source, FileNode& root, const FileFilter* filter);

}  // namespace twinfold
