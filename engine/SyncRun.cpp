#include "engine/SyncRun.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "engine/EngineSink.h"
#include "engine/FileSystemFor.h"
#include "engine/MarkedActions.h"
#include "engine/RunLock.h"
#include "engine/SaveLayout.h"
#include "engine/Scanner.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/LocalCopy.h"
#include "platform/PathParts.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

constexpr size_t kStreamBufferSize = 1024 * 1024;

FileCopyOutcome StreamInto(FileReader& reader, NewFile& out, const BytesWritten& onBytes) {
    std::unique_ptr<char[]> buffer(new char[kStreamBufferSize]);
    int64_t written = 0;
    for (;;) {
        const IoResult got = reader.Read(buffer.get(), kStreamBufferSize);
        if (got.error() != kErrorSuccess) return {got.error(), true};
        if (got.value() == 0) return {};
        if (const ErrorCode err = out.Write(buffer.get(), got.value()); err != kErrorSuccess) {
            return {err, false};
        }
        written += static_cast<int64_t>(got.value());
        if (onBytes) onBytes(written);
    }
}

bool SameTimeAndSize(const PathStatus& status, int32_t dosTime, int64_t size) {
    return status.kind == PathKind::kFile && status.dosTime == dosTime && status.size == size;
}

// Fills a new file with the source's content by the fastest means the two sides allow. With
// an expected time and size, the source must have them when it is opened, and it must not
// change while it is read. `sourceMode` receives the source's permission bits (0 on a share).
FileCopyOutcome FillNewFile(FileSystem& sourceFs, const std::string& source, NewFile& out,
                            int32_t expectedTime, int64_t expectedSize, uint32_t& sourceMode,
                            const BytesWritten& onBytes) {
    Opened<FileReader> reader = sourceFs.OpenForReading(source);
    if (!reader.ok()) return {reader.error(), true};
    PathStatus opened = reader.value()->StatusAtOpen();
    if (expectedSize >= 0 && expectedTime != -1) {
        if (opened.kind == PathKind::kMissing) opened = sourceFs.StatusOf(source);
        if (!SameTimeAndSize(opened, expectedTime, expectedSize)) {
            return {kErrorSourceChanged, true};
        }
    }
    FileCopyOutcome copied;
    if (reader.value()->NativeHandle() >= 0 && out.NativeHandle() >= 0) {
        const LocalCopyResult local = CopyLocalFileContent(reader.value()->NativeHandle(),
                                                           out.NativeHandle(), opened, onBytes);
        copied = {local.error, local.sourceFailed};
    } else {
        copied = StreamInto(*reader.value(), out, onBytes);
    }
    if (copied.error != kErrorSuccess) return copied;
    if (const ErrorCode err = reader.value()->CheckUnchanged(); err != kErrorSuccess) {
        return {err, true};
    }
    sourceMode = opened.mode;
    return {};
}

// Gives a filled new file its time and attributes and closes it: through its open handle
// where the backend can, else by name once it is closed. Flushed to the disk, or left for the
// file system's FlushToDisk.
ErrorCode CompleteNewFile(FileSystem& fileSystem, NewFile& file, int32_t dosTime,
                          int32_t attributes, uint32_t mode, bool flush) {
    const ErrorCode set = file.SetTimeAndAttributes(dosTime, attributes, mode);
    if (set != kErrorSuccess && set != kErrorInvalidFunction) return set;
    const ErrorCode finished = flush ? file.Finish() : file.FinishUnflushed();
    if (finished != kErrorSuccess || set == kErrorSuccess) return finished;
    if (dosTime != -1) {
        if (const ErrorCode err = fileSystem.SetFileTime(file.Path(), dosTime);
            err != kErrorSuccess) {
            return err;
        }
    }
    if (attributes != -1) {
        return fileSystem.SetAttributes(file.Path(), attributes);
    }
    return kErrorSuccess;
}

