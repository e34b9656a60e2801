/*
 * Deletes or restores the single file behind a results row. Each command works out the file's path
 * and its previous-version path, has OpenSide reach and lock the side, looks at the disk again,
 * moves the files, and only then rewrites the row's fields, state and direction. The lock lives in
 * the SideTrees object, so it is held until the command returns. When files and saves are one
 * object, renames do the work; when they are two, the content is copied and the source then
 * deleted. A failure comes back as a code in the outcome, with the row unchanged.
 */
#include "engine/RowFileCommands.h"

#include <memory>
#include <vector>

#include "engine/FileSystemFor.h"
#include "engine/ResultTree.h"
#include "engine/RunLock.h"
#include "engine/SaveLayout.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// The name a file steps aside to while another takes its place. Visible and never replaced,
// so that whatever stops a command half way leaves the user's file where it can be seen.
std::string AsideName(const std::string& path) { return path + ".p"; }

const std::string& PathOn(const SyncRow& row, RowSide side) {
    return side == RowSide::kLeft ? row.data.LeftPath : row.data.RightPath;
}

const std::string& RootOf(const Job& job, RowSide side) {
    return side == RowSide::kLeft ? job.LFolder.FolerAllName : job.RFolder.FolerAllName;
}

// A side's files and where its previous versions lie (its own tree, or the data folder for a
// share), locked as a run locks them: no run writes there while a command works.
struct SideTrees {
    std::shared_ptr<FileSystem> files;
    // The same object as files unless the right side is a network folder. MoveFileToSave, Swap and
    // RestoreRowFile compare the two addresses to choose between renaming and copying.
    std::shared_ptr<FileSystem> saves;
    RunLock lock;
    ErrorCode error;
};

// A failure is reported in error, not by a null result. files or saves may then still be empty, so
// callers check error before they use either.
std::unique_ptr<SideTrees> OpenSide(const Job& job, RowSide side, const std::string& dataFolder) {
    auto trees = std::make_unique<SideTrees>();
    const std::string root(TrimBlanksAndControls(RootOf(job, side)));
    FolderTree files = OpenFolderTree(root);
    if (!files.value()) {
        trees->error = files.error();
        return trees;
    }
    trees->files = std::move(files.value());
    std::vector<std::string> roots{root};
    if (side == RowSide::kRight && job.RFolder.DeviceType == FolderSource::kNetwork) {
        // The file "x" is made up: only the folder of its previous-version path is wanted, as the
        // place in the data folder to lock beside the share.
        const std::string sample = PreviousRightPath(job, SideRoot(root, '\\') + "\\x", dataFolder);
        // This comes before the lock because TryLock resolves a local root with realpath and
        // answers kErrorRootUnreachable for a folder that does not exist.
        if (const ErrorCode err = ForceRelativeDirs(LocalFileSystem(), sample);
            err != kErrorSuccess) {
            trees->error = err;
            return trees;
        }
        FolderTree saves = OpenFolderTree(dataFolder);
        if (!saves.value()) {
            trees->error = saves.error();
            return trees;
        }
        trees->saves = std::move(saves.value());
        roots.emplace_back(FolderOf(sample, '/'));
    } else {
        trees->saves = trees->files;
    }
    std::string busy;
    // Does not wait: a conflicting holder gives kErrorFolderBusy at once. For the root /a/b this
    // locks /a/b exclusively and /a and / shared, so a run on /a or /a/b/c conflicts, while one on
    // /a/c does not.
    trees->error = trees->lock.TryLock(roots, dataFolder + "/locks", busy);
    return trees;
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
                // The copy outlives this callback and goes without the name; the commands here use
                // its time, size and attributes.
                result.name = {};
                found = true;
            }
        }
        FolderEntry result;
        // Inside the class this hides the function's out parameter of the same name, which is
        // written only after a successful listing with a match.
        bool found = false;

      private:
        const std::string& m_wanted;
    } finder(name);
    if (fileSystem.ListFolder(folder, finder) != kErrorSuccess || !finder.found) return false;
    found = finder.result;
    return true;
}

