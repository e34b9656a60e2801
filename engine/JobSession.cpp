/*
 * Runs one job's analysis and synchronisation on worker threads and keeps what its receivers see
 * (state, status, progress, rows, totals) on the owner's thread. StartAnalysis has a worker
 * compare the folders and build the rows; AnalysisEnd takes these over and may go straight on to
 * Sync. Sync lends the rows to a SyncWorker for planning, its reports then update those rows, and
 * SyncEnd stores the memory of the run for the next analysis. Workers hand back their results by
 * posting handlers through m_channel. The rows point into the result tree and the memory thread
 * reads that tree too, so replacing or dropping it goes through ReplaceRows, which waits for that
 * thread first.
 */
#include "engine/JobSession.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "engine/EngineTexts.h"
#include "engine/FileSystemFor.h"
#include "engine/MemoryMarks.h"
#include "engine/ReportInbox.h"
#include "engine/ResultTree.h"
#include "engine/RunMemory.h"
#include "engine/RunOutcome.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "jobs/JobPeriod.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// Counts the file rows a build adds and takes their pictures from the owner's list.
class CountingObserver final : public RowBuildObserver {
  public:
    // The picture list may be null; file rows then get the plain file picture.
    explicit CountingObserver(RowBuildObserver* pictures) : m_pictures(pictures) {}
    int32_t FileTypePicture(std::string_view name) override {
        return m_pictures ? m_pictures->FileTypePicture(name) : kPicFile;
    }
    void FileRowAdded() override { ++files; }
    int64_t files = 0;

  private:
    RowBuildObserver* m_pictures;
};

// Today's date as the log of a copied file shows it, "yyyymmdd".
std::string Today() {
    // Gives an empty string when the local time cannot be had or formatted.
    const time_t now = time(nullptr);
    tm local{};
    char text[16] = {};
    if (localtime_r(&now, &local) == nullptr ||
        strftime(text, sizeof text, "%Y%m%d", &local) == 0) {
        return {};
    }
    return text;
}

// What the memory of the last run found, for the log; empty when it found nothing.
std::string MarksLine(const MarkCounts& marks) {
    std::string line;
    // A count of zero adds nothing, so 2 deleted and 1 renamed give "Since the last run: 2 deleted
    // on one side, 1 renamed."
    auto add = [&line](int64_t count, const char* what) {
        if (count == 0) return;
        line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(marks.deleted, "deleted on one side");
    add(marks.bothChanged, "changed on both sides");
    add(marks.sameTimeDifferentSize, "of one time with different sizes");
    add(marks.renamed, "renamed");
    add(marks.renameConflicts, "renamed on both sides");
    return line.empty() ? line : "Since the last run: " + line + ".";
}

// The left count is widened first, so that the sum is formed in 64 bits.
int64_t ChangesOf(const FileNode& root) {
    return static_cast<int64_t>(root.LeftChanges) + root.RightChanges;
}

}  // namespace

// The synchronisation on a thread of its own. It first takes the plan from the rows (the
// session changes none while it waits for the plan), hands the plan's rows to the session
// through the channel, so that they arrive before any report, and then runs. Its threads (the
// run's writers inherit it) yield to the owner's thread, which keeps answering however fast
// files are copied.
class JobSession::SyncWorker {
  public:
    using PlanHandler = std::function<void(std::vector<SyncRow*>)>;
    using EndHandler = std::function<void(int failed, int copied)>;