// Removes a version kept by an earlier run for a file that no longer exists.
ErrorCode DropStalePreviousVersion(const FileCopyRequest& request) {
    FileSystem& save = request.saveFs != nullptr ? *request.saveFs : LocalFileSystem();
    if (save.FileExists(request.previousVersion)) {
        return save.DeleteFile(request.previousVersion);
    }
    return kErrorSuccess;
}

// Keeps the target's current content at the previous-version path: a second name for the
// same file where the file system has them, a copy otherwise. The target itself is not
// touched.
ErrorCode KeepPreviousVersion(const FileCopyRequest& request) {
    FileSystem& save = request.saveFs != nullptr ? *request.saveFs : LocalFileSystem();
    if (const ErrorCode err = ForceRelativeDirs(save, request.previousVersion);
        err != kErrorSuccess) {
        return err;
    }
    const PathStatus target = request.targetFs.StatusOf(request.target);
    if (target.kind != PathKind::kFile) {
        if (target.kind != PathKind::kMissing || target.error != kErrorSuccess) {
            return target.error != kErrorSuccess ? target.error : kErrorCantAccessFile;
        }
        return DropStalePreviousVersion(request);
    }
    if (&save == &request.targetFs &&
        save.LinkReplacing(request.target, request.previousVersion) == kErrorSuccess) {
        return kErrorSuccess;
    }
    Opened<NewFile> saved = save.CreateBeside(request.previousVersion);
    if (!saved.ok()) return saved.error();
    uint32_t mode = 0;
    const FileCopyOutcome copied =
        FillNewFile(request.targetFs, request.target, *saved.value(), -1, -1, mode, {});
    if (copied.error != kErrorSuccess) return copied.error;
    if (const ErrorCode err = CompleteNewFile(save, *saved.value(), request.previousTime,
                                              request.previousAttributes, mode, /*flush=*/true);
        err != kErrorSuccess) {
        return err;
    }
    return saved.value()->ReplaceTarget();
}

// The path below the target root that a source path has below its root.
std::string TargetPathFor(const std::string& sourcePath, const std::string& sourceFolder,
                          FileSystem& sourceFs, const std::string& targetFolder,
                          FileSystem& targetFs) {
    const char from = sourceFs.Separator();
    const char to = targetFs.Separator();
    std::string relative = RelativeToRoot(sourcePath, SideRoot(sourceFolder, from), from);
    if (relative.empty()) return {};
    for (char& c : relative) {
        if (IsPathSeparator(c, from)) c = to;
    }
    const std::string root = SideRoot(targetFolder, to);
    if (root.size() == 1 && root.front() == to) return relative;
    return root + relative;
}

}  // namespace

FileCopyOutcome PrepareCopy(const FileCopyRequest& request, bool flush,
                            std::unique_ptr<NewFile>& file, const BytesWritten& onBytes) {
    Opened<NewFile> out = request.targetFs.CreateBeside(request.target);
    if (!out.ok()) return {out.error(), false};
    uint32_t mode = 0;
    const FileCopyOutcome filled = FillNewFile(request.sourceFs, request.source, *out.value(),
                                               request.dosTime, request.sourceSize, mode, onBytes);
    if (filled.error != kErrorSuccess) return filled;
    if (const ErrorCode err = CompleteNewFile(request.targetFs, *out.value(), request.dosTime,
                                              request.attributes, mode, flush);
        err != kErrorSuccess) {
        return {err, false};
    }
    file = std::move(out.value());
    return {};
}

