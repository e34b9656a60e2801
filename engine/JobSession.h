#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Analyzer.h"
#include "engine/ReportChannel.h"
#include "engine/SyncRows.h"

namespace twinfold {

class FileNode;
struct JobRunState;
struct Job;

// Where a job's run stands. Analyze is open while idle or analysed, Sync only when analysed.
enum class SessionState {
    kIdle,           // nothing runs and no result waits for Sync
    kAnalysing,      // an analysis runs
    kAnalysed,       // an analysis ended with a result that Sync may copy
    kSynchronising,  // a synchronisation runs
};

// How the last analysis of a session ended.
struct AnalysisEnding {
    enum Kind {
        kNone,         // no analysis yet
        kRefused,      // the folder pair was refused (`pairCheck`)
        kUnreachable,  // a folder could not be reached (`noConnect`, `noConnectCode`)
        kCancelled,    // cancelled before the folders were compared completely
        kStale,        // the job's folders or filters changed while they were compared
        kEmptySide,    // a side held files at the last run and is empty now (`vanished`)
        kDone,         // a result, with its rows
    };
    Kind kind = kNone;
    int pairCheck = kPairValid;
    int noConnect = 0;
    ErrorCode noConnectCode;
    std::vector<NotListedFolder> notListed;
    VanishedSide vanished;
    std::string vanishedText;  // VanishedSideText of `vanished`
    std::string memoryNote;    // why the memory of the last run could not be used
};

// What a session tells whoever shows it (a job's page, the command line). Every call comes on
// the session's owner thread, after the session's own state has changed, so a receiver reads
// what it needs from the session.
class JobSessionEvents {
  public:
    virtual ~JobSessionEvents() = default;

    // The session was bound to its job (again): the job's folders and direction may differ.
    virtual void JobBound() {}
    // The state, the cancel, the status line, the progress or the clock changed.
    virtual void StateChanged() {}
    virtual void StatusChanged() {}
    virtual void ProgressChanged() {}
    virtual void ElapsedChanged() {}
    // A line of the run's log; an error line shows as one.
    virtual void LogLine(const std::string& /*line*/, bool /*error*/) {}
    // The rows are about to be replaced: nothing may keep pointers into them.
    virtual void RowsAboutToBeReplaced() {}
    // A new row tree (JobRow()), built with Filter().
    virtual void RowsReplaced() {}
    // Rows whose cells changed (copied, failed, new counters).
    virtual void RowsChanged(const std::vector<SyncRow*>& /*rows*/) {}
    // What the rows say the next run will do (Totals()) changed.
    virtual void TotalsChanged() {}
    // A batch of worker reports has been handled.
    virtual void ReportsHandled() {}
    // A worker's report as it came (before the session's state changed for it).
    virtual void Progress(int64_t /*total*/, int64_t /*position*/) {}
    // A synchronisation took its plan and starts copying `items` files.
    virtual void SyncStarted(size_t /*items*/) {}
    // A report of the synchronisation about one file (a step, its copy, its failure, a wait
    // for a tree another run writes); `row` is the row the file came from (null when not
    // known).
    virtual void FileReported(const FileReport& /*report*/, const SyncRow* /*row*/) {}
    // The synchronisation has written the first `bytes` bytes of a file still being copied.
    virtual void FileBytes(size_t /*item*/, int64_t /*bytes*/) {}
    // After the end of an analysis (follow-ups included) and of a synchronisation.
    virtual void AnalysisFinished() {}
    virtual void SyncFinished() {}
    // Whether a user looks at this job now; a run that needs the user is told on the desktop
    // only when nobody does.
    [[nodiscard]] virtual bool Watched() const { return false; }
};

// Ticks for the session's two clocks. The owner starts and stops them when asked and calls
// ClockTick each second and PeriodTick each minute while they run; tests call the ticks
// themselves instead.
class SessionTimers {
  public:
    virtual ~SessionTimers() = default;
    virtual void RunClock(bool run) = 0;
    virtual void RunPeriod(bool run) = 0;
};

// Switching the computer off when a job asks for it after a run. The receiver decides how
// (a warning first, the system's power-off); a session only asks.
class PowerOffRequest {
  public:
    virtual ~PowerOffRequest() = default;
    // `outcome` says what went wrong in the run that ended, empty when nothing did.
    virtual void RequestPowerOff(const std::string& outcome) = 0;
};

// What came of Sync pressed.
enum class SyncRequest {
    kStarted,        // a synchronisation runs
    kNothingToCopy,  // the rows copy nothing: no run was started
    kDropped,        // a run goes, the job is deleted, there are no rows, or they are stale
};

// How a session is made.
struct SessionSetup {
    // Where the runs keep what they need (the network "__Save__").
    std::string dataFolder;
    // Makes the channel that carries the workers' reports to the owner's thread; a
    // ReportInbox, which the owner drains itself (Inbox()), when empty.
    std::function<std::unique_ptr<ReportChannel>(EngineReportHandler&)> makeChannel;
    // The pictures of file types for the rows; asked on the analysis worker's thread. Every
    // file row gets the plain file picture when null.
    RowBuildObserver* pictures = nullptr;
    // Whether the end of a run is told to the journal and, when nobody watches, the desktop.
    bool tellOutcomes = true;
};

class ReportInbox;

// One job's run: the analysis and synchronisation workers, the result tree of the last
// analysis and the rows built from it, the state, cancel, the start and period triggers, the
// follow-ups after a run (a synchronisation owed after an analysis, switching the computer
// off) and the outcome told to the journal. Its owner calls it on one thread only (the UI
// thread, or the command line's own); the workers report through the channel, whose handler
// runs on that thread, and only that thread changes the rows. A request while a run goes (or
// for a deleted job) is dropped. Destroying the session stops its worker and waits for it.
class JobSession final : private EngineReportHandler {
  public:
    JobSession(Job& job, JobRunState& run, SessionSetup setup);
    ~JobSession() override;
    JobSession(const JobSession&) = delete;
    JobSession& operator=(const JobSession&) = delete;