    // The row tree, the channel and the stop flag are used by reference and must outlive the
    // thread. The data folder and the job are owned copies, so a later edit of the job record does
    // not reach a running synchronisation.
    SyncWorker(SyncRow& jobRow, std::string dataFolder, Job job, ReportChannel& channel,
               std::atomic<bool>* stop, PlanHandler onPlan, EndHandler onEnd)
        : m_stop(stop) {
        m_thread = std::thread([&jobRow, dataFolder = std::move(dataFolder), job = std::move(job),
                                &channel, stop, onPlan = std::move(onPlan),
                                onEnd = std::move(onEnd)]() mutable {
            // On Linux this sets the nice value of the calling thread alone. It must come before
            // SyncRun starts its writers, which inherit it. The result is not looked at: a failure
            // just leaves the normal priority.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
            SyncPlan plan = PlanSync(jobRow);
            // Shared, so that the posted handler stays copyable and can still move the list out
            // when it is called. That makes it a handler to be called once.
            auto rows = std::make_shared<std::vector<SyncRow*>>(std::move(plan.rows));
            channel.PostEnd([onPlan, rows] { onPlan(std::move(*rows)); });
            SyncRun run(std::move(plan.items), std::move(dataFolder), std::move(job), channel,
                        stop);
            run.Run();
            const int failed = run.FailedFiles();
            const int copied = run.CopiedFiles();
            // The last thing the thread does, so the Wait() in SyncEnd has little left to wait
            // for.
            channel.PostEnd([onEnd, failed, copied] { onEnd(failed, copied); });
        });
    }
    // Stops the run and waits for it.
    ~SyncWorker() {
        // After Wait() the thread is no longer joinable and the stop flag stays as it was.
        // Otherwise the flag must be raised before the join, or the join would last until the
        // whole run is done.
        if (m_thread.joinable()) {
            m_stop->store(true);
            m_thread.join();
        }
    }
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // Waits for a worker that has ended.
    void Wait() {
        // Unlike the destructor this leaves the stop flag alone, so SyncEnd can still read from it
        // whether the user cancelled.
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    static constexpr int kWorkerNice = 3;
    std::atomic<bool>* m_stop;
    std::thread m_thread;
};

// What an analysis left for the owner's thread: the result and the rows built from it.
struct JobSession::AnalysisOutcome {
    Job job;  // as it was analysed
    AnalysisResult result;
    // These point into result.tree. Being declared after it, they are destroyed before it when an
    // outcome is dropped unused.
    std::unique_ptr<SyncRow> rows;
    // File rows counted while building; AnalysisEnd shows them as the progress position.
    int64_t fileRows = 0;
    bool rowsComplete = true;
};

// The job and its run state are held by pointer, not copied: both must stay alive until another
// pair is bound or the session ends.
JobSession::JobSession(Job& job, JobRunState& run, SessionSetup setup)
    : m_job(&job), m_run(&run), m_setup(std::move(setup)), m_status("Click Analyze to start") {
    auto& handler = static_cast<EngineReportHandler&>(*this);
    m_channel =
        m_setup.makeChannel ? m_setup.makeChannel(handler) : std::make_unique<ReportInbox>(handler);
    // A fresh job row in the empty tree.
    m_jobRow = MakeJobRow(*m_job);
}

JobSession::~JobSession() {
    // Workers go first, then the memory thread, because both use members of this session. The
    // memory thread is joined directly rather than through WaitForMemory, so nothing is logged to
    // receivers at this point.
    StopWorkers();
    if (m_memoryStore.joinable()) m_memoryStore.join();
    if (m_timers) {
        m_timers->RunClock(false);
        m_timers->RunPeriod(false);
    }
}

ReportInbox* JobSession::Inbox() const {
    // The cast holds only because the constructor builds a ReportInbox exactly when the setup
    // brings no makeChannel. A session with a channel of its own gets null.
    return m_setup.makeChannel ? nullptr : static_cast<ReportInbox*>(m_channel.get());
}

void JobSession::SetTimers(SessionTimers* timers) {
    // Timers may be attached late: they are brought in line with the clock and period states the
    // session already has.
    m_timers = timers;
    if (m_timers) {
        m_timers->RunClock(m_clockRunning);
        m_timers->RunPeriod(m_periodRunning);
    }
}

bool JobSession::Deleted() const { return m_job->ListState == Job::kDeleted; }

// What the receivers hear ---------------------------------------------------------------

void JobSession::SetState(SessionState state) {
    m_state = state;
    if (m_events) m_events->StateChanged();
}

void JobSession::SetStatus(std::string status) {
    m_status = std::move(status);
    if (m_events) m_events->StatusChanged();
}

void JobSession::SetProgress(int64_t maximum, int64_t position) {
    m_progressMaximum = maximum;
    // The position is capped, so a position of 12 with a maximum of 10 is kept as 10.
    m_progressPosition = std::min(position, maximum);
    if (m_events) m_events->ProgressChanged();
}

void JobSession::Log(const std::string& line, bool error) {
    if (m_events) m_events->LogLine(line, error);
}

void JobSession::Note(const std::string& line, bool error) { Log(line, error); }

void JobSession::StartClock() {
    m_elapsed = 0;
    m_clockRunning = true;
    if (m_timers) m_timers->RunClock(true);
    if (m_events) m_events->ElapsedChanged();
}

void JobSession::StopClock() {
    m_clockRunning = false;
    if (m_timers) m_timers->RunClock(false);
}

void JobSession::ClockTick() {
    ++m_elapsed;
    if (m_events) m_events->ElapsedChanged();
}

void JobSession::ReplaceRows(std::unique_ptr<SyncRow> rows, std::unique_ptr<FileNode> tree,
                             bool keepTree) {
    // Receivers must drop their row pointers during this call. The old rows and tree are held in
    // locals until the function returns, so they still exist while RowsReplaced is handled. With
    // keepTree the `tree` argument is ignored.
    if (m_events) m_events->RowsAboutToBeReplaced();
    // The old rows point into the old tree: both go together, after the receivers let go.
    std::unique_ptr<SyncRow> oldRows = std::exchange(m_jobRow, std::move(rows));
    std::unique_ptr<FileNode> oldTree;
    if (!keepTree) {
        // The memory being stored reads the old tree.
        (void)WaitForMemory();
        // The noted targets belong to the result being dropped. A mere change of filter keeps the
        // tree and therefore keeps them.
        m_written.clear();
        oldTree = std::exchange(m_resultTree, std::move(tree));
    }
    if (m_events) m_events->RowsReplaced();
}

// The triggers ----------------------------------------------------------------------------

void JobSession::Bind() { Bind(*m_job, *m_run); }

void JobSession::Bind(Job& job, JobRunState& run) {
    // A worker of another job's record must not outlive the binding it reports to.
    if (Busy() && (&job != m_job || &run != m_run)) {
        // Must run while m_run still names the old record, since StopWorkers raises and clears the
        // flags through it. Binding the same job and run again leaves a running worker alone.
        StopWorkers();
        ReturnToIdle();
    }
    // Cleared before ApplyStartSettings, which may set it anew for the job now bound.
    m_syncAfterAnalysis = false;
    m_job = &job;
    m_run = &run;
    if (m_events) m_events->JobBound();
    // A busy session keeps its rows, as the worker may be using them; SyncEnd makes up for the
    // check once the run is over.
    if (!Busy()) DropStaleResults();
    ApplyStartSettings();
    m_syncAfterPeriodic = false;
    if (m_job->PeriodAnalyze != 1 || Deleted()) {
        m_periodRunning = false;
        if (m_timers) m_timers->RunPeriod(false);
        return;
    }
    // A period timer that already runs is not started again; just its count begins anew below.
    if (!m_periodRunning) {
        m_periodRunning = true;
        if (m_timers) m_timers->RunPeriod(true);
    }
    m_periodMinutes = PeriodMinutes(*m_job);
    m_periodTicks = 0;
}

void JobSession::ApplyStartSettings() {
    // With StartSync alone nothing starts here: the flag waits until an analysis completes, and
    // AnalysisEnd then uses it up.
    if (m_job->StartAnalyze == 1) Analyze();
    if (m_job->StartSync == 1) m_syncAfterAnalysis = true;
}

void JobSession::ApplyStartTriggers() {
    if (Deleted()) return;
    if (!Busy()) {
        ApplyStartSettings();
        return;
    }
    // An analysis already under way serves as the start analysis, so only the synchronisation
    // after it has to be noted. During a synchronisation nothing is added.
    if (m_state == SessionState::kAnalysing && m_job->StartAnalyze == 1 && m_job->StartSync == 1)
        m_syncAfterAnalysis = true;
}

void JobSession::Disarm() {
    // Ends what is still owed or scheduled, but does not stop a worker that is running.
    m_periodRunning = false;
    if (m_timers) m_timers->RunPeriod(false);
    m_syncAfterAnalysis = false;
    m_syncAfterPeriodic = false;
}

void JobSession::PeriodTick() {
    if (!m_periodRunning) return;
    if (Deleted()) {
        Disarm();
        return;
    }
    ++m_periodTicks;
    // A negative period never fires and 0 counts as 1. With 5, ticks one to four return here and
    // the fifth analyses and starts the count over. If the session is busy at the fifth, the count
    // runs on to 6, 7 and so on until a tick finds it idle.
    if (m_periodMinutes < 0 || m_periodTicks < std::max<int64_t>(m_periodMinutes, 1)) return;
    // A busy session only counts; the analysis follows at the first idle tick.
    if (Busy()) return;
    m_periodTicks = 0;
    Analyze();
    if (m_job->PeriodSync == 1) m_syncAfterPeriodic = true;
}

// The analysis ----------------------------------------------------------------------------

void JobSession::ReturnToIdle() {
    StopClock();
    m_cancelAsked = false;
    SetState(SessionState::kIdle);
}

void JobSession::Analyze() { StartAnalysis(m_allowEmptySide); }

// The permission holds for this one analysis; m_allowEmptySide is not changed.
void JobSession::AnalyzeAllowingEmptySide() { StartAnalysis(true); }

std::string JobSession::MemoryFile() const {
    // An empty name means that no memory is kept: StoreMemory and ForgetMemory then do nothing.
    return m_setup.dataFolder.empty() ? std::string() : MemoryFileOf(m_setup.dataFolder, *m_job);
}

int JobSession::ForgetMemory() {
    const std::string file = MemoryFile();
    return file.empty() ? 0 : ForgetRunMemory(file);
}

void JobSession::StartAnalysis(bool allowEmptySide) {
    if (Busy() || Deleted()) return;
    StartClock();
    // A refused pair never reaches a worker. The ending is recorded and logged, and ReturnToIdle
    // stops the clock started above. Rows of an earlier result stay as they are.
    const int check = CheckFolderPair(*m_job);
    if (check != kPairValid) {
        m_lastAnalysis = AnalysisEnding{};
        m_lastAnalysis.kind = AnalysisEnding::kRefused;
        m_lastAnalysis.pairCheck = check;
        Log(FolderPairText(check), true);
        if (m_setup.tellOutcomes) {
            RunOutcome refused;
            refused.job = m_job->SyncName;
            refused.refusal = FolderPairText(check);
            TellOutcomeInBackground(std::move(refused), !Watched());
        }
        ReturnToIdle();
        if (m_events) m_events->ReportsHandled();
        return;
    }
    Log("Loading Files......");
    m_status = "Extracting file information:";
    // The flag may still be raised from an earlier cancel or stop, which would end the new
    // analysis at once.
    m_run->StopRequested = false;
    m_run->Busy = true;
    m_cancelAsked = false;
    SetState(SessionState::kAnalysing);
    if (m_events) m_events->StatusChanged();
    // The rows are built on the worker too, after its last report, so that a large result
    // never holds up the owner's thread; they reach the session through the channel with the
    // end.
    const Job job = *m_job;
    std::atomic<bool>* stop = &m_run->StopRequested;
    m_scanned.Reset();
    RowBuildObserver* pictures = m_setup.pictures;
    ReportChannel* channel = m_channel.get();
    // The handler below runs on the worker. It works on its captured copy of the job and on the
    // stop flag, and leaves the session's members to AnalysisEnd.
    m_analyze = std::make_unique<Analyzer>(
        job, *m_channel,
        [this, job, stop, pictures, channel](AnalysisResult result) {
            // The outcome holds unique pointers and cannot be copied; sharing it keeps the posted
            // handler copyable.
            auto outcome = std::make_shared<AnalysisOutcome>();
            outcome->job = job;
            outcome->result = std::move(result);
            if (outcome->result.tree) {
                CountingObserver observer(pictures);
                outcome->rows =
                    RebuildRows(job, *outcome->result.tree, kFilterChanges, &observer, stop);
                outcome->fileRows = observer.files;
                // Read right after the build, since RebuildRows watches the same flag and may have
                // left off early.
                outcome->rowsComplete = !stop->load();
            }
            // A cancel that came while the rows were built leaves them partial as well.
            if (stop->load()) outcome->result.cancelled = true;
            channel->PostEnd([this, outcome] { AnalysisEnd(outcome); });
        },
        m_probe, stop, MemoryUse{MemoryFile(), allowEmptySide}, &m_scanned);
}

void JobSession::AnalysisEnd(const std::shared_ptr<AnalysisOutcome>& outcome) {
    // The worker has posted its end; waiting for its thread to return is short, and a
    // joined worker is destroyed without raising the stop flag.
    m_analyze->Wait();
    // The endings are told apart in a fixed order: an empty side, an unreachable side, a cancel,
    // then a complete result. A cancelled analysis that also failed to connect is thus reported as
    // unreachable.
    m_analyze.reset();
    m_run->Busy = false;
    m_lastAnalysis = AnalysisEnding{};
    m_lastAnalysis.notListed = outcome->result.notListed;
    m_lastAnalysis.memoryNote = outcome->result.memoryNote;
    if (!outcome->result.memoryNote.empty()) Log(outcome->result.memoryNote);
    if (outcome->result.vanished.side != 0 && !outcome->result.tree) {
        // Nothing is offered: the side is more likely missing than emptied on purpose.
        m_lastAnalysis.kind = AnalysisEnding::kEmptySide;
        m_lastAnalysis.vanished = outcome->result.vanished;
        m_lastAnalysis.vanishedText = VanishedSideText(outcome->result.vanished);
        // Rows of an earlier result would show the side as it was.
        ForgetResults(MakeJobRow(*m_job));
        Log(m_lastAnalysis.vanishedText, true);
        if (m_setup.tellOutcomes) {
            RunOutcome refused;
            refused.job = m_job->SyncName;
            refused.refusal = m_lastAnalysis.vanishedText;
            TellOutcomeInBackground(std::move(refused), !Watched());
        }
        ReturnToIdle();
        if (m_events) m_events->AnalysisFinished();
        return;
    }
    // Earlier rows stay in view here, but the state goes back to idle, so SyncClicked drops a
    // request to copy them.
    if (outcome->result.noConnect != 0 || !outcome->result.tree) {
        m_lastAnalysis.kind = AnalysisEnding::kUnreachable;
        m_lastAnalysis.noConnect = outcome->result.noConnect;
        m_lastAnalysis.noConnectCode = outcome->result.noConnectCode;
        ReturnToIdle();
        if (m_events) m_events->AnalysisFinished();
        return;
    }
    if (outcome->result.cancelled) {
        m_lastAnalysis.kind = AnalysisEnding::kCancelled;
        AnalysisCancelled();
        if (m_events) m_events->AnalysisFinished();
        return;
    }
    // The job as it was analysed, not as it is now: DropStaleResults compares it with the live
    // record, and the memory is stored under its roots.
    m_analysedJob = std::move(outcome->job);
    // Kept for StoreMemory, which merges the held memory with the tree and writes the device
    // numbers along with it.
    m_heldMemory = std::move(outcome->result.held);
    m_leftDevice = outcome->result.leftDevice;
    m_rightDevice = outcome->result.rightDevice;
    if (const std::string line = MarksLine(outcome->result.marks); !line.empty()) Log(line);
    m_edits.Clear();
    m_rowsComplete = outcome->rowsComplete;
    m_filter = kFilterChanges;
    m_status = "Loading Files......";
    // The tree moves into m_resultTree here; the outcome's own pointer is empty from now on.
    ReplaceRows(std::move(outcome->rows), std::move(outcome->result.tree), false);
    SetProgress(ChangesOf(*m_resultTree), outcome->fileRows);
    RefreshTotals();

    Log("Files loading done , used time : " + ElapsedText(m_elapsed));
    Log("Changed files in the left folders : " + std::to_string(m_resultTree->LeftChanges));
    Log("Changed files in the right folders : " + std::to_string(m_resultTree->RightChanges));
    StopClock();
    m_cancelAsked = false;
    m_status = " Analyzing Done!";
    // Set before the check for stale results, which takes just this state back to idle.
    SetState(SessionState::kAnalysed);
    if (m_events) m_events->StatusChanged();

    // The folders changed while they were compared: the rows stand for none of them.
    if (DropStaleResults()) {
        m_lastAnalysis.kind = AnalysisEnding::kStale;
        if (m_events) m_events->AnalysisFinished();
        return;
    }
    m_lastAnalysis.kind = AnalysisEnding::kDone;

    // Follow-ups: one owed synchronisation, then the switch-off. A switch-off owed by the
    // analysis waits for that synchronisation so that it never cuts it short.
    bool synchronising = false;
    if (m_syncAfterAnalysis || m_syncAfterPeriodic) {
        // Both flags are cleared before Sync, so a start setting and a period that fall together
        // lead to one synchronisation, not two.
        m_syncAfterAnalysis = false;
        m_syncAfterPeriodic = false;
        Sync();
        // Sync may decline, for instance because the rows went stale. Asking afterwards keeps the
        // switch-off from waiting for a SyncEnd that would not come.
        synchronising = Busy();
    }
    if (m_job->LogoffAnalyze == 1) {
        if (synchronising) {
            m_shutDownAfterSync = true;
        } else {
            AskPowerOff({});
        }
    }
    if (m_events) m_events->AnalysisFinished();
}

void JobSession::AnalysisCancelled() {
    // The comparison stopped part way: what it found is not the difference of the two
    // folders, so neither the rows nor Sync nor any follow-up may act on it.
    std::unique_ptr<SyncRow> jobRow = MakeJobRow(*m_job);
    if (jobRow) jobRow->data.Name += " (partial)";
    ForgetResults(std::move(jobRow));
    m_syncAfterAnalysis = false;
    m_syncAfterPeriodic = false;
    m_status = "Analyzing canceled";
    Log("Analyzing canceled , used time : " + ElapsedText(m_elapsed));
    Log("The results are partial; click Analyze to compare the folders again.");
    if (m_job->LogoffAnalyze == 1) {
        Log("The computer is not switched off: the analysis was canceled.");
    }
    ReturnToIdle();
    if (m_events) m_events->StatusChanged();
}

void JobSession::ForgetResults(std::unique_ptr<SyncRow> shownRow) {
    // Without an analysed job, StoreMemory, NoteWritten and DropStaleResults return early, so
    // nothing dropped here can be stored or compared later.
    m_analysedJob.reset();
    m_edits.Clear();
    m_totals = RowTotals{};
    m_filter = kFilterChanges;
    // The rows point into the result tree: they go first.
    ReplaceRows(std::move(shownRow), nullptr, false);
    SetProgress(m_progressMaximum, 0);
    if (m_events) m_events->TotalsChanged();
}

bool JobSession::DropStaleResults() {
    // False also when there is no analysed result. Callers take true as the sign that the rows are
    // gone and that they must stop.
    if (!m_analysedJob || RowsStillHold(*m_analysedJob, *m_job)) return false;
    ForgetResults(MakeJobRow(*m_job));
    if (m_state == SessionState::kAnalysed) SetState(SessionState::kIdle);
    SetStatus("Click Analyze to start");
    Log("The job's folders or filters have changed; click Analyze to compare them again.");
    return true;
}

bool JobSession::JobChanged() { return DropStaleResults(); }

void JobSession::Rebuild(int32_t filter) {
    // A running synchronisation works on these rows.
    if (Busy() || !m_resultTree) return;
    // The choices made in the present rows are saved first: RebuildRows puts them into the new
    // rows, and the old ones vanish in ReplaceRows.
    if (m_jobRow) m_edits.Keep(*m_jobRow);
    CountingObserver observer(m_setup.pictures);
    std::unique_ptr<SyncRow> rows =
        RebuildRows(*m_job, *m_resultTree, filter, &observer, &m_run->StopRequested, &m_edits);
    m_rowsComplete = !m_run->StopRequested.load();
    m_filter = filter;
    // The new rows were built on the present tree, so it has to stay.
    ReplaceRows(std::move(rows), nullptr, true);
    SetProgress(ChangesOf(*m_resultTree), observer.files);
    RefreshTotals();
    SetStatus("File loading done:");
}

void JobSession::RefreshTotals() {
    if (!m_resultTree || !m_jobRow) return;
    // Rows left incomplete by a stop are made known to the count through the last argument.
    m_totals = TotalRows(*m_resultTree, m_edits, m_jobRow.get(), !m_rowsComplete);
    const std::vector<SyncRow*> changed = ApplyFolderTotals(*m_jobRow, m_totals);
    if (m_events) {
        m_events->RowsChanged(changed);
        m_events->TotalsChanged();
    }
}

// The synchronisation ---------------------------------------------------------------------

SyncRequest JobSession::SyncClicked() {
    if (m_state != SessionState::kAnalysed || Deleted() || !m_resultTree || !m_jobRow)
        return SyncRequest::kDropped;
    // Choices in the rows may have changed since the last count, so the totals are taken afresh
    // before deciding that there is nothing to do.
    RefreshTotals();
    if (m_totals.toRight + m_totals.toLeft + m_totals.toSave == 0) {
        SetStatus("Nothing to copy");
        return SyncRequest::kNothingToCopy;
    }
    Sync();
    // Sync can still refuse, so the answer comes from the state it left behind.
    return Synchronising() ? SyncRequest::kStarted : SyncRequest::kDropped;
}

void JobSession::Sync() {
    if (Busy() || Deleted() || !m_jobRow) return;
    // Never a copy into folders the rows were not made from.
    if (DropStaleResults()) return;
    StartClock();
    m_progressMaximum =
        static_cast<int64_t>(m_jobRow->data.LeftChanges) + m_jobRow->data.RightChanges;
    m_progressPosition = 0;
    m_run->StopRequested = false;
    m_run->Busy = true;
    m_cancelAsked = false;
    // The worker reads the rows while it plans. They count as lent until the plan handler below
    // has run.
    m_rowsLent = true;
    // Otherwise StopRun could name a file of the previous run when this one is stopped before its
    // first file.
    m_channel->ForgetLastFile();
    SetState(SessionState::kSynchronising);
    if (m_events) m_events->ProgressChanged();
    m_sync = std::make_unique<SyncWorker>(
        *m_jobRow, m_setup.dataFolder, *m_job, *m_channel, &m_run->StopRequested,
        [this](std::vector<SyncRow*> rows) {
            // The `item` of a file report is an index into this list. Until it arrives, the list
            // is empty and reports find no row.
            m_planRows = std::move(rows);
            m_rowsLent = false;
            if (m_events) m_events->SyncStarted(m_planRows.size());
        },
        [this](int failed, int copied) { SyncEnd(failed, copied); });
}

void JobSession::SyncEnd(int failed, int copied) {
    // Joined without raising the stop flag, so the flag read below tells a cancel from a normal
    // end.
    m_sync->Wait();
    m_sync.reset();
    m_planRows.clear();
    m_rowsLent = false;
    m_run->Busy = false;
    m_failed = failed;
    m_copied = copied;
    const bool cancelled = m_run->StopRequested.load();
    StopClock();
    m_cancelAsked = false;
    m_progressPosition = m_progressMaximum;
    m_status = cancelled ? "Sync canceled" : "Sync Done!";
    SetState(SessionState::kIdle);
    if (m_events) {
        m_events->ProgressChanged();
        m_events->StatusChanged();
    }
    Log((cancelled ? "Sync canceled , used time : " : "Sync Done , used time : ") +
        ElapsedText(m_elapsed));
    Log(SyncTotalsLine(failed, copied));
    // Must come before DropStaleResults below, which would discard the tree and the analysed job
    // that the memory is made from.
    StoreMemory();
    // The journal keeps every run; the desktop hears of one that needs the user while nobody
    // looks at this job (a periodic run, say).
    // The rows say which conflicts the run left undecided: the analysis alone cannot.
    RefreshTotals();
    if (m_setup.tellOutcomes) {
        TellFinishedSync(m_job->SyncName, failed, copied, static_cast<int>(m_totals.undecided),
                         !Watched());
    }
    // Taken and cleared whatever the outcome, so that a cancelled run does not leave a switch-off
    // behind for a later one.
    const bool owed = std::exchange(m_shutDownAfterSync, false);
    // The job may have been changed and bound again during the run, when Bind skips this check.
    DropStaleResults();
    if (m_job->LogoffSync == 1 || owed) {
        if (cancelled) {
            Log("The computer is not switched off: the synchronisation was canceled.");
        } else {
            // An empty text stands for a run without failures; 2 failures give "2 file(s) could
            // not be copied."
            AskPowerOff(failed > 0 ? std::to_string(failed) + " file(s) could not be copied."
                                   : std::string());
        }
    }
    if (m_events) m_events->SyncFinished();
}

void JobSession::AskPowerOff(const std::string& outcome) {
    if (m_powerOff) m_powerOff->RequestPowerOff(outcome);
}

void JobSession::Cancel() {
    // Just asks: the worker notices the flag, and its end handler does the clearing up. With no
    // worker the flag stays raised until the next start lowers it.
    m_run->StopRequested = true;
    m_cancelAsked = true;
    // Set directly rather than through SetState, so that receivers hear of the change once, from
    // the call below.
    if (m_state == SessionState::kAnalysed) m_state = SessionState::kIdle;
    if (m_events) m_events->StateChanged();
}

void JobSession::StopWorkers() {
    if (!m_analyze && !m_sync) return;
    m_run->StopRequested = true;
    // Destroying the workers waits for their threads. The channel is emptied after that, when
    // nothing more can be posted by them: an end handler left in it would call Wait() on a worker
    // that is gone.
    m_analyze.reset();
    m_sync.reset();
    m_channel->Discard();
    m_planRows.clear();
    m_rowsLent = false;
    m_run->Busy = false;
    m_shutDownAfterSync = false;
}

std::string JobSession::StopRun(const std::string& why) {
    if (!m_analyze && !m_sync) return {};
    // Noted, like the plan in the next line, before StopWorkers clears them; the text below needs
    // both.
    const bool synchronising = m_sync != nullptr;
    const std::vector<SyncRow*> plan = m_planRows;
    // Joined: the worker reports nothing more, and its end handler never runs.
    StopWorkers();
    // What the files handled so far left is stored; the rest stands as it was analysed.
    if (synchronising) StoreMemory();
    ReturnToIdle();
    const std::string& job = m_job->SyncName;
    std::string line;
    if (!synchronising) {
        line = "Analyzing \"" + job + "\" was stopped (" + why +
               ") before the folders were compared completely.";
    } else if (const std::optional<FileReport> last = m_channel->LastFileReport(); !last) {
        line = "Synchronising \"" + job + "\" was stopped (" + why + ") before its first file.";
    } else {
        std::string path = last->text;
        if (last->item < plan.size()) {
            // The file is named by its source: the right path for a copy from right to left, else
            // the left one. Without a matching plan row the report's own text serves.
            const SyncRowData& row = plan[last->item]->data;
            path = last->direction == kDirectionRightToLeft ? row.RightPath : row.LeftPath;
        }
        // A file being read or written was under way ("at"); any other report means it was
        // finished with ("after"). A run stopped after its third file of ten ends in "files
        // handled: 3 of 10."
        const bool inStep = last->kind == kStatusReading || last->kind == kStatusWriting;
        line = "Synchronising \"" + job + "\" was stopped (" + why + ") " +
               (inStep ? "at " : "after ") + path +
               "; files handled: " + std::to_string(last->handled) +
               (plan.empty() ? std::string() : " of " + std::to_string(plan.size())) + ".";
    }
    SetStatus(synchronising ? "Sync canceled" : "Analyzing canceled");
    Log(line, true);
    if (m_events) m_events->ReportsHandled();
    return line;
}

// Reports ---------------------------------------------------------------------------------

void JobSession::BeginReports() {
    // Between here and EndReports, changed rows, the step status and the position are gathered, so
    // a batch of many reports costs the receivers few updates. A position of 0 is a real one, so
    // -1 stands for none.
    m_changedRows.clear();
    m_pendingStatus.reset();
    m_pendingPosition = -1;
}

void JobSession::EndReports() {
    if (m_events && !m_changedRows.empty()) m_events->RowsChanged(m_changedRows);
    m_changedRows.clear();
    if (m_pendingStatus) SetStatus(std::move(*m_pendingStatus));
    m_pendingStatus.reset();
    // Applied against the maximum in force now, which a report of the same batch may have changed.
    if (m_pendingPosition >= 0) SetProgress(m_progressMaximum, m_pendingPosition);
    m_pendingPosition = -1;
    if (m_events) m_events->ReportsHandled();
}

void JobSession::OnProgress(int64_t total, int64_t position) {
    if (m_events) m_events->Progress(total, position);
    // A total other than 0 opens a new scale: it takes effect at once, starts at 0 and discards a
    // position gathered on the old scale. A total of 0 means that just the position moved.
    if (total != 0) {
        SetProgress(total, 0);
        m_pendingPosition = -1;
        if (m_analyze) {
            m_pendingStatus = std::string("Start to analyze files ") + "\xEF\xBC\x9A";
            Log(AnalyzeTotalLine(total));
        }
        return;
    }
    m_pendingPosition = position;
}

void JobSession::OnFileBytes(size_t item, int64_t bytes) {
    if (m_events && m_sync) m_events->FileBytes(item, bytes);
}

void JobSession::OnNoConnect(int side, ErrorCode code) {
    const std::string why = NoConnectText(side) + " (" + UnreachableReason(code) + ")";
    Log(why);
    if (m_setup.tellOutcomes) {
        RunOutcome unreachable;
        unreachable.job = m_job->SyncName;
        unreachable.unreachable = why;
        TellOutcomeInBackground(std::move(unreachable), !Watched());
    }
}

void JobSession::OnFolderNotListed(const std::string& path, ErrorCode code) {
    Log(NotListedLine(path, code), true);
}

void JobSession::OnStatus(const FileReport& report) {
    if (m_events) {
        m_events->FileReported(report,
                               report.item < m_planRows.size() ? m_planRows[report.item] : nullptr);
    }
    switch (report.kind) {
        case kStatusReading:
        case kStatusWriting:
            // A later step in the same batch replaces this one; the last is what gets shown.
            m_pendingStatus = StepStatusLine(report);
            return;
        case kStatusCopied:
            Log(CopiedLogLine(report, Today()));
            NoteWritten(report);
            if (report.item < m_planRows.size()) {
                SyncRow* row = m_planRows[report.item];
                ApplyCopied(*row, report.leftPath, report.rightPath, report.direction);
                m_changedRows.push_back(row);
            }
            // Counts files handled, not files copied: failures move the bar on as well.
            m_pendingPosition = report.handled;
            return;
        case kStatusWaiting:
            Log(WaitingText(report));
            return;
        // Any kind not listed above is treated as a failure.
        default:
            Log(FailureLogLine(report), true);
            MarkFailedRow(report);
            m_pendingPosition = report.handled;
            return;
    }
}

void JobSession::OnWriteError(const FileReport& report) {
    if (m_events) {
        m_events->FileReported(report,
                               report.item < m_planRows.size() ? m_planRows[report.item] : nullptr);
    }
    Log(FailureLogLine(report), true);
    MarkFailedRow(report);
    m_pendingPosition = report.handled;
}

void JobSession::NoteWritten(const FileReport& report) {
    // Turns the written target into a path below the analysed root with '/' between names. With
    // the root "/data/a", the target "/data/a/x/y.txt" leaves "/x/y.txt" and then "x/y.txt". A
    // target that does not begin with the root, or is no longer than it, is not noted.
    if (!m_analysedJob) return;
    const bool toRight = report.direction == kDirectionLeftToRight;
    const std::string& target = toRight ? report.rightPath : report.leftPath;
    const std::string_view root = TrimBlanksAndControls(
        (toRight ? m_analysedJob->RFolder : m_analysedJob->LFolder).FolerAllName);
    if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0) return;
    std::string path = target.substr(root.size());
    const char separator = IsNetworkPath(target) ? kNetworkSeparator : '/';
    while (!path.empty() && path.front() == separator) path.erase(0, 1);
    if (separator != '/') std::replace(path.begin(), path.end(), separator, '/');
    m_written.push_back({std::move(path), toRight, target});
}