FileCopyOutcome CommitCopy(const FileCopyRequest& request, NewFile& file) {
    if (request.newTarget) {
        // A new target has no version to keep; one kept for an earlier file of that name is
        // out of date. Something that took the name since the analysis is never kept as the
        // previous version, nor replaced.
        // What answers to the name is told apart by CreateTarget (this very name, or another
        // letter case on a share that ignores case).
        if (!request.previousVersion.empty()) {
            const PathStatus there = request.targetFs.StatusOf(request.target);
            if (there.error != kErrorSuccess) return {there.error, false};
            if (there.kind == PathKind::kOther) return {kErrorCantAccessFile, false};
            if (there.kind == PathKind::kMissing) {
                if (const ErrorCode err = DropStalePreviousVersion(request); err != kErrorSuccess) {
                    return {err, false};
                }
            }
        }
        // Nothing may have taken the name since the analysis; nothing is ever replaced.
        const ErrorCode created = file.CreateTarget();
        if (created != kErrorAlreadyExists) return {created, false};
        const PathKind taken = request.targetFs.KindOf(request.target);
        return {taken == PathKind::kOther ? kErrorCantAccessFile : kErrorTargetChanged, false};
    }
    const bool checked = request.targetSize >= 0 && request.previousTime != -1;
    if (checked) {
        const PathStatus now = request.targetFs.StatusOf(request.target);
        if (now.kind == PathKind::kOther) return {kErrorCantAccessFile, false};
        if (!SameTimeAndSize(now, request.previousTime, request.targetSize)) {
            return {now.error != kErrorSuccess ? now.error : kErrorTargetChanged, false};
        }
    }
    if (!request.previousVersion.empty()) {
        if (const ErrorCode err = KeepPreviousVersion(request); err != kErrorSuccess) {
            return {err, false};
        }
    }
    // The look above found the very file the analysis saw: a share is not asked again.
    return {checked ? file.ReplaceFileTarget() : file.ReplaceTarget(), false};
}

FileCopyOutcome CopyFileOver(const FileCopyRequest& request) {
    std::unique_ptr<NewFile> file;
    const FileCopyOutcome prepared = PrepareCopy(request, /*flush=*/true, file);
    if (prepared.error != kErrorSuccess) return prepared;
    return CommitCopy(request, *file);
}

ErrorCode ForceRelativeDirs(FileSystem& fileSystem, const std::string& targetPath) {
    const std::string folder(FolderOf(targetPath, fileSystem.Separator()));
    if (folder.empty() || fileSystem.FolderExists(folder)) return kErrorSuccess;
    return fileSystem.MakeFolders(folder);
}

SyncRun::SyncRun(std::vector<SyncItem> items, std::string dataFolder, Job job, EngineSink& sink,
                 std::atomic<bool>* stop)
    : m_items(std::move(items)),
      m_dataFolder(std::move(dataFolder)),
      m_job(std::move(job)),
      m_sink(sink),
      m_stop(stop != nullptr ? stop : &m_ownStop) {}

SyncRun::~SyncRun() {
    // The sink never waits for the owner, so stopping and joining cannot hang.
    if (m_thread.joinable()) m_stop->store(true);
    Wait();
}

void SyncRun::Start(EndHandler onEnd) {
    m_thread = std::thread([this, onEnd = std::move(onEnd)] {
        Run();
        if (onEnd) onEnd();
    });
}

void SyncRun::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

bool SyncRun::Stopped() const { return m_stop->load(std::memory_order_relaxed); }

struct SyncRun::StagedFile {
    const SyncItem& item;
    FileCopyRequest request;
    std::unique_ptr<NewFile> file;
    bool newTarget = false;
    bool toLeft = false;
    bool networkTarget = false;
    FileCopyOutcome prepared{};
};

namespace {
// A group is flushed and committed when it holds this many files or bytes.
constexpr size_t kMaxStagedFiles = 4096;
// Groups smaller than this are written by one thread.
constexpr size_t kParallelFromFiles = 64;
constexpr int64_t kMaxStagedBytes = 256LL * 1024 * 1024;

bool IsNetworkFailure(ErrorCode code) { return code == kErrorNoNetwork; }
}  // namespace