    // Borrowed receivers; null for none.
    void SetEvents(JobSessionEvents* events) { m_events = events; }
    void SetTimers(SessionTimers* timers);
    void SetPowerOff(PowerOffRequest* powerOff) { m_powerOff = powerOff; }
    // How the analysis checks that a network folder can be reached.
    void SetNetworkProbe(NetworkProbe probe) { m_probe = std::move(probe); }
    // The channel's inbox when the setup made none of its own, else null.
    [[nodiscard]] ReportInbox* Inbox() const;

    // The start triggers: binds the session to a job (again after an edit), applies its start
    // settings and arms its period trigger. A worker of another job's record is stopped first.
    void Bind(Job& job, JobRunState& run);
    void Bind();
    // The start settings once more, as a new start of the program would apply them, without
    // a second run of the job: a running analysis is followed by the owed synchronisation, a
    // running synchronisation is left to finish.
    void ApplyStartTriggers();
    // For a job that was deleted: no automatic run is started any more.
    void Disarm();
    // The elapsed clock, each second while a run goes.
    void ClockTick();
    // The period trigger, each minute while the job asks for periodic analyses: a period of
    // N minutes falls due at the Nth tick.
    void PeriodTick();

    // Analyze: checks the folder pair and starts an analysis.
    void Analyze();
    // Analyze once more after the user confirmed that a side which is empty now (or on
    // another file system than at the last run) is as it should be.
    void AnalyzeAllowingEmptySide();
    // Every analysis of this session compares even a side that vanished (the command line's
    // --allow-empty-side).
    void SetAllowEmptySide(bool allow) { m_allowEmptySide = allow; }
    // Drops the memory of the job's pair of folders: its next analysis behaves as a first
    // one. 0, or the errno of the failure.
    int ForgetMemory();
    // The file of the memory of the job's pair (empty without a data folder).
    [[nodiscard]] std::string MemoryFile() const;
    // Waits until the memory of the last synchronisation is stored and logs a failure to
    // store it. The memory is written off the owner's thread; the command line waits for it
    // before it ends, a window hears of it through the channel. Returns the line logged.
    std::string WaitForMemory();
    // Sync pressed: the totals are brought up to date, and a run with nothing to copy is not
    // started.
    SyncRequest SyncClicked();
    // A synchronisation of the rows as they stand (also the follow-up of an analysis).
    void Sync();
    // Asks the running worker to stop at its next item; its end is handled as usual.
    void Cancel();
    // Stops a running worker for a reason the log gives (the window was closed, the session
    // ended), waits for it and logs where it stopped; nothing follows the stopped run.
    // Returns the line logged, empty when nothing ran.
    std::string StopRun(const std::string& why);
    // Builds the rows again with another filter (not while a run goes).
    void Rebuild(int32_t filter);
    // The folder counters, the filter captions' counts and the summary, from the rows as
    // they stand (after the user changed directions or a file of a row).
    void RefreshTotals();
    // The job was edited: rows built from other folders or filters are dropped. True when
    // they were.
    bool JobChanged();
    // A line for the run's log from the session's owner.
    void Note(const std::string& line, bool error = false);

