/*
 * Copies the files chosen in a job's row tree, each in its row's direction, by way of new files
 * that replace their targets only when complete. Run walks the rows depth first; StageFileRow
 * checks a file and writes its content beside the target, and CommitStaged flushes a whole group
 * and then puts each file in place. The two share m_staged and m_stagedBytes. Before each status
 * or error report the current row, text and error code are set, since the sink's calls carry
 * little themselves. CopyFileOver takes a single file through the same two halves, PrepareCopy and
 * CommitCopy, with a flush of its own.
 */
#include "engine/UFileSync.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/EngineSink.h"
#include "engine/FileSystemFor.h"
#include "engine/SaveLayout.h"
#include "engine/SyncRows.h"
#include "engine/UWinFile.h"
#include "jobs/UTSyncTask.h"
#include "platform/FileSystem.h"
#include "platform/LocalCopy.h"

namespace twinfold {

namespace {

constexpr size_t kStreamBufferSize = 1024 * 1024;

// Compares addresses, not types: only the process-wide local object counts as local, and any other
// file system is served by streaming.
bool IsLocal(const FileSystem& fileSystem) { return &fileSystem == &LocalFileSystem(); }

std::string FolderPart(const std::string& path, char separator) {
    // Network paths separate names with "\\" or "/".
    const size_t last = path.find_last_of(separator == '\\' ? "\\/" : "/");
    if (last == std::string::npos) return {};
    // A separator at the very start is kept, since it is the root folder itself: "/a/b.txt" gives
    // "/a", "/b.txt" gives "/", and a bare "b.txt" gives an empty string.
    return path.substr(0, last == 0 ? 1 : last);
}

// Copies in blocks until a read returns zero bytes. The second value of the outcome says which
// side failed, and StageFileRow chooses between a read and a write report by it. After a failure
// the new file may hold part of the content, so the caller must not put it in place.
FileCopyOutcome StreamInto(FileSystem& sourceFs, const std::string& source, NewFile& out) {
    Opened<FileReader> reader = sourceFs.OpenForReading(source);
    if (!reader.file) {
        return {reader.error, true};
    }
    // On the heap, as a megabyte is a large share of a thread's stack.
    std::unique_ptr<char[]> buffer(new char[kStreamBufferSize]);
    for (;;) {
        const IoResult got = reader.file->Read(buffer.get(), kStreamBufferSize);
        if (got.error != kErrorSuccess) return {got.error, true};
        if (got.bytes == 0) return {};
        if (const int err = out.Write(buffer.get(), got.bytes); err != kErrorSuccess) {
            return {err, false};
        }
    }
}

// Fills a new file with the source's content by the fastest means the two sides allow.
FileCopyOutcome FillNewFile(FileSystem& sourceFs, const std::string& source, FileSystem& targetFs,
                            NewFile& out) {
    // Between local folders the content goes to the new file by its path, not through its Write
    // method.
    if (IsLocal(sourceFs) && IsLocal(targetFs)) {
        const LocalCopyResult copied = CopyLocalFileContent(source, out.Path());
        return {copied.error, copied.sourceFailed};
    }
    return StreamInto(sourceFs, source, out);
}

// Gives a finished new file its time and attributes.
int ApplyTimeAndAttributes(FileSystem& fileSystem, NewFile& file, int32_t dosTime,
                           int32_t attributes) {
    // A value of -1 means that none is known; the new file then keeps what it was created with.
    if (dosTime != -1) {
        if (const int err = fileSystem.SetFileTime(file.Path(), dosTime); err != kErrorSuccess) {
            return err;
        }
    }
    if (attributes != -1) {
        return fileSystem.SetAttributes(file.Path(), attributes);
    }
    return kErrorSuccess;
}

// Keeps the target's current content at the previous-version path (always local). A second
// name for the same file where both lie on one local file system; a copy otherwise. The
// target itself is not touched.
int KeepPreviousVersion(const FileCopyRequest& request) {
    FileSystem& local = LocalFileSystem();
    if (const int err = ForceRelativeDirs(local, request.previousVersion); err != kErrorSuccess) {
        return err;
    }
    if (!request.targetFs.FileExists(request.target)) {
        // A version kept by an earlier run for a file that no longer exists is out of date.
        if (local.FileExists(request.previousVersion)) {
            return local.DeleteFile(request.previousVersion);
        }
        return kErrorSuccess;
    }
    // A second name is enough because the target is replaced and not written in place: once the
    // new file takes the target's name, the kept name still leads to the old content. If linking
    // fails, for example across two volumes, the copy below does the job.
    if (IsLocal(request.targetFs) &&
        LinkReplacing(request.target, request.previousVersion) == kErrorSuccess) {
        return kErrorSuccess;
    }
    // The copy is built beside its final name too, so a version kept earlier stays whole until the
    // new one is complete.
    Opened<NewFile> saved = local.CreateBeside(request.previousVersion);
    if (!saved.file) return saved.error;
    const FileCopyOutcome copied =
        FillNewFile(request.targetFs, request.target, local, *saved.file);
    if (copied.error != kErrorSuccess) return copied.error;
    if (const int err = saved.file->Finish(); err != kErrorSuccess) return err;
    // A linked version shares the time and attributes of the file itself; a copy has to be given
    // them.
    if (const int err = ApplyTimeAndAttributes(local, *saved.file, request.previousTime,
                                               request.previousAttributes);
        err != kErrorSuccess) {
        return err;
    }
    return saved.file->ReplaceTarget();
}

// The path below the target root that a source path has below its root.
std::string TargetPathFor(const std::string& sourcePath, const std::string& sourceFolder,
                          FileSystem& sourceFs, const std::string& targetFolder,
                          FileSystem& targetFs) {
    const char from = sourceFs.Separator();
    const char to = targetFs.Separator();
    std::string relative = RelativeToRoot(sourcePath, SideRoot(sourceFolder, from), from);
    if (relative.empty()) return {};
    // Separators are translated between the two sides: from '/' to '\', the part "docs/a.txt"
    // becomes "docs\a.txt".
    for (char& c : relative) {
        if (IsPathSeparator(c, from)) c = to;
    }
    const std::string root = SideRoot(targetFolder, to);
    if (root.size() == 1 && root.front() == to) return relative;
    return root + relative;
}

}  // namespace

// Hands the new file to the caller only when every step has worked; on a failure `file` is left as
// it was and the unfinished file goes away with the local variable. With flush false, the caller
// must flush the file system before CommitCopy, or a power cut could leave the target's name on
// content that has not reached the disk.
FileCopyOutcome PrepareCopy(const FileCopyRequest& request, bool flush,
                            std::unique_ptr<NewFile>& file) {
    Opened<NewFile> out = request.targetFs.CreateBeside(request.target);
    if (!out.file) return {out.error, false};
    const FileCopyOutcome filled =
        FillNewFile(request.sourceFs, request.source, request.targetFs, *out.file);
    if (filled.error != kErrorSuccess) return filled;
    const int finished = flush ? out.file->Finish() : out.file->FinishUnflushed();
    if (finished != kErrorSuccess) return {finished, false};
    // Comes after the content is finished, because a later write would change the file's time
    // again.
    if (const int err = ApplyTimeAndAttributes(request.targetFs, *out.file, request.dosTime,
                                               request.attributes);
        err != kErrorSuccess) {
        return {err, false};
    }
    file = std::move(out.file);
    return {};
}

FileCopyOutcome CommitCopy(const FileCopyRequest& request, NewFile& file) {
    if (!request.previousVersion.empty()) {
        // The old content is kept before the replacement, as it can no longer be read under the
        // target's name afterwards. If keeping it fails, the target is not replaced.
        if (const int err = KeepPreviousVersion(request); err != kErrorSuccess) {
            return {err, false};
        }
    }
    return {file.ReplaceTarget(), false};
}

FileCopyOutcome CopyFileOver(const FileCopyRequest& request) {
    std::unique_ptr<NewFile> file;
    const FileCopyOutcome prepared = PrepareCopy(request, /*flush=*/true, file);
    if (prepared.error != kErrorSuccess) return prepared;
    return CommitCopy(request, *file);
}

int ForceRelativeDirs(FileSystem& fileSystem, const std::string& targetPath) {
    const std::string folder = FolderPart(targetPath, fileSystem.Separator());
    // A bare file name has no folder part, so there is nothing to create and the call succeeds.
    if (folder.empty() || fileSystem.FolderExists(folder)) return kErrorSuccess;
    return fileSystem.MakeFolders(folder);
}

TFileSync::TFileSync(SyncRow& jobRow, std::string dataFolder, const TSyncTask& job,
                     EngineSink& sink)
    : m_jobRow(jobRow), m_dataFolder(std::move(dataFolder)), m_job(job), m_sink(sink) {}

// Waits without asking the run to stop; set the job's StopRequested first to end it early.
TFileSync::~TFileSync() { Wait(); }

void TFileSync::Start(EndHandler onEnd) {
    // The thread works on this object, which the destructor keeps alive by waiting. Assigning to a
    // thread that is still joinable ends the process, so Wait must come between two calls of
    // Start. The end handler runs on the new thread and must not call Wait, which would join the
    // thread with itself.
    m_thread = std::thread([this, onEnd = std::move(onEnd)] {
        Run();
        if (onEnd) onEnd();
    });
}

void TFileSync::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

// A file whose new content is written but does not yet bear its target's name. It refers to its
// row, so the row must stay in place until CommitStaged has run. Dropping `file` before the
// replacement removes the new file from the disk.
struct TFileSync::StagedFile {
    SyncRow& row;
    FileCopyRequest request;
    std::unique_ptr<NewFile> file;
    bool newTarget = false;
    bool toLeft = false;
    bool networkTarget = false;
};

namespace {
// A group is flushed and committed when it holds this many files or bytes.
constexpr size_t kMaxStagedFiles = 512;
// The limits are tested after a file has been added, so a group can exceed them: 200 MiB staged
// and a further file of 100 MiB make a group of 300 MiB. Until the commit, all of that takes up
// space beside the old targets.
constexpr int64_t kMaxStagedBytes = 256LL * 1024 * 1024;
}  // namespace

// Starts from zero totals and empty folder caches, so what an earlier run learnt about folders is
// not relied on.
void TFileSync::Run() {
    m_failed = 0;
    m_copied = 0;
    m_handled = 0;
    m_cleanedFolders.clear();
    m_existingFolders.clear();
    SyncFolderRows(m_jobRow);
    // Files already written are finished also after a cancel.
    CommitStaged();
    m_currentRow = nullptr;
}

// Walks the rows depth first. False means that a stop was requested, and each level passes it up
// at once so that no further row is begun; a file that fails does not end the walk.
bool TFileSync::SyncFolderRows(SyncRow& folderRow) {
    for (const auto& child : folderRow.children) {
        if (child->data.IsFolder == 1) {
            if (!SyncFolderRows(*child)) return false;
            continue;
        }
        if (m_job.StopRequested.load(std::memory_order_relaxed)) return false;
        // Rows without a direction are passed over and do not count as handled.
        if (child->data.Direction == kDirectionNone) continue;
        StageFileRow(*child);
        if (m_staged.size() >= kMaxStagedFiles || m_stagedBytes >= kMaxStagedBytes) {
            CommitStaged();
        }
    }
    return true;
}

void TFileSync::Report(int kind, const std::string& text, int direction) {
    // Stored before the sink is called, so that a view which reads the text during the call finds
    // the one that belongs to this report.
    m_currentText = text;
    m_sink.EngineStatus(kind, direction);
}

// Called once for each file that was begun, when it has been copied or has failed, so the handled
// total equals copied plus failed. Staging alone does not count.
void TFileSync::FileHandled() {
    ++m_handled;
    m_sink.EngineProgress(0, m_handled);
}

void TFileSync::ReportReadFailure(const SyncRow& row, const std::string& source, int code) {
    m_currentRow = &row;
    ++m_failed;
    m_lastError = code;
    Report(kStatusReadError, source);
    FileHandled();
}

void TFileSync::ReportWriteFailure(const SyncRow& row, const std::string& target,
                                   bool networkTarget, int code) {
    // Set again here because a failure in CommitStaged concerns an earlier file of the group,
    // while the current row is still the one staged last.
    m_currentRow = &row;
    ++m_failed;
    m_lastError = code;
    m_currentText = target;
    // A network target is reported as a failed transfer through the status call; any other goes
    // through EngineWriteError, which takes no arguments.
    if (networkTarget) {
        m_sink.EngineStatus(kStatusTransferFailed, 0);
    } else {
        m_sink.EngineWriteError();
    }
    FileHandled();
}

// Takes one row up to the point where its new content lies beside the target. Each failure is
// reported here and ends this file only; a success is reported later, by CommitStaged.
void TFileSync::StageFileRow(SyncRow& row) {
    TSyncRowData& data = row.data;
    m_currentRow = &row;
    m_lastError = 0;
    const bool toLeft = data.Direction == kDirectionRightToLeft;
    FileSystem& leftFs = FileSystemFor(m_job.LFolder.FolerAllName);
    FileSystem& rightFs = FileSystemFor(m_job.RFolder.FolerAllName);
    FileSystem& sourceFs = toLeft ? rightFs : leftFs;
    FileSystem& targetFs = toLeft ? leftFs : rightFs;
    const std::string& source = toLeft ? data.RightPath : data.LeftPath;
    const bool networkTarget = !toLeft && m_job.RFolder.DeviceType == TFolderSource::kNetwork;

    Report(kStatusReading, data.Name);
    // Tested before anything is made on the target side, so a source that has vanished leaves no
    // new empty folders there.
    if (sourceFs.KindOf(source) != PathKind::kFile) {
        ReportReadFailure(row, source, kErrorFileNotFound);
        return;
    }
    std::string target = toLeft ? data.LeftPath : data.RightPath;
    // An empty path means the row has no file on that side; the target is then worked out from the
    // source's place below its own root.
    const bool newTarget = target.empty();
    if (newTarget) {
        target = toLeft ? TargetPathFor(source, m_job.RFolder.FolerAllName, sourceFs,
                                        m_job.LFolder.FolerAllName, targetFs)
                        : TargetPathFor(source, m_job.LFolder.FolerAllName, sourceFs,
                                        m_job.RFolder.FolerAllName, targetFs);
        if (target.empty()) {
            // The report names the source, as there is no target path to show.
            ReportWriteFailure(row, source, networkTarget, kErrorPathNotFound);
            return;
        }
        // Folders made or seen in this run are not looked at again.
        const std::string folder = FolderPart(target, targetFs.Separator());
        if (m_existingFolders.count(folder) == 0) {
            if (const int err = ForceRelativeDirs(targetFs, target); err != kErrorSuccess) {
                Report(kStatusWriting, data.Name);
                ReportWriteFailure(row, target, networkTarget, err);
                return;
            }
            // Remembered only after success, so a folder that could not be made is tried again for
            // the next file that needs it.
            m_existingFolders.insert(folder);
        }
    }
    Report(kStatusWriting, data.Name);
    // Must come before PrepareCopy: the clean-up runs at the first file for a folder, when this
    // run has not yet staged anything there. Afterwards it would delete the group's own waiting
    // files.
    RemoveLeftoverTemporaryFiles(targetFs, target);

    const bool keepPrevious = m_job.SaveOldFile == 1;
    auto staged = std::make_unique<StagedFile>(StagedFile{
        .row = row,
        .request =
            FileCopyRequest{
                .sourceFs = sourceFs,
                .source = source,
                .targetFs = targetFs,
                .target = target,
                .dosTime = toLeft ? data.RightTime : data.LeftTime,
                .attributes = toLeft ? data.RightAttr : data.LeftAttr,
                .previousVersion = !keepPrevious ? std::string()
                                   : toLeft      ? PreviousLeftPath(m_job, target)
                                                 : PreviousRightPath(m_job, target, m_dataFolder),
                .previousTime = toLeft ? data.LeftTime : data.RightTime,
                .previousAttributes = toLeft ? data.LeftAttr : data.RightAttr,
            },
        .file = nullptr,
        .newTarget = newTarget,
        .toLeft = toLeft,
        .networkTarget = networkTarget,
    });
    // Old versions are wanted but no place for this one could be worked out: the file fails here,
    // because CommitCopy takes an empty path to mean that nothing is to be kept.
    if (keepPrevious && staged->request.previousVersion.empty()) {
        ReportWriteFailure(row, target, networkTarget, kErrorPathNotFound);
        return;
    }
    if (keepPrevious) {
        RemoveLeftoverTemporaryFiles(LocalFileSystem(), staged->request.previousVersion);
    }
    const FileCopyOutcome prepared = PrepareCopy(staged->request, /*flush=*/false, staged->file);
    if (prepared.error != kErrorSuccess) {
        prepared.sourceFailed ? ReportReadFailure(row, source, prepared.error)
                              : ReportWriteFailure(row, target, networkTarget, prepared.error);
        return;
    }
    // Adds the size the row shows, not the number of bytes written.
    m_stagedBytes += toLeft ? data.RightSize : data.LeftSize;
    m_staged.push_back(std::move(staged));
}

// Flushes the group and then commits its files in the order they were staged. One file's failure
// does not stop the others, and the stop flag is not read here, so a group once begun is finished.
void TFileSync::CommitStaged() {
    if (m_staged.empty()) return;
    // One flush per file system for the whole group, before any file takes its name.
    std::vector<std::pair<FileSystem*, std::vector<std::string>>> written;
    // Sorts the new files by target file system. The targets lie on the left or the right side, so
    // there are at most two groups and a linear search is enough.
    for (const auto& staged : m_staged) {
        FileSystem* fileSystem = &staged->request.targetFs;
        auto group = std::find_if(written.begin(), written.end(),
                                  [&](const auto& entry) { return entry.first == fileSystem; });
        if (group == written.end()) {
            written.push_back({fileSystem, {}});
            group = std::prev(written.end());
        }
        group->second.push_back(staged->file->Path());
    }
    std::vector<std::pair<FileSystem*, int>> flushed;
    for (const auto& [fileSystem, paths] : written) {
        flushed.push_back({fileSystem, fileSystem->FlushToDisk(paths)});
    }

    for (const auto& staged : m_staged) {
        // The search always finds an entry, since each staged file's system was added above; that
        // is why the result is used without a test. A failed flush fails all files on that system,
        // while those on the other can still be committed.
        const auto flushResult =
            std::find_if(flushed.begin(), flushed.end(), [&](const auto& entry) {
                return entry.first == &staged->request.targetFs;
            })->second;
        const FileCopyOutcome outcome = flushResult != kErrorSuccess
                                            ? FileCopyOutcome{flushResult, false}
                                            : CommitCopy(staged->request, *staged->file);
        staged->file.reset();  // a file that did not take its target's name is removed
        TSyncRowData& data = staged->row.data;
        if (outcome.error != kErrorSuccess) {
            ReportWriteFailure(staged->row, staged->request.target, staged->networkTarget,
                               outcome.error);
            continue;
        }
        // The row receives the path only now that the file exists under it; after a failure the
        // side stays empty. The last paths below are read after this, so they include the new one.
        if (staged->newTarget) {
            (staged->toLeft ? data.LeftPath : data.RightPath) = staged->request.target;
        }
        m_currentRow = &staged->row;
        m_lastError = 0;
        ++m_copied;
        m_lastLeftPath = data.LeftPath;
        m_lastRightPath = data.RightPath;
        Report(kStatusCopied, data.Name, data.Direction);
        FileHandled();
    }
    m_staged.clear();
    m_stagedBytes = 0;
}

void TFileSync::RemoveLeftoverTemporaryFiles(FileSystem& fileSystem, const std::string& target) {
    const std::string folder = FolderPart(target, fileSystem.Separator());
    // The folder is marked before it is listed, so one that cannot be listed is not tried again in
    // this run.
    if (folder.empty() || !m_cleanedFolders.insert(folder).second) return;

    // Names are gathered first and deleted after the listing, so that the folder does not change
    // while it is being read.
    class Collector final : public FolderEntrySink {
      public:
        void OnEntry(const FolderEntry& entry) override {
            if (!entry.isFolder && IsTemporaryName(entry.name)) names.emplace_back(entry.name);
        }
        std::vector<std::string> names;
    } leftovers;
    // Failures here, and those of the deletions below, are ignored: the clean-up is a side task
    // and must not fail the file to be copied.
    if (fileSystem.ListFolder(folder, leftovers) != kErrorSuccess) return;
    // A root folder already ends in its separator: "/" stays "/", while "/a" becomes "/a/".
    const std::string prefix =
        folder.back() == fileSystem.Separator() ? folder : folder + fileSystem.Separator();
    for (const std::string& name : leftovers.names) {
        (void)fileSystem.DeleteFile(prefix + name);
    }
}

}  // namespace twinfold
