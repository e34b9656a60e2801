#include "engine/RowFileCommands.h"

#include "engine/FileSystemFor.h"
#include "engine/SaveLayout.h"
#include "engine/SyncRows.h"
#include "engine/UFileStructure.h"
#include "engine/UFileSync.h"
#include "jobs/UTSyncTask.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"

namespace twinfold {

namespace {

const std::string& PathOn(const SyncRow& row, RowSide side) {
    return side == RowSide::kLeft ? row.data.LeftPath : row.data.RightPath;
}

// The folder tree of one side: nothing below its root is reached through a link.
FolderTree TreeOn(const TSyncTask& job, RowSide side) {
    return OpenFolderTree(side == RowSide::kLeft ? job.LFolder.FolerAllName
                                                 : job.RFolder.FolerAllName);
}

// Where the previous versions of one side lie: below its own root, or below the data folder
// for a share.
FolderTree SaveTreeOn(const TSyncTask& job, RowSide side, const FolderTree& files,
                      const std::string& dataFolder) {
    if (side == RowSide::kRight && job.RFolder.DeviceType == TFolderSource::kNetwork) {
        return OpenFolderTree(dataFolder);
    }
    return files;
}

// The listing entry of one file, found through its folder.
bool ListedEntry(FileSystem& fileSystem, const std::string& path, FolderEntry& found) {
    const std::string folder(FolderOf(path, fileSystem.Separator()));
    if (folder.empty()) return false;
    const std::string name(NameOf(path, fileSystem.Separator()));

    class Finder final : public FolderEntrySink {
      public:
        explicit Finder(const std::string& wanted) : m_wanted(wanted) {}
        void OnEntry(const FolderEntry& entry) override {
            if (!entry.isFolder && entry.name == m_wanted) {
                result = entry;
                result.name = {};
                found = true;
            }
        }
        FolderEntry result;
        bool found = false;

      private:
        const std::string& m_wanted;
    } finder(name);
    if (fileSystem.ListFolder(folder, finder) != kErrorSuccess || !finder.found) return false;
    found = finder.result;
    return true;
}

// Moves the previous version into the target's place, which is free: a rename within one
// tree, else a copy and then the removal of the previous version.
int MoveIn(FileSystem& saveFs, FileSystem& targetFs, const std::string& previous,
           const std::string& target, const FolderEntry& previousEntry) {
    if (&targetFs == &saveFs) {
        return saveFs.Rename(previous, target);
    }
    FileCopyRequest request{.sourceFs = saveFs,
                            .source = previous,
                            .targetFs = targetFs,
                            .target = target,
                            .dosTime = previousEntry.dosTime,
                            .attributes = previousEntry.attributes,
                            .previousVersion = {},
                            .previousTime = -1,
                            .previousAttributes = -1};
    const FileCopyOutcome copied = CopyFileOver(request);
    if (copied.error != kErrorSuccess) return copied.error;
    return saveFs.DeleteFile(previous);
}

}  // namespace

std::string PreviousVersionOf(const SyncRow& row, RowSide side, const TSyncTask& job,
                              const std::string& dataFolder) {
    const std::string& path = PathOn(row, side);
    if (row.data.IsFolder == 1 || path.empty()) return {};
    return side == RowSide::kLeft ? PreviousLeftPath(job, path)
                                  : PreviousRightPath(job, path, dataFolder);
}

int DeleteRowFile(SyncRow& row, RowSide side, const TSyncTask& job) {
    const std::string& path = PathOn(row, side);
    if (row.data.IsFolder == 1 || path.empty()) return kErrorFileNotFound;
    const FolderTree tree = TreeOn(job, side);
    if (!tree.fileSystem) return tree.error;
    if (tree.fileSystem->KindOf(path) != PathKind::kFile) return kErrorCantAccessFile;
    if (const int err = tree.fileSystem->DeleteFile(path); err != kErrorSuccess) {
        return err;
    }
    TSyncRowData& data = row.data;
    if (side == RowSide::kLeft) {
        data.State = stRightOnly;
        data.LeftSize = 0;
        data.LeftTime = 0;
        data.LeftPath.clear();
        data.LeftImage = kPicCantMove;
        data.RightImage = kPicMoveRight;
    } else {
        data.State = stLeftOnly;
        data.RightSize = 0;
        data.RightTime = 0;
        data.RightPath.clear();
        data.RightImage = kPicCantMove;
        data.LeftImage = kPicMoveLeft;
    }
    return kErrorSuccess;
}

int RestoreRowFile(SyncRow& row, RowSide side, const TSyncTask& job,
                   const std::string& dataFolder) {
    const std::string previous = PreviousVersionOf(row, side, job, dataFolder);
    if (previous.empty()) return kErrorFileNotFound;
    const FolderTree tree = TreeOn(job, side);
    if (!tree.fileSystem) return tree.error;
    const FolderTree saves = SaveTreeOn(job, side, tree, dataFolder);
    if (!saves.fileSystem) return saves.error;
    FileSystem& fileSystem = *tree.fileSystem;
    FileSystem& saveFs = *saves.fileSystem;
    FolderEntry previousEntry;
    if (!ListedEntry(saveFs, previous, previousEntry)) return kErrorFileNotFound;

    const std::string target = PathOn(row, side);
    if (fileSystem.KindOf(target) != PathKind::kFile) return kErrorCantAccessFile;
    const std::string aside = target + ".p";
    if (const int err = fileSystem.Rename(target, aside); err != kErrorSuccess) return err;
    if (const int err = MoveIn(saveFs, fileSystem, previous, target, previousEntry);
        err != kErrorSuccess) {
        (void)fileSystem.Rename(aside, target);
        return err;
    }
    (void)fileSystem.DeleteFile(aside);

    FolderEntry restored;
    const bool listed = ListedEntry(fileSystem, target, restored);
    TSyncRowData& data = row.data;
    data.DirectImage = kPicCanMove;
    if (side == RowSide::kLeft) {
        data.State = stLeftNewer;
        data.LeftImage = kPicMoveLeft;
        data.RightImage = kPicCanMoveRight;
        if (listed) {
            data.LeftTime = restored.dosTime;
            data.LeftSize = restored.size;
            data.LeftAttr = restored.attributes;
        }
    } else {
        data.State = stRightNewer;
        data.LeftImage = kPicCanMoveLeft;
        data.RightImage = kPicMoveRight;
        if (listed) {
            data.RightTime = restored.dosTime;
            data.RightSize = restored.size;
            data.RightAttr = restored.attributes;
        }
    }
    return kErrorSuccess;
}

}  // namespace twinfold
