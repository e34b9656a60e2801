#include "engine/Scanner.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/FileFilter.h"
#include "engine/FileSystemFor.h"
#include "engine/ResultTree.h"
#include "engine/SaveLayout.h"
#include "jobs/FolderSource.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

// Turns the entries of one listing into child nodes of the parent.
class NodeBuilder final : public FolderEntrySink {
  public:
    NodeBuilder(FolderPath basePath, FileNode& parent, const FileFilter* filter,
                const FilterPlace& place, ScanCounts* counts)
        : m_basePath(std::move(basePath)),
          m_parent(parent),
          m_filter(filter),
          m_place(place),
          m_counts(counts) {}

    void OnEntry(const FolderEntry& entry) override {
        if (IsReservedName(entry.name) || IsOwnTemporaryName(entry.name)) {
            return;
        }
        if (!entry.isFolder && m_filter != nullptr &&
            (m_filter->IsExcluded(entry.name, entry.dosTime, entry.attributes, entry.size,
                                  m_place) ||
             !m_filter->IsIncluded(entry.name, entry.dosTime, entry.size, m_place))) {
            return;
        }
        auto node = std::make_unique<FileNode>();
        node->FileName.assign(entry.name);
        node->SetListedIn(m_basePath);
        node->FileTime = entry.dosTime;
        node->FileSize = entry.size;
        node->Attributes = entry.attributes;
        node->IsFolder = entry.isFolder ? 1 : 0;
        node->OwnStamp() = {entry.timeNs, entry.fileId};
        if (!entry.isFolder) {
            ++m_parent.FileCount;
        }
        if (m_counts != nullptr) {
            (entry.isFolder ? m_counts->folders : m_counts->files)
                .fetch_add(1, std::memory_order_relaxed);
        }
        m_parent.AddChild(std::move(node));
    }

  private:
    const FolderPath m_basePath;
    FileNode& m_parent;
    const FileFilter* m_filter;
    const FilterPlace& m_place;
    ScanCounts* m_counts;
};

// Lists one folder, named exactly as given (names below a root are never trimmed: "dir " is
// not "dir"), and descends into its sub-folders. The root's path is the first `rootLength`
// characters of every folder's path.
int32_t ScanBelow(const std::string& folder, FileNode& parent, const FileFilter* filter,
                  FileSystem& fileSystem, size_t rootLength, ScanCounts* counts) {
    std::string basePath(folder);
    if (basePath.empty() || !IsPathSeparator(basePath.back(), fileSystem.Separator())) {
        basePath.push_back(fileSystem.Separator());
    }
    parent.FileCount = 0;
    parent.ListError = kErrorSuccess;

    // Sub-folders are descended after the listing is closed, so that only one directory
    // handle is open at a time whatever the depth; the children's order is the same.
    // The filter's path entries see where below the root the files lie.
    const FilterPlace place{
        std::string_view(basePath).substr(std::min(rootLength, basePath.size())),
        fileSystem.Separator(), !fileSystem.IsLocal()};
    NodeBuilder builder(MakeFolderPath(basePath), parent, filter, place, counts);
    if (const ErrorCode error = fileSystem.ListFolder(basePath, builder); error != kErrorSuccess) {
        // A listing that broke off half way is no listing: what it gave is dropped too.
        parent.ReleaseChildren();
        parent.FileCount = 0;
        parent.ListError = error;
        return 0;
    }
    for (const std::unique_ptr<FileNode>& child : parent.Children) {
        if (child->IsFolder == 1) {
            parent.FileCount +=
                ScanBelow(child->FullPath(), *child, filter, fileSystem, rootLength, counts);
        }
    }
    return parent.FileCount;
}

}  // namespace

int32_t ScanFolder(std::string_view folder, FileNode& parent, const FileFilter* filter,
                   FileSystem& fileSystem) {
    // Only the root, as a user typed it, loses surrounding blanks.
    const std::string root(TrimBlanksAndControls(folder));
    return ScanBelow(root, parent, filter, fileSystem, root.size(), nullptr);
}

int32_t ScanFolder(std::string_view folder, FileNode& parent, const FileFilter* filter) {
    return ScanFolder(folder, parent, filter, FileSystemFor(folder));
}

void ScanFolderSource(const FolderSource& source, FileNode& root, const FileFilter* filter,
                      ScanCounts* counts) {
    const std::string folder(TrimBlanksAndControls(source.FolerAllName));
    const FolderTree tree = OpenFolderTree(folder);
    if (!tree.ok() || !tree.value()) {
        root.FileCount = 0;
        root.ListError = tree.ok() ? ErrorCode(kErrorRootUnreachable) : tree.error();
        return;
    }
    ScanBelow(folder, root, filter, *tree.value(), folder.size(), counts);
}

ScanFigures FiguresOf(const SidesScanned& scanned) {
    return {scanned.left.folders.load(std::memory_order_relaxed),
            scanned.left.files.load(std::memory_order_relaxed),
            scanned.right.folders.load(std::memory_order_relaxed),
            scanned.right.files.load(std::memory_order_relaxed)};
}

namespace {

// Thousands set apart by a space, as "56 789": counts of a large tree read at a glance.
std::string GroupedCount(int64_t count) {
    std::string digits = std::to_string(count < 0 ? 0 : count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ' ');
    return digits;
}

std::string SideText(int64_t folders, int64_t files) {
    return GroupedCount(folders) + (folders == 1 ? " folder, " : " folders, ") +
           GroupedCount(files) + (files == 1 ? " file" : " files");
}

}  // namespace

std::string ScanFiguresText(const ScanFigures& figures) {
    return "Left: " + SideText(figures.leftFolders, figures.leftFiles) +
           " \xC2\xB7 Right: " + SideText(figures.rightFolders, figures.rightFiles);
}

}  // namespace twinfold