bool SyncRun::OpenTrees() {
    const std::string leftRoot(TrimBlanksAndControls(m_job.LFolder.FolerAllName));
    const std::string rightRoot(TrimBlanksAndControls(m_job.RFolder.FolerAllName));
    FolderTree left = OpenFolderTree(leftRoot);
    FolderTree right = OpenFolderTree(rightRoot);
    m_leftTree = std::move(left.value());
    m_rightTree = std::move(right.value());
    m_leftError = left.error();
    m_rightError = right.error();
    // A root that has gone (an unmounted disk) is never made again: its files fail.
    if (m_rightError != kErrorSuccess) m_sink.EngineNoConnect(kRightUnreachable, m_rightError);
    if (m_leftError != kErrorSuccess) m_sink.EngineNoConnect(kLeftUnreachable, m_leftError);

    // Conflicts and deletions carried over keep what they replace or move whatever the job says.
    const bool someSaves =
        m_job.SaveOldFile == 1 || std::any_of(m_items.begin(), m_items.end(), [](const auto& item) {
            return item.SavePrevious || item.Action == kActionSaveOther;
        });
    const bool networkSaves = someSaves && m_job.RFolder.DeviceType == FolderSource::kNetwork;
    std::vector<std::string> roots;
    if (m_leftTree) roots.push_back(leftRoot);
    if (m_rightTree) roots.push_back(rightRoot);
    if (networkSaves) {
        // Previous versions of share files go below the data folder. What this run writes
        // there is locked by the job's own folder in it, so runs of other jobs go on.
        const std::string sample =
            PreviousRightPath(m_job, SideRoot(rightRoot, '\\') + "\\x", m_dataFolder);
        const std::string ownSaves(FolderOf(sample, '/'));
        if (const ErrorCode err = ForceRelativeDirs(LocalFileSystem(), sample);
            err != kErrorSuccess) {
            m_saveError = err;
        } else {
            FolderTree save = OpenFolderTree(m_dataFolder);
            m_saveTree = std::move(save.value());
            m_saveError = save.error();
            if (m_saveTree) roots.push_back(ownSaves);
        }
    }
    if (roots.empty()) return true;

    // Two runs never write into one tree at once: a second one waits, saying so.
    m_lock = std::make_unique<RunLock>();
    LockHolder announced;
    for (;;) {
        LockHolder busy;
        const ErrorCode locked =
            m_lock->TryLock(roots, m_dataFolder + "/locks", m_job.SyncName, busy);
        if (locked == kErrorSuccess) return true;
        if (locked != kErrorFolderBusy) {
            // The lock cannot be taken at all: no file is written without it.
            m_leftError = m_leftError != kErrorSuccess ? m_leftError : locked;
            m_rightError = m_rightError != kErrorSuccess ? m_rightError : locked;
            return true;
        }
        // Said again only when the tree or its holder changes (the holder may have written
        // its name just after this run first found the tree taken).
        if (busy.root != announced.root || busy.process != announced.process) {
            FileReport waiting;
            waiting.kind = kStatusWaiting;
            waiting.text = busy.root;
            waiting.holderJob = busy.job;
            waiting.holderProcess = busy.process;
            m_sink.EngineStatus(waiting);
            announced = busy;
        }
        if (Stopped()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMilliseconds));
    }
}

void SyncRun::CloseTrees() {
    m_lock.reset();
    m_leftTree.reset();
    m_rightTree.reset();
    m_saveTree.reset();
}

void SyncRun::Run() {
    m_failed = 0;
    m_copied = 0;
    m_handled = 0;
    m_cleanedFolders.clear();
    m_existingFolders.clear();
    if (OpenTrees()) {
        std::vector<const SyncItem*> marked;
        for (const SyncItem& item : m_items) {
            if (Stopped()) break;
            if (item.Action != kActionCopy) {
                // Done once the plain copies are in place, each on its own.
                marked.push_back(&item);
                continue;
            }
            if (item.Direction == kDirectionNone) continue;
            StageFile(item);
            if (m_staged.size() >= kMaxStagedFiles || m_stagedBytes >= kMaxStagedBytes) {
                CommitStaged();
            }
        }
        // Files whose writing was announced are finished also after a cancel.
        CommitStaged();
        for (const SyncItem* item : marked) {
            if (Stopped()) break;
            ActOnMarked(*item);
        }
    }
    CloseTrees();
}