// Copies one file to another file system, into a free name or over the file there.
ErrorCode CopyAcross(FileSystem& fromFs, const std::string& from, FileSystem& toFs,
                     const std::string& to, const FolderEntry& entry, bool newTarget) {
    const FileCopyRequest request{.sourceFs = fromFs,
                                  .source = from,
                                  .targetFs = toFs,
                                  .target = to,
                                  .dosTime = entry.dosTime,
                                  .attributes = entry.attributes,
                                  .previousVersion = {},
                                  .previousTime = -1,
                                  .previousAttributes = -1,
                                  .saveFs = nullptr,
                                  .sourceSize = entry.size,
                                  .targetSize = -1,
                                  .newTarget = newTarget};
    return CopyFileOver(request).error;
}

// Moves a file to a free name of another file system: copied, then removed.
ErrorCode MoveAcross(FileSystem& fromFs, const std::string& from, FileSystem& toFs,
                     const std::string& to, const FolderEntry& entry) {
    if (const ErrorCode err = CopyAcross(fromFs, from, toFs, to, entry, /*newTarget=*/true);
        err != kErrorSuccess) {
        return err;
    }
    return fromFs.DeleteFile(from);
}

}  // namespace

ErrorCode MoveFileToSave(FileSystem& files, FileSystem& saves, const std::string& path,
                         const std::string& saved, const FolderEntry& entry) {
    if (const ErrorCode err = ForceRelativeDirs(saves, saved); err != kErrorSuccess) return err;
    // A rename cannot cross from one file system object to another, so the content is copied over
    // whatever version lies at saved, and the original is deleted only after the copy has
    // succeeded.
    if (&files != &saves) {
        if (const ErrorCode err = CopyAcross(files, path, saves, saved, entry, /*newTarget=*/false);
            err != kErrorSuccess) {
            return err;
        }
        return files.DeleteFile(path);
    }
    // The file leaves its folder first, so that a folder the user may not change keeps it
    // where it was; only then does it take the older version's place.
    const std::string aside = AsideName(saved);
    if (const ErrorCode err = files.Rename(path, aside); err != kErrorSuccess) return err;
    // A link puts the new version at saved in one step. Where it cannot be made, the lines below
    // reach the same end by deleting the old version and renaming.
    if (files.LinkReplacing(aside, saved) == kErrorSuccess) {
        (void)files.DeleteFile(aside);
        return kErrorSuccess;
    }
    // Relies on a default ErrorCode equalling kErrorSuccess: with no older file at saved nothing
    // is deleted, and the rename must still go ahead.
    ErrorCode err;
    if (files.KindOf(saved) == PathKind::kFile) err = files.DeleteFile(saved);
    if (err == kErrorSuccess) err = files.Rename(aside, saved);
    // Puts the file back under its own name. The result of this undo is dropped, so the caller
    // gets the error that caused it.
    if (err != kErrorSuccess) (void)files.Rename(aside, path);
    return err;
}

