#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/FolderSource.h"

namespace twinfold {

// What a job does with a file changed on both sides since the last run (`WhenBothChanged`).
enum BothChangedRule : int32_t {
    kBothChangedAsk = 0,        // no direction: the user decides
    kBothChangedKeepNewer = 1,  // the newer is copied; the other goes into __Save__
    kBothChangedKeepBoth = 2,   // both sides end with both versions
};

// One job. Flags are 0 or 1 and every reader tests for exactly 1; -1 marks an unset time
// or size limit and an empty number box.
struct Job {
    enum ListStateValue : int32_t { kFromFile = 0, kDeleted = 1, kAdded = 2 };

    std::string SyncName;
    std::string SyncID;
    FolderSource LFolder;
    FolderSource RFolder;
    int32_t SyncDirection = 0;
    int32_t ForcedOrVerified = 0;
    int32_t IsDeleteFile = 0;
    int32_t SaveOldFile = 0;
    int32_t UseTempFile = 0;
    int32_t CheckNoChange = 0;
    int32_t EstimateDiskSpace = 0;
    std::vector<std::string> IncludeFilterr;
    std::vector<std::string> ExcludeFilterr;
    int32_t ExcludeEmtpyFolder = 0;
    int32_t ExcludeHiddenFile = 0;
    int32_t ExcludeSystemFile = 0;
    int32_t IncludeFileTimeMin = -1;
    int32_t IncludeFileTimeMax = -1;
    int32_t ExcludeFileTimeMin = -1;
    int32_t ExcludeFileTimeMax = -1;
    int64_t IncludeFileSizeMin = -1;
    int64_t IncludeFileSizeMax = -1;
    int64_t ExcludeFileSizeMin = -1;
    int64_t ExcludeFileSizeMax = -1;
    int32_t StartAnalyze = 0;
    int32_t StartSync = 0;
    int32_t ConnectAnalyze = 0;
    int32_t ConnectSync = 0;
    int32_t LogoffAnalyze = 0;
    int32_t LogoffSync = 0;
    int32_t PeriodAnalyze = 0;
    int32_t PeriodSync = 0;
    int32_t Hours = 0;
    int32_t minutes = 0;
    int32_t TSsync = 0;
    int32_t TSanalyze = 0;
    std::string TaskScheduler;
    int32_t Conflicts = 0;
    // What a run does with a file changed on both sides since the last run (BothChangedRule).
    // A field of its own: older readers ignore it, and `Conflicts` keeps what it meant.
    int32_t WhenBothChanged = 0;
    int32_t EnsureFolderTags = 0;
    int32_t ListState = kFromFile;  // run-time only, never stored
};

// What a job is doing, kept beside its record so that the record stays a plain value an
// editor can copy: Cancel sets StopRequested and the workers poll it; Busy is set while one
// of the job's workers runs.
struct JobRunState {
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> Busy{false};
};

// The program-wide ordered list of jobs. A job's index is its identity for the whole run:
// entries are only appended, deletion only marks them, and the list is emptied only whole.
class JobList {
  public:
    [[nodiscard]] int Count() const { return static_cast<int>(m_entries.size()); }

    // Appends a job confirmed in the job editor; its ListState becomes 2.
    void AddSyncTask(std::unique_ptr<Job> job);
    // Appends a job read from a task-list file; its ListState stays as it is.
    void AppendLoaded(std::unique_ptr<Job> job);
    // Marks the job at the index deleted; an index outside the list changes nothing.
    void MarkSyncTaskDeleted(int index);
    // The job at the index, deleted ones included; nullptr outside the list.
    [[nodiscard]] const Job* SyncTaskAt(int index) const;
    [[nodiscard]] Job* SyncTaskAt(int index);
    // The run state of the job at the index; nullptr outside the list.
    [[nodiscard]] JobRunState* RunStateAt(int index) const;
    // The key the entry was appended with (the job's SyncID at that time).
    [[nodiscard]] const std::string& KeyAt(int index) const;
    // True when a job (deleted ones included) carries the name, both trimmed, exact case.
    [[nodiscard]] bool SyncNameExists(std::string_view name) const;
    void Clear() { m_entries.clear(); }

  private:
    struct Entry {
        std::string key;
        std::unique_ptr<Job> job;
        std::unique_ptr<JobRunState> run;
    };
    std::vector<Entry> m_entries;
};

// The program's list, made once at start-up before the task-list file is read.
void CreateSyncTaskList();
[[nodiscard]] JobList& SyncTaskList();

}  // namespace twinfold