void SyncRun::ActOnMarked(const SyncItem& item) {
    const bool networkRight = m_job.RFolder.DeviceType == FolderSource::kNetwork;
    ReportStep(item, kStatusReading);
    // Every action reads or writes on both sides or in a side's __Save__: no side may be
    // missing or unlocked.
    ErrorCode unreachable = !m_leftTree ? m_leftError : !m_rightTree ? m_rightError : ErrorCode();
    if (unreachable == kErrorSuccess) {
        unreachable = m_leftError != kErrorSuccess ? m_leftError : m_rightError;
    }
    const bool needsSaves = item.Action == kActionSaveOther || m_job.SaveOldFile == 1;
    if (unreachable == kErrorSuccess && networkRight && needsSaves && !m_saveTree) {
        unreachable = m_saveError;
    }
    const std::string& shown = item.LeftPath.empty() ? item.RightPath : item.LeftPath;
    if (unreachable != kErrorSuccess) {
        ReportWriteFailure(item, shown, networkRight, unreachable);
        return;
    }
    if (!item.LeftPath.empty()) CleanUpFolderOnce(*m_leftTree, item.LeftPath);
    if (!item.RightPath.empty()) CleanUpFolderOnce(*m_rightTree, item.RightPath);
    ReportStep(item, kStatusWriting);
    const MarkedOutcome outcome =
        CarryOutMarked(item, MarkedSides{.left = *m_leftTree,
                                         .right = *m_rightTree,
                                         .rightSaves = networkRight ? m_saveTree.get() : nullptr,
                                         .job = m_job,
                                         .dataFolder = m_dataFolder});
    if (outcome.error != kErrorSuccess) {
        outcome.sourceFailed
            ? ReportReadFailure(item, outcome.failedAt, outcome.error)
            : ReportWriteFailure(item, outcome.failedAt, networkRight, outcome.error);
        return;
    }
    ++m_copied;
    ++m_handled;
    FileReport report = ReportAbout(item, kStatusCopied, item.Name);
    report.leftPath = outcome.leftPath;
    report.rightPath = outcome.rightPath;
    if (outcome.direction != kDirectionNone) report.direction = outcome.direction;
    m_sink.EngineStatus(report);
}

FileReport SyncRun::ReportAbout(const SyncItem& item, int kind, std::string text) const {
    FileReport report;
    report.kind = kind;
    report.text = std::move(text);
    report.item = item.Index;
    report.direction = item.Direction;
    report.handled = m_handled;
    return report;
}

void SyncRun::ReportStep(const SyncItem& item, int kind) {
    m_sink.EngineStatus(ReportAbout(item, kind, item.Name));
}

void SyncRun::ReportReadFailure(const SyncItem& item, const std::string& source, ErrorCode code) {
    ++m_failed;
    ++m_handled;
    FileReport report = ReportAbout(item, kStatusReadError, source);
    report.error = code;
    m_sink.EngineStatus(report);
}

void SyncRun::ReportWriteFailure(const SyncItem& item, const std::string& target,
                                 bool networkTarget, ErrorCode code) {
    ++m_failed;
    ++m_handled;
    // Only a failure of the network itself asks the user to look at the connection; a full
    // share or a refused name is a write error with its reason.
    if (networkTarget && IsNetworkFailure(code)) {
        FileReport report = ReportAbout(item, kStatusTransferFailed, target);
        report.error = code;
        m_sink.EngineStatus(report);
        return;
    }
    FileReport report = ReportAbout(item, kStatusWriteError, target);
    report.error = code;
    m_sink.EngineWriteError(report);
}

