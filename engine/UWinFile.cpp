/*
 * Builds an in-memory tree of a folder in two alternating steps: a sink turns one listing into
 * child nodes, then the scan calls itself for those children that are folders. File counts flow
 * upwards, each level adding its sub-folders' totals to the files it counted itself. An entry that
 * the sink rejects gets no node, so it is neither counted nor descended into. A sub-folder whose
 * listing fails adds 0 to the sum and does not stop its siblings.
 */
#include "engine/UWinFile.h"

#include <memory>
#include <string>

#include "engine/FileSystemFor.h"
#include "engine/SaveLayout.h"
#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"
#include "jobs/UTFolderSource.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// Turns the entries of one listing into child nodes of the parent.
class NodeBuilder final : public FolderEntrySink {
  public:
    NodeBuilder(const std::string& basePath, TFileAttri& parent, const TBeenTortured* filter)
        : m_basePath(basePath), m_parent(parent), m_filter(filter) {}

    void OnEntry(const FolderEntry& entry) override {
        if (IsReservedName(entry.name) || IsTemporaryName(entry.name)) {
            return;
        }
        // The filter judges files only, so a folder keeps its node even when nothing below it
        // passes. Exclusion is asked first and wins over inclusion; a null filter lets every file
        // through.
        if (!entry.isFolder && m_filter != nullptr &&
            (m_filter->IsExcluded(entry.name, entry.dosTime, entry.attributes, entry.size) ||
             !m_filter->IsIncluded(entry.name, entry.dosTime, entry.size))) {
            return;
        }
        auto node = std::make_unique<TFileAttri>();
        node->FileName.assign(entry.name);
        node->FullPath.reserve(m_basePath.size() + entry.name.size());
        node->FullPath.assign(m_basePath).append(entry.name);
        node->FileTime = entry.dosTime;
        node->FileSize = entry.size;
        node->Attributes = entry.attributes;
        node->IsFolder = entry.isFolder ? 1 : 0;
        if (!entry.isFolder) {
            ++m_parent.FileCount;
        }
        m_parent.AddChild(std::move(node));
    }

  private:
    // References, not copies: the builder must not outlive the path and the node it was made with.
    const std::string& m_basePath;
    TFileAttri& m_parent;
    const TBeenTortured* m_filter;
};

}  // namespace

bool IsReservedName(std::string_view name) {
    return name == kFileSyncFolderName || name == kSaveFolderName;
}

bool IsTemporaryName(std::string_view name) {
    return name.starts_with(".~twinfold-") && name.ends_with(".tmp");
}

int32_t ScanFolder(std::string_view folder, TFileAttri& parent, const TBeenTortured* filter,
                   FileSystem& fileSystem) {
    std::string basePath(TrimBlanksAndControls(folder));
    // Entry names are appended straight to this path, so without a closing separator "/data" and
    // "a.txt" would join to "/dataa.txt".
    if (basePath.empty() || !IsPathSeparator(basePath.back(), fileSystem.Separator())) {
        basePath.push_back(fileSystem.Separator());
    }
    parent.FileCount = 0;

    // Sub-folders are descended after the listing is closed, so that only one directory
    // handle is open at a time whatever the depth; the children's order is the same.
    NodeBuilder builder(basePath, parent, filter);
    if (fileSystem.ListFolder(basePath, builder) != kErrorSuccess) {
        return 0;
    }
    for (const std::unique_ptr<TFileAttri>& child : parent.Children) {
        if (child->IsFolder == 1) {
            // With 2 files here and sub-folders returning 3 and 4, the count ends at 9. The
            // recursive call adds nodes to the child's own list, so the list being walked does not
            // change.
            parent.FileCount += ScanFolder(child->FullPath, *child, filter, fileSystem);
        }
    }
    return parent.FileCount;
}

int32_t ScanFolder(std::string_view folder, TFileAttri& parent, const TBeenTortured* filter) {
    return ScanFolder(folder, parent, filter, FileSystemFor(folder));
}

void ScanFolderSource(const TFolderSource& source, TFileAttri& root, const TBeenTortured* filter) {
    ScanFolder(source.FolerAllName, root, filter);
}

}  // namespace twinfold