void JobSession::StoreMemory() {
    const std::string file = MemoryFile();
    if (file.empty() || !m_resultTree || !m_analysedJob) return;
    (void)WaitForMemory();
    // The tree stays until this thread is joined (ReplaceRows, the destructor); nothing
    // changes a result tree once its analysis has ended.
    const FileNode* tree = m_resultTree.get();
    // The thread works on copies, because the owner may go on to a new analysis or run while it
    // stores. The tree alone is shared.
    RunMemory held = m_heldMemory;
    std::vector<WrittenTarget> written = m_written;
    std::string leftRoot(TrimBlanksAndControls(m_analysedJob->LFolder.FolerAllName));
    std::string rightRoot(TrimBlanksAndControls(m_analysedJob->RFolder.FolerAllName));
    const uint64_t leftDevice = m_leftDevice;
    const uint64_t rightDevice = m_rightDevice;
    // Needs no lock: the previous thread is joined by now, the new one is the sole writer, and
    // WaitForMemory reads the text after joining it.
    m_memoryStoreError.clear();
    m_memoryStore = std::thread([this, file, tree, held = std::move(held),
                                 written = std::move(written), leftRoot = std::move(leftRoot),
                                 rightRoot = std::move(rightRoot), leftDevice, rightDevice] {
        // Each written file as it is now in its place: the memory must hold its new identity.
        std::vector<WrittenFile> seen;
        seen.reserve(written.size());
        for (const WrittenTarget& target : written) {
            const PathStatus now = FileSystemFor(target.target).StatusOf(target.target);
            SideRecord record;
            // A target that is not a file by now, or cannot be looked up, keeps an empty record.
            if (now.kind == PathKind::kFile) record = {now.size, now.timeNs, now.fileId};
            seen.push_back({target.path, target.toRight, record});
        }
        RunMemory memory = MemoryOfTree(*tree, leftRoot, rightRoot, &held, &seen);
        memory.leftDevice = leftDevice;
        memory.rightDevice = rightDevice;
        if (const int err = StoreRunMemory(file, memory); err != 0) {
            m_memoryStoreError = "The memory of this run could not be stored in " + file + " (" +
                                 std::strerror(err) +
                                 "); the next analysis compares by time alone.";
        }
        // The owner logs the outcome once the thread is done.
        m_channel->PostEnd([this] { (void)WaitForMemory(); });
    });
}

std::string JobSession::WaitForMemory() {
    // The call posted by the thread may come after another caller has already joined it; it then
    // finds nothing to do. Taking the text out logs an error once.
    if (!m_memoryStore.joinable()) return {};
    m_memoryStore.join();
    std::string line = std::exchange(m_memoryStoreError, {});
    if (!line.empty()) Log(line, true);
    return line;
}

void JobSession::MarkFailedRow(const FileReport& report) {
    // A report may carry no valid plan index, as when the plan has not arrived; it is then logged
    // but marks no row.
    if (report.item >= m_planRows.size()) return;
    SyncRow* row = m_planRows[report.item];
    MarkFailed(row->data, FailureLogLine(report));
    m_changedRows.push_back(row);
}

}  // namespace twinfold
