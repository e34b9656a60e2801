#include "engine/RowFileCommands.h"

#include "engine/FileSystemFor.h"
#include "engine/SaveLayout.h"
#include "engine/SyncRows.h"
#include "engine/UFileStructure.h"
#include "engine/UFileSync.h"
#include "jobs/UTSyncTask.h"
#include "platform/FileSystem.h"

namespace twinfold {

namespace {

const std::string& PathOn(const SyncRow& row, RowSide side) {
    return side == RowSide::kLeft ? row.data.LeftPath : row.data.RightPath;
}

FileSystem& FileSystemOn(const TSyncTask& job, RowSide side) {
    return FileSystemFor(side == RowSide::kLeft ? job.LFolder.FolerAllName
                                                : job.RFolder.FolerAllName);
}

// The listing entry of one file, found through its folder.
bool ListedEntry(FileSystem& fileSystem, const std::string& path, FolderEntry& found) {
    const size_t cut = path.find_last_of(fileSystem.Separator());
    if (cut == std::string::npos) return false;
    const std::string folder = path.substr(0, cut == 0 ? 1 : cut);
    const std::string name = path.substr(cut + 1);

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

// Moves the previous version (always local) into the target's place, which is free.
int MoveIn(FileSystem& targetFs, const std::string& previous, const std::string& target,
           const FolderEntry& previousEntry) {
    FileSystem& local = LocalFileSystem();
    if (&targetFs == &local) {
        return local.Rename(previous, target);
    }
    FileCopyRequest request{.sourceFs = local,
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
    return local.DeleteFile(previous);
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
    if (const int err = FileSystemOn(job, side).DeleteFile(path); err != kErrorSuccess) {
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
    FolderEntry previousEntry;
    if (!ListedEntry(LocalFileSystem(), previous, previousEntry)) return kErrorFileNotFound;

    FileSystem& fileSystem = FileSystemOn(job, side);
    const std::string target = PathOn(row, side);
    const std::string aside = target + ".p";
    if (const int err = fileSystem.Rename(target, aside); err != kErrorSuccess) return err;
    if (const int err = MoveIn(fileSystem, previous, target, previousEntry); err != kErrorSuccess) {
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