void SyncRun::FailUnreachable(const SyncItem& item, bool toLeft, ErrorCode code) {
    ReportStep(item, kStatusReading);
    const bool sourceGone = toLeft ? m_rightTree == nullptr : m_leftTree == nullptr;
    const std::string& source = toLeft ? item.RightPath : item.LeftPath;
    if (sourceGone) {
        ReportReadFailure(item, source, code);
        return;
    }
    const std::string& target = toLeft ? item.LeftPath : item.RightPath;
    const bool networkTarget = !toLeft && m_job.RFolder.DeviceType == FolderSource::kNetwork;
    ReportWriteFailure(item, target.empty() ? source : target, networkTarget, code);
}

ErrorCode SyncRun::CheckNewTargetNames(FileSystem& sourceFs, const std::string& source,
                                       FileSystem& targetFs, bool toLeft) {
    // The names as the source side has them: a "\\" inside a local name is part of the name,
    // and must not become a separator on the target.
    const char separator = sourceFs.Separator();
    const std::string root =
        SideRoot(toLeft ? m_job.RFolder.FolerAllName : m_job.LFolder.FolerAllName, separator);
    const std::string relative = RelativeToRoot(source, root, separator);
    if (relative.empty()) return kErrorPathNotFound;
    size_t start = 1;  // the part below the root begins with a separator
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsPathSeparator(relative[end], separator)) ++end;
        const std::string_view name = std::string_view(relative).substr(start, end - start);
        if (const ErrorCode err = targetFs.CheckName(name); err != kErrorSuccess) return err;
        start = end + 1;
    }
    return kErrorSuccess;
}

void SyncRun::StageFile(const SyncItem& item) {
    const SyncItem& data = item;
    const bool toLeft = data.Direction == kDirectionRightToLeft;
    if (!m_leftTree || !m_rightTree) {
        FailUnreachable(item, toLeft,
                        toLeft ? (m_rightTree ? m_leftError : m_rightError)
                               : (m_leftTree ? m_rightError : m_leftError));
        return;
    }
    FileSystem& leftFs = *m_leftTree;
    FileSystem& rightFs = *m_rightTree;
    FileSystem& sourceFs = toLeft ? rightFs : leftFs;
    FileSystem& targetFs = toLeft ? leftFs : rightFs;
    const std::string& source = toLeft ? data.RightPath : data.LeftPath;
    const bool networkTarget = !toLeft && m_job.RFolder.DeviceType == FolderSource::kNetwork;
    const bool keepPrevious = m_job.SaveOldFile == 1 || item.SavePrevious;

    ReportStep(item, kStatusReading);
    // A share file whose replace a killed run cut off is listed under its name while its
    // content still lies aside; the clean-up of its folder, under the run lock, puts it back
    // before it is read.
    const ErrorCode sourceLockError = toLeft ? m_rightError : m_leftError;
    if (!sourceFs.IsLocal() && sourceLockError == kErrorSuccess) {
        CleanUpFolderOnce(sourceFs, source);
    }
    const ErrorCode lockError = toLeft ? m_leftError : m_rightError;
    std::string target = toLeft ? data.LeftPath : data.RightPath;
    const bool newTarget = target.empty();
    if (newTarget) {
        target = toLeft ? TargetPathFor(source, m_job.RFolder.FolerAllName, sourceFs,
                                        m_job.LFolder.FolerAllName, targetFs)
                        : TargetPathFor(source, m_job.LFolder.FolerAllName, sourceFs,
                                        m_job.RFolder.FolerAllName, targetFs);
        if (target.empty()) {
            ReportWriteFailure(item, source, networkTarget, kErrorPathNotFound);
            return;
        }
    }
    ReportStep(item, kStatusWriting);
    if (lockError != kErrorSuccess) {
        ReportWriteFailure(item, target, networkTarget, lockError);
        return;
    }
    if (keepPrevious && networkTarget && !m_saveTree) {
        ReportWriteFailure(item, target, networkTarget, m_saveError);
        return;
    }
    if (newTarget) {
        // A name the target cannot hold as that one name fails; nothing is written under
        // another name or in another folder.
        if (const ErrorCode err = CheckNewTargetNames(sourceFs, source, targetFs, toLeft);
            err != kErrorSuccess) {
            ReportWriteFailure(item, target, networkTarget, err);
            return;
        }
        // Folders made or seen in this run are not looked at again.
        const std::string folder(FolderOf(target, targetFs.Separator()));
        if (m_existingFolders.count(folder) == 0) {
            if (const ErrorCode err = ForceRelativeDirs(targetFs, target); err != kErrorSuccess) {
                ReportWriteFailure(item, target, networkTarget, err);
                return;
            }
            m_existingFolders.insert(folder);
        }
    }
    CleanUpFolderOnce(targetFs, target);

    FileSystem* saveFs = !keepPrevious ? nullptr : networkTarget ? m_saveTree.get() : &targetFs;
    auto staged = std::make_unique<StagedFile>(StagedFile{
        .item = item,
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
                .saveFs = saveFs,
                .sourceSize = toLeft ? data.RightSize : data.LeftSize,
                .targetSize = newTarget ? -1 : (toLeft ? data.LeftSize : data.RightSize),
                .newTarget = newTarget,
            },
        .file = nullptr,
        .newTarget = newTarget,
        .toLeft = toLeft,
        .networkTarget = networkTarget,
    });
    if (keepPrevious && staged->request.previousVersion.empty()) {
        ReportWriteFailure(item, target, networkTarget, kErrorPathNotFound);
        return;
    }
    if (keepPrevious) {
        CleanUpFolderOnce(*saveFs, staged->request.previousVersion);
    }
    // The content is written when the group is complete, by as many threads as help.
    m_stagedBytes += toLeft ? data.RightSize : data.LeftSize;
    m_staged.push_back(std::move(staged));
}