namespace {

// The previous version takes the current file's place, and the current file the previous
// version's. Undone as far as it went when a step fails.
ErrorCode Swap(FileSystem& files, FileSystem& saves, const std::string& target,
               const std::string& previous, const FolderEntry& previousEntry) {
    // Read before the first rename, while the file still has its name: the copy into another file
    // system further down needs its time, size and attributes.
    FolderEntry current;
    if (!ListedEntry(files, target, current)) return kErrorFileNotFound;
    const std::string aside = AsideName(target);
    if (const ErrorCode err = files.Rename(target, aside); err != kErrorSuccess) return err;
    // Three renames make the swap: a.txt to a.txt.p, the saved version to a.txt, then a.txt.p to
    // the saved name. Each step moves into a name the step before has freed.
    if (&files == &saves) {
        if (const ErrorCode err = files.Rename(previous, target); err != kErrorSuccess) {
            (void)files.Rename(aside, target);
            return err;
        }
        // The undo runs backwards: the restored version must leave target before the aside file
        // can return to it.
        if (const ErrorCode err = files.Rename(aside, previous); err != kErrorSuccess) {
            (void)files.Rename(target, previous);
            (void)files.Rename(aside, target);
            return err;
        }
        return kErrorSuccess;
    }
    if (const ErrorCode err = CopyAcross(saves, previous, files, target, previousEntry, true);
        err != kErrorSuccess) {
        (void)files.Rename(aside, target);
        return err;
    }
    // The saved version was copied, not moved, so its name is still taken and newTarget is false
    // here, while the copy to target above went to a freed name.
    if (const ErrorCode err = CopyAcross(files, aside, saves, previous, current, false);
        err != kErrorSuccess) {
        (void)files.DeleteFile(target);
        (void)files.Rename(aside, target);
        return err;
    }
    (void)files.DeleteFile(aside);
    return kErrorSuccess;
}

// An empty path goes with a null entry and marks the side as having no file: time 0, size 0,
// attributes -1.
void SetSide(SyncRowData& data, RowSide side, std::string path, const FolderEntry* entry) {
    const bool left = side == RowSide::kLeft;
    (left ? data.LeftPath : data.RightPath) = std::move(path);
    (left ? data.LeftTime : data.RightTime) = entry != nullptr ? entry->dosTime : 0;
    (left ? data.LeftSize : data.RightSize) = entry != nullptr ? entry->size : 0;
    (left ? data.LeftAttr : data.RightAttr) = entry != nullptr ? entry->attributes : -1;
}

// The state the row's two files give now.
int32_t StateOfFiles(const SyncRowData& data) {
    // An empty path is what counts as a missing file, so SetSide must have run first.
    const bool left = !data.LeftPath.empty();
    const bool right = !data.RightPath.empty();
    if (left && right) {
        const int order = CompareDosDateTimes(data.LeftTime, data.RightTime);
        return order > 0 ? stLeftNewer : order < 0 ? stRightNewer : stSame;
    }
    if (left) return stLeftOnly;
    if (right) return stRightOnly;
    // With both files gone the row keeps its state: one that was stLeftOnly stays so after its
    // left file is deleted.
    return data.State;
}

// Both commands answer kErrorFileNotFound for the rows refused here, before a lock is taken.
bool Commandable(const SyncRow& row) {
    return row.data.IsFolder != 1 && row.data.State != stKindClash;
}

}  // namespace

std::string RowFilePath(const SyncRow& row, RowSide side, const Job& job) {
    if (row.data.IsFolder == 1) return {};
    if (const std::string& path = PathOn(row, side); !path.empty()) return path;
    // The folders of the row's place in the tree, below the side's root.
    const std::string& folder = RootOf(job, side);
    const char separator = FileSystemFor(TrimBlanksAndControls(folder)).Separator();
    std::string path = SideRoot(folder, separator);
    if (path.empty()) return {};
    // For the root "/" the separator is dropped, as the loop below puts one before each name;
    // otherwise "docs" would give "//docs".
    if (path.size() == 1 && path.front() == separator) path.clear();
    std::vector<const std::string*> names;
    // Stops at the row without a parent, whose name is left out because the side's root stands for
    // it. Names are gathered from the row upwards, so a.txt in docs gives {a.txt, docs}, and the
    // reversed walk below appends /docs/a.txt.
    for (const SyncRow* up = &row; up->parent != nullptr; up = up->parent) {
        names.push_back(&up->data.Name);
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        path.push_back(separator);
        path.append(**name);
    }
    return path;
}

std::string PreviousVersionOf(const SyncRow& row, RowSide side, const Job& job,
                              const std::string& dataFolder) {
    // RowFilePath also answers for a side without a file, which lets a restore find the version of
    // a file deleted earlier.
    const std::string path = RowFilePath(row, side, job);
    if (path.empty()) return {};
    return side == RowSide::kLeft ? PreviousLeftPath(job, path)
                                  : PreviousRightPath(job, path, dataFolder);
}