    [[nodiscard]] SessionState State() const { return m_state; }
    [[nodiscard]] bool Busy() const {
        return m_state == SessionState::kAnalysing || m_state == SessionState::kSynchronising;
    }
    [[nodiscard]] bool Synchronising() const { return m_state == SessionState::kSynchronising; }
    // Whether the user may cancel: a run goes and no cancel was asked for yet.
    [[nodiscard]] bool CanCancel() const { return Busy() && !m_cancelAsked; }
    // Whether a starting synchronisation still reads the rows; nothing may change them then.
    [[nodiscard]] bool RowsLent() const { return m_rowsLent; }
    [[nodiscard]] bool Deleted() const;
    [[nodiscard]] bool PeriodTimerActive() const { return m_periodRunning; }
    [[nodiscard]] bool ClockRunning() const { return m_clockRunning; }
    [[nodiscard]] int PeriodTickCount() const { return m_periodTicks; }
    [[nodiscard]] bool SyncAfterAnalysis() const { return m_syncAfterAnalysis; }
    [[nodiscard]] bool SyncAfterPeriodic() const { return m_syncAfterPeriodic; }

    [[nodiscard]] Job& BoundJob() const { return *m_job; }
    [[nodiscard]] JobRunState& RunState() const { return *m_run; }
    [[nodiscard]] const std::string& DataFolder() const { return m_setup.dataFolder; }
    [[nodiscard]] SyncRow* JobRow() const { return m_jobRow.get(); }
    [[nodiscard]] const FileNode* ResultTree() const { return m_resultTree.get(); }
    [[nodiscard]] int32_t Filter() const { return m_filter; }
    // What the rows say the next run will do, as the summary line shows it.
    [[nodiscard]] const RowTotals& Totals() const { return m_totals; }
    [[nodiscard]] const std::string& Status() const { return m_status; }
    [[nodiscard]] int64_t ProgressMaximum() const { return m_progressMaximum; }
    [[nodiscard]] int64_t ProgressPosition() const { return m_progressPosition; }
    [[nodiscard]] int64_t ElapsedSeconds() const { return m_elapsed; }
    // Folders and files the last (or running) analysis found on each side so far; read
    // while the scan goes, no report is sent for them.
    [[nodiscard]] ScanFigures Scanned() const { return FiguresOf(m_scanned); }
    [[nodiscard]] const AnalysisEnding& LastAnalysis() const { return m_lastAnalysis; }
    // The totals of the last synchronisation.
    [[nodiscard]] int FailedFiles() const { return m_failed; }
    [[nodiscard]] int CopiedFiles() const { return m_copied; }

  private:
    struct AnalysisOutcome;
    class SyncWorker;