void SyncRun::PrepareStaged() {
    // Every staged file was announced before a cancel could stop the walk, and a file whose
    // writing was announced is finished.
    // On the run's own thread alone the bytes of a large file are told as they are
    // written: the sink hears one thread, and a group split between threads is one of many
    // small files.
    const auto prepareRange = [this](size_t begin, size_t end, bool tellBytes) {
        for (size_t i = begin; i < end; ++i) {
            StagedFile& staged = *m_staged[i];
            staged.prepared = PrepareCopy(staged.request, /*flush=*/false, staged.file,
                                          tellBytes ? BytesOf(staged) : BytesWritten{});
        }
    };
    // Between local folders the work is the kernel's: a second thread nearly halves it. Each
    // thread takes a run of neighbouring files, so each stays in folders of its own. Shares
    // serialise every call anyway.
    const bool local = std::all_of(m_staged.begin(), m_staged.end(), [](const auto& staged) {
        return staged->request.sourceFs.IsLocal() && staged->request.targetFs.IsLocal();
    });
    if (!local || m_staged.size() < kParallelFromFiles) {
        prepareRange(0, m_staged.size(), true);
        return;
    }
    const size_t middle = m_staged.size() / 2;
    std::thread helper(prepareRange, middle, m_staged.size(), false);
    prepareRange(0, middle, false);
    helper.join();
}

