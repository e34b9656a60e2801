#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WorkingNames.h"  // the working names scans leave out

namespace twinfold {

class FileSystem;
class FileFilter;
class FileNode;
struct FolderSource;

// What one side's scan has found so far. The scan bumps the counters on its own thread; a
// window reads them on another while the scan goes, so they are atomics and carry nothing
// else.
struct ScanCounts {
    std::atomic<int64_t> folders{0};  // folders found below the root
    std::atomic<int64_t> files{0};    // files that passed the filter

    void Reset() {
        folders.store(0, std::memory_order_relaxed);
        files.store(0, std::memory_order_relaxed);
    }
};

// Both sides' counters, as an analysis fills them.
struct SidesScanned {
    ScanCounts left;
    ScanCounts right;

    void Reset() {
        left.Reset();
        right.Reset();
    }
};

// A snapshot of both sides' counters.
struct ScanFigures {
    int64_t leftFolders = 0;
    int64_t leftFiles = 0;
    int64_t rightFolders = 0;
    int64_t rightFiles = 0;
};
[[nodiscard]] ScanFigures FiguresOf(const SidesScanned& scanned);

// "Left: 1 234 folders, 56 789 files · Right: 12 folders, 1 file".
[[nodiscard]] std::string ScanFiguresText(const ScanFigures& figures);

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
// opened or listed leaves the code in the root's ListError. What is found is counted in
// `counts` as it is found, when given.
void ScanFolderSource(const FolderSource& source, FileNode& root, const FileFilter* filter,
                      ScanCounts* counts = nullptr);

}  // namespace twinfold
