#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/EngineSink.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "platform/LocalCopy.h"

namespace twinfold {

class EngineSink;
class FileSystem;
class NewFile;
class RunLock;
struct FileReport;

// How copying one file ended.
struct FileCopyOutcome {
    ErrorCode error;            // kErrorSuccess, or the code of the failure
    bool sourceFailed = false;  // the source could not be opened or read
};

// One file to copy over another (or to a new name).
struct FileCopyRequest {
    FileSystem& sourceFs;
    std::string source;
    FileSystem& targetFs;
    std::string target;
    int32_t dosTime = 0;     // given to the target
    int32_t attributes = 0;  // given to the target
    // Where the target's current content is kept first; empty for none. Its time and
    // attributes are those the target had.
    std::string previousVersion;
    int32_t previousTime = -1;
    int32_t previousAttributes = -1;
    // The file system of the previous version (the process-wide local one when null).
    FileSystem* saveFs = nullptr;
    // What the analysis saw. With a size of 0 or more, the source must still have dosTime
    // and that size, and the target previousTime and targetSize; a new target must still be
    // absent. A file that changed fails and its target stays as it is.
    int64_t sourceSize = -1;
    int64_t targetSize = -1;
    bool newTarget = false;
};

// Writes the content of the source to the target so that nothing is ever lost: the content
// goes to a temporary file beside the target, is flushed, gets its time and attributes, and
// only then takes the target's name in one step. With a previous-version path, the target's
// current content is kept there before it is replaced (a stale file there is dropped when
// there is no target). A failure at any step leaves the target as it was.
[[nodiscard]] FileCopyOutcome CopyFileOver(const FileCopyRequest& request);

// The two halves of CopyFileOver, for callers that flush many new files at once: the new
// content written beside the target with its time and attributes (flushed to the disk, or
// left for the file system's FlushToDisk), and then the previous version kept and the new
// file put in the target's place. `onBytes`, when set, hears how far into the file the new
// content has been written, on the calling thread.
[[nodiscard]] FileCopyOutcome PrepareCopy(const FileCopyRequest& request, bool flush,
                                          std::unique_ptr<NewFile>& file,
                                          const BytesWritten& onBytes = {});
[[nodiscard]] FileCopyOutcome CommitCopy(const FileCopyRequest& request, NewFile& file);

// Creates the folders of a path below a root (the file name at its end is not created).
[[nodiscard]] ErrorCode ForceRelativeDirs(FileSystem& fileSystem, const std::string& targetPath);

// The synchronisation run of a job: copies every file row below the job row in its direction,
// in display order, and reports each step. Fields the view reads while it handles a report
// are stable during the call.
//
// New contents are written in groups: a group's files are written beside their targets
// (between local folders by two threads), the file systems are flushed to the disk once, and
// only then does each file take its target's name. A killed run or a power cut therefore
// never leaves a target mixed or empty, and many small files cost one flush instead of one
// each. A file that finds the disk full is written again, alone, once the rest of its group
// has taken its place, so a run needs no more free space than its largest file.
class SyncRun {
  public:
    using EndHandler = std::function<void()>;

    // items: the files to copy as the rows showed them when the run was asked for
    // (PlanSync), in display order; the run never touches the rows themselves. dataFolder:
    // where the previous versions of network files are kept (its "__Save__"). stop: the job's
    // StopRequested (the run's own flag when null).
    SyncRun(std::vector<SyncItem> items, std::string dataFolder, Job job, EngineSink& sink,
            std::atomic<bool>* stop = nullptr);
    // Stops the run and waits for it.
    ~SyncRun();
    SyncRun(const SyncRun&) = delete;
    SyncRun& operator=(const SyncRun&) = delete;

    // The run on the calling thread.
    void Run();
    // The run on a thread of its own; the end handler runs there after the last report.
    void Start(EndHandler onEnd);
    void Wait();

    // The totals, once the run has ended.
    [[nodiscard]] int FailedFiles() const { return m_failed; }
    [[nodiscard]] int CopiedFiles() const { return m_copied; }
    [[nodiscard]] int64_t HandledFiles() const { return m_handled; }

    // How long a run waits between two tries of the lock of a tree another run writes.
    static constexpr int kLockRetryMilliseconds = 100;

  private:
    struct StagedFile;

    [[nodiscard]] bool Stopped() const;
    // Opens both folder trees (and the data folder's for network previous versions) and
    // locks them; false when the run is to end without copying (cancelled while waiting).
    bool OpenTrees();
    void CloseTrees();
    // Checks a file and makes what it needs; its content is written with its group.
    void StageFile(const SyncItem& item);
    // Writes the staged files' contents, flushes them and puts each in its target's place.
    void CommitStaged();
    void PrepareStaged();
    // Tells the sink how far the copy of a staged file has come.
    [[nodiscard]] BytesWritten BytesOf(const StagedFile& staged);
    void ReportPrepareFailure(const StagedFile& staged);
    void FinishStaged(StagedFile& staged, const FileCopyOutcome& outcome);
    [[nodiscard]] FileReport ReportAbout(const SyncItem& item, int kind, std::string text) const;
    void ReportStep(const SyncItem& item, int kind);
    void ReportReadFailure(const SyncItem& item, const std::string& source, ErrorCode code);
    void ReportWriteFailure(const SyncItem& item, const std::string& target, bool networkTarget,
                            ErrorCode code);
    // Fails a file whose side could not be opened.
    void FailUnreachable(const SyncItem& item, bool toLeft, ErrorCode code);
    // The names of a new target's path below its root, as the source has them, each checked
    // for the target's file system.
    ErrorCode CheckNewTargetNames(FileSystem& sourceFs, const std::string& source,
                                  FileSystem& targetFs, bool toLeft);
    void CleanUpFolderOnce(FileSystem& fileSystem, const std::string& path);
    // A marked item's action (keep both, save the other copy, carry a rename over).
    void ActOnMarked(const SyncItem& item);

    const std::vector<SyncItem> m_items;
    const std::string m_dataFolder;
    const Job m_job;
    EngineSink& m_sink;
    std::atomic<bool> m_ownStop{false};
    std::atomic<bool>* m_stop;
    std::thread m_thread;

    int m_failed = 0;
    int m_copied = 0;
    int64_t m_handled = 0;
    std::shared_ptr<FileSystem> m_leftTree;
    std::shared_ptr<FileSystem> m_rightTree;
    std::shared_ptr<FileSystem> m_saveTree;  // the data folder's, for network targets
    ErrorCode m_leftError;
    ErrorCode m_rightError;
    ErrorCode m_saveError;
    std::unique_ptr<RunLock> m_lock;
    std::set<std::pair<const FileSystem*, std::string>> m_cleanedFolders;
    std::set<std::string> m_existingFolders;
    std::vector<std::unique_ptr<StagedFile>> m_staged;
    int64_t m_stagedBytes = 0;
};

}  // namespace twinfold