void SyncRun::CommitStaged() {
    if (m_staged.empty()) return;
    PrepareStaged();
    // One flush per file system for the whole group, before any file takes its name.
    struct Written {
        FileSystem* fileSystem;
        std::vector<std::string> paths;
        int64_t bytes = 0;
    };
    std::vector<Written> written;
    for (const auto& staged : m_staged) {
        if (!staged->file) continue;
        FileSystem* fileSystem = &staged->request.targetFs;
        auto group = std::find_if(written.begin(), written.end(), [&](const Written& entry) {
            return entry.fileSystem == fileSystem;
        });
        if (group == written.end()) {
            written.push_back({fileSystem, {}});
            group = std::prev(written.end());
        }
        group->paths.push_back(staged->file->Path());
        group->bytes += std::max<int64_t>(staged->request.sourceSize, 0);
    }
    std::vector<std::pair<FileSystem*, ErrorCode>> flushed;
    for (const Written& group : written) {
        flushed.push_back(
            {group.fileSystem, group.fileSystem->FlushToDisk(group.paths, group.bytes)});
    }

    std::vector<StagedFile*> outOfSpace;
    for (const auto& staged : m_staged) {
        if (staged->prepared.error == kErrorDiskFull) {
            // Retried once the rest of the group has taken its place and freed the space
            // of the contents it replaced.
            outOfSpace.push_back(staged.get());
            continue;
        }
        if (staged->prepared.error != kErrorSuccess) {
            ReportPrepareFailure(*staged);
            continue;
        }
        const auto flushResult =
            std::find_if(flushed.begin(), flushed.end(), [&](const auto& entry) {
                return entry.first == &staged->request.targetFs;
            })->second;
        const FileCopyOutcome outcome = flushResult != kErrorSuccess
                                            ? FileCopyOutcome{flushResult, false}
                                            : CommitCopy(staged->request, *staged->file);
        staged->file.reset();  // a file that did not take its target's name is removed
        FinishStaged(*staged, outcome);
    }
    // One by one now, each put in place before the next is written: a run needs no more
    // free space than its largest file.
    for (StagedFile* staged : outOfSpace) {
        staged->prepared =
            PrepareCopy(staged->request, /*flush=*/true, staged->file, BytesOf(*staged));
        if (staged->prepared.error != kErrorSuccess) {
            ReportPrepareFailure(*staged);
            continue;
        }
        const FileCopyOutcome outcome = CommitCopy(staged->request, *staged->file);
        staged->file.reset();
        FinishStaged(*staged, outcome);
    }
    m_staged.clear();
    m_stagedBytes = 0;
}

BytesWritten SyncRun::BytesOf(const StagedFile& staged) {
    return [this, item = staged.item.Index](int64_t bytes) { m_sink.EngineFileBytes(item, bytes); };
}

void SyncRun::ReportPrepareFailure(const StagedFile& staged) {
    const FileCopyOutcome& failed = staged.prepared;
    failed.sourceFailed ? ReportReadFailure(staged.item, staged.request.source, failed.error)
                        : ReportWriteFailure(staged.item, staged.request.target,
                                             staged.networkTarget, failed.error);
}

void SyncRun::FinishStaged(StagedFile& staged, const FileCopyOutcome& outcome) {
    const SyncItem& item = staged.item;
    if (outcome.error != kErrorSuccess) {
        ReportWriteFailure(item, staged.request.target, staged.networkTarget, outcome.error);
        return;
    }
    ++m_copied;
    ++m_handled;
    FileReport report = ReportAbout(item, kStatusCopied, item.Name);
    // Both paths as they are now: a new target's path is the one the run made.
    report.leftPath = staged.toLeft ? staged.request.target : item.LeftPath;
    report.rightPath = staged.toLeft ? item.RightPath : staged.request.target;
    m_sink.EngineStatus(report);
}

void SyncRun::CleanUpFolderOnce(FileSystem& fileSystem, const std::string& path) {
    std::string folder(FolderOf(path, fileSystem.Separator()));
    if (folder.empty()) return;
    // Keyed by file system too: the same text may name a folder on either side.
    const auto [at, added] = m_cleanedFolders.emplace(&fileSystem, std::move(folder));
    if (!added) return;
    // Leftovers that cannot be removed do no harm: scans never list them.
    (void)fileSystem.CleanUpFolder(at->second);
}

}  // namespace twinfold