RowFileOutcome DeleteRowFile(SyncRow& row, RowSide side, const Job& job,
                             const std::string& dataFolder) {
    RowFileOutcome outcome;
    // Takes the path the row really has, not the one RowFilePath would build: a side without a
    // file has nothing to delete. It is a copy, so it survives SetSide emptying the row's path.
    outcome.path = PathOn(row, side);
    if (!Commandable(row) || outcome.path.empty()) {
        outcome.error = kErrorFileNotFound;
        return outcome;
    }
    const std::string saved = PreviousVersionOf(row, side, job, dataFolder);
    if (saved.empty()) {
        outcome.error = kErrorPathNotFound;
        return outcome;
    }
    const std::unique_ptr<SideTrees> trees = OpenSide(job, side, dataFolder);
    if (trees->error != kErrorSuccess) {
        outcome.error = trees->error;
        return outcome;
    }
    FileSystem& files = *trees->files;
    FolderEntry entry;
    // The row shows what was found earlier, so the disk is asked again under the lock. A vanished
    // file and one that cannot be used get different codes.
    if (files.KindOf(outcome.path) != PathKind::kFile || !ListedEntry(files, outcome.path, entry)) {
        outcome.error = files.KindOf(outcome.path) == PathKind::kMissing ? kErrorFileNotFound
                                                                         : kErrorCantAccessFile;
        return outcome;
    }
    if (const ErrorCode err = MoveFileToSave(files, *trees->saves, outcome.path, saved, entry);
        err != kErrorSuccess) {
        outcome.error = err;
        return outcome;
    }
    outcome.savedAt = saved;
    SyncRowData& data = row.data;
    // The order matters: the side is emptied, the state is worked out from what remains, and
    // SettleAfterFileChange then gets the new state. Deleting the left of two files gives
    // stRightOnly.
    SetSide(data, side, {}, nullptr);
    data.State = StateOfFiles(data);
    SettleAfterFileChange(data, side == RowSide::kLeft, JobRowOf(row).oneWay);
    return outcome;
}

RowFileOutcome RestoreRowFile(SyncRow& row, RowSide side, const Job& job,
                              const std::string& dataFolder) {
    RowFileOutcome outcome;
    outcome.path = RowFilePath(row, side, job);
    const std::string previous = PreviousVersionOf(row, side, job, dataFolder);
    if (!Commandable(row) || outcome.path.empty() || previous.empty()) {
        outcome.error = kErrorFileNotFound;
        return outcome;
    }
    const std::unique_ptr<SideTrees> trees = OpenSide(job, side, dataFolder);
    if (trees->error != kErrorSuccess) {
        outcome.error = trees->error;
        return outcome;
    }
    FileSystem& files = *trees->files;
    FileSystem& saves = *trees->saves;
    FolderEntry previousEntry;
    if (saves.KindOf(previous) != PathKind::kFile || !ListedEntry(saves, previous, previousEntry)) {
        outcome.error = kErrorFileNotFound;
        return outcome;
    }
    // StatusOf gives the lookup error along with the kind, so that a path that could not be
    // examined is not taken for a free name.
    const PathStatus current = files.StatusOf(outcome.path);
    if (current.kind == PathKind::kFile) {
        if (const ErrorCode err = Swap(files, saves, outcome.path, previous, previousEntry);
            err != kErrorSuccess) {
            outcome.error = err;
            return outcome;
        }
        // The replaced file now lies where the restored version came from. When the side had no
        // file, savedAt stays empty.
        outcome.savedAt = previous;
    } else if (current.kind == PathKind::kMissing && current.error == kErrorSuccess) {
        // The folders above the file may be gone as well, and the move needs them.
        ErrorCode err = ForceRelativeDirs(files, outcome.path);
        if (err == kErrorSuccess) {
            err = &files == &saves
                      ? files.Rename(previous, outcome.path)
                      : MoveAcross(saves, previous, files, outcome.path, previousEntry);
        }
        if (err != kErrorSuccess) {
            outcome.error = err;
            return outcome;
        }
    } else {
        // Without a lookup error, something other than a file holds the name, and it is left
        // alone.
        outcome.error = current.error != kErrorSuccess ? current.error : kErrorCantAccessFile;
        return outcome;
    }

    FolderEntry restored;
    // The files have already moved, so a failed listing does not fail the command; the row then
    // shows the time, size and attributes the saved version had.
    const bool listed = ListedEntry(files, outcome.path, restored);
    SyncRowData& data = row.data;
    SetSide(data, side, outcome.path, listed ? &restored : &previousEntry);
    data.State = StateOfFiles(data);
    SettleAfterFileChange(data, side == RowSide::kLeft, JobRowOf(row).oneWay);
    return outcome;
}

// Does not look at outcome.error, so it suits only the outcome of a delete that succeeded, where
// both paths are filled.
std::string DeletedToSaveLine(const RowFileOutcome& outcome) {
    return "Deleting the file " + outcome.path + " succeeded; it is kept in " + outcome.savedAt;
}

}  // namespace twinfold