    void SetState(SessionState state);
    void SetStatus(std::string status);
    void SetProgress(int64_t maximum, int64_t position);
    void StartClock();
    void StopClock();
    void Log(const std::string& line, bool error = false);
    void ReplaceRows(std::unique_ptr<SyncRow> rows, std::unique_ptr<FileNode> tree, bool keepTree);
    void ApplyStartSettings();
    void ReturnToIdle();
    void AnalysisEnd(const std::shared_ptr<AnalysisOutcome>& outcome);
    void AnalysisCancelled();
    void SyncEnd(int failed, int copied);
    // Drops the result tree, the rows and every count of them; shows shownRow instead.
    void ForgetResults(std::unique_ptr<SyncRow> shownRow);
    // Drops the rows and the result tree when the job's folders, filters or one-way rule are
    // no longer those they were built from; true when it did.
    bool DropStaleResults();
    void AskPowerOff(const std::string& outcome);
    // Stops a running worker and waits for it; its queued reports are dropped.
    void StopWorkers();
    void MarkFailedRow(const FileReport& report);
    void StartAnalysis(bool allowEmptySide);
    void NoteWritten(const FileReport& report);
    void StoreMemory();
    [[nodiscard]] bool Watched() const { return m_events && m_events->Watched(); }

    // EngineReportHandler
    void BeginReports() override;
    void EndReports() override;
    void OnProgress(int64_t total, int64_t position) override;
    void OnNoConnect(int side, ErrorCode code) override;
    void OnStatus(const FileReport& report) override;
    void OnWriteError(const FileReport& report) override;
    void OnFolderNotListed(const std::string& path, ErrorCode code) override;
    void OnFileBytes(size_t item, int64_t bytes) override;

    Job* m_job;
    JobRunState* m_run;
    SessionSetup m_setup;
    NetworkProbe m_probe = ProbeNetworkFolder;
    JobSessionEvents* m_events = nullptr;
    SessionTimers* m_timers = nullptr;
    PowerOffRequest* m_powerOff = nullptr;

    // The channel outlives the workers that report into it.
    std::unique_ptr<ReportChannel> m_channel;
    // The analysis worker counts into it; declared first, it outlives the worker.
    SidesScanned m_scanned;
    std::unique_ptr<Analyzer> m_analyze;
    std::unique_ptr<SyncWorker> m_sync;
    // The rows of the running synchronisation, by item; they reach the session from the
    // worker before its first report. Until then the worker reads the rows and no row may
    // change.
    std::vector<SyncRow*> m_planRows;
    bool m_rowsLent = false;

    std::unique_ptr<FileNode> m_resultTree;
    std::unique_ptr<SyncRow> m_jobRow;
    int32_t m_filter = kFilterChanges;
    // What the user and the runs changed in the rows of this result, kept across rebuilds.
    RowEdits m_edits;
    RowTotals m_totals;
    // The job as the rows were analysed, while there are rows.
    std::optional<Job> m_analysedJob;
    // Whether the rows were built to their end (not stopped by a cancel).
    bool m_rowsComplete = true;
    AnalysisEnding m_lastAnalysis;

    // The memory of the pair: what the last analysis's memory said of its marked items, the
    // devices of the roots, and the files the synchronisations of this result wrote.
    struct WrittenTarget {
        std::string path;  // relative to the roots, '/' between names
        bool toRight;
        std::string target;
    };
    bool m_allowEmptySide = false;
    RunMemory m_heldMemory;
    uint64_t m_leftDevice = 0;
    uint64_t m_rightDevice = 0;
    std::vector<WrittenTarget> m_written;
    // Stores the memory after a synchronisation; it reads the result tree, which stays until
    // the thread is joined.
    std::thread m_memoryStore;
    std::string m_memoryStoreError;

    SessionState m_state = SessionState::kIdle;
    bool m_cancelAsked = false;
    bool m_syncAfterAnalysis = false;
    bool m_syncAfterPeriodic = false;
    bool m_shutDownAfterSync = false;
    bool m_clockRunning = false;
    bool m_periodRunning = false;
    int64_t m_elapsed = 0;
    int64_t m_periodMinutes = 0;
    int m_periodTicks = 0;
    int m_failed = 0;
    int m_copied = 0;

    std::string m_status;
    int64_t m_progressMaximum = 100;
    int64_t m_progressPosition = 0;

    // Gathered while a batch of reports is handled and told once at its end.
    std::vector<SyncRow*> m_changedRows;
    std::optional<std::string> m_pendingStatus;
    int64_t m_pendingPosition = -1;
};

}  // namespace twinfold
