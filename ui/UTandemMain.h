#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/SyncRows.h"
#include "engine/UFileAnalyze.h"
#include "ui/EngineReportQueue.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QRadioButton;
class QTimer;

namespace twinfold {

class PowerOff;
class ResultsModel;
class TPowerOffCountdown;
class ResultsPictures;
class TImageEx;
class TImageExButton;
class TResultsTree;
class TViewLog;
struct TFolderSource;
struct TJobRunState;
struct TSyncTask;

// The working page of one job: its two folders, the results tree, the legend, the results
// filter, Analyze / Sync / Cancel with their progress, clock and busy animation, the log, and
// the job's automatic runs. The workers report through a queue that the UI thread drains in
// batches; the page never waits for a worker except when it is destroyed, which stops the
// worker first.
class TTandemMain final : public QWidget, private EngineReportHandler {
    Q_OBJECT

  public:
    // Picks a folder for one side: the local chooser for kind 1, the network chooser for
    // kind 2. It edits the source in place and returns true when the user confirmed. The
    // default opens the program's two folder choosers.
    using FolderChooser = std::function<bool(QWidget* parent, TFolderSource& source, int kind)>;

    TTandemMain(TSyncTask& job, TJobRunState& run, std::string dataFolder,
                QWidget* parent = nullptr);
    ~TTandemMain() override;

    // Binds the view to a job (again after an edit): shows its folders, applies its start
    // settings and arms its period trigger.
    void BindJob(TSyncTask& job, TJobRunState& run);
    void BindJob();
    // The job at an index of the program's job list.
    void BindJob(int index);
    // The start settings once more, as a new start of the program would apply them, without
    // a second run of the job: a running analysis is followed by the owed synchronisation, a
    // running synchronisation is left to finish.
    void ApplyStartTriggers();
    // For a job that was deleted: no automatic run is started any more.
    void Disarm();

    // The system's power-off; the default asks logind.
    void SetPowerOff(std::unique_ptr<PowerOff> powerOff);
    // How long the warning before a power-off counts down, in seconds.
    void SetPowerOffCountdown(int seconds) { m_countdownSeconds = seconds; }
    // The warning while it counts down, else null.
    [[nodiscard]] TPowerOffCountdown* PowerOffCountdown() const;

    // Stops a running analysis or synchronisation for a reason the log gives (the window was
    // closed, the session ended) and logs, here and on the standard error, where it stopped.
    // Nothing follows the stopped run.
    void StopRun(const QString& why);
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // How the analysis checks that a network folder can be reached.
    void SetNetworkProbe(NetworkProbe probe) { m_probe = std::move(probe); }

    // The timers' ticks: the elapsed clock (each second while a run goes) and the period
    // trigger (each minute while the job asks for periodic analyses).
    void ClockTick();
    void PeriodTick();

    [[nodiscard]] bool Busy() const { return m_busy; }
    [[nodiscard]] bool Synchronising() const { return m_sync != nullptr; }
    [[nodiscard]] bool PeriodTimerActive() const;
    [[nodiscard]] int PeriodTickCount() const { return m_periodTicks; }
    [[nodiscard]] bool SyncAfterAnalysis() const { return m_syncAfterAnalysis; }
    [[nodiscard]] bool SyncAfterPeriodic() const { return m_syncAfterPeriodic; }
    [[nodiscard]] ResultsModel& Model() const { return *m_model; }
    [[nodiscard]] const TFileAttri* ResultTree() const { return m_resultTree.get(); }
    // What the rows say the next run will do, as the summary line shows it.
    [[nodiscard]] const RowTotals& Totals() const { return m_totals; }

    // The controls, by the names the page is described with.
    QLineEdit* Edit_LeftPath = nullptr;
    QLineEdit* Edit_RightPath = nullptr;
    TImageEx* bt_LeftBrowse = nullptr;
    TImageEx* bt_RightBrowse = nullptr;
    TImageEx* img_Direction = nullptr;
    TResultsTree* vst_Results = nullptr;
    QGroupBox* gb_Filter = nullptr;
    QRadioButton* rb_All = nullptr;
    QRadioButton* rb_Changes = nullptr;
    QRadioButton* rb_Conflicts = nullptr;
    QRadioButton* rb_Errors = nullptr;
    QGroupBox* gb_Actions = nullptr;
    TImageExButton* BitBtn_cancel = nullptr;
    TImageExButton* BitBtn_Sync = nullptr;
    TImageExButton* BitBtn_Analyze = nullptr;
    QLabel* lb_Summary = nullptr;
    QLabel* lb_Status = nullptr;
    QLabel* lb_Elapsed = nullptr;
    QProgressBar* Gauge = nullptr;
    QLabel* img_Loding = nullptr;
    TViewLog* RichEdit_Log = nullptr;
    QMenu* pm_Row = nullptr;
    // The menu's entries in order (separators left out).
    std::vector<QAction*> RowMenuActions;

  signals:
    // After the end handler of a worker has run, follow-ups included.
    void AnalysisEnded();
    void SyncEnded();
    // The user changed the job on this page (a folder chosen with Browse).
    void JobEdited();

  private:
    enum MenuEntry {
        kOpenLeftFile,
        kOpenRightFile,
        kOpenLeftFolder,
        kOpenRightFolder,
        kDeleteLeftFile,
        kDeleteRightFile,
        kRestoreLeft,
        kRestoreRight,
        kOpenPreviousLeft,
        kOpenPreviousRight,
    };
    struct AnalysisOutcome;

    void BuildControls();
    void BuildMenu();
    void ShowJob();
    // An analysis now for StartAnalyze, a synchronisation owed after it for StartSync.
    void ApplyStartSettings();

    // The buttons and the runs they start; a request while busy (or for a deleted job) is
    // dropped.
    void BitBtn_AnalyzeClick();
    void BitBtn_SyncClick();
    void BitBtn_cancelClick();
    void BrowseClick(bool left);
    void FilterClick(int32_t filter);
    void Rebuild(int32_t filter);
    // The counters of the folder rows, the filter captions and the summary line, from the
    // rows as they stand.
    void RefreshRowTotals();
    // Sync pressed: the rows to copy are shown, and a run with nothing to copy is not started.
    void SyncButtonClick();
    void ReturnToIdle();
    void StartClock();
    void StopClock();
    [[nodiscard]] bool Deleted() const;

    void AnalysisEnd(const std::shared_ptr<AnalysisOutcome>& outcome);
    void AnalysisCancelled();
    void SyncEnd(int failed, int copied);
    // Drops the result tree, the rows and every caption counting them; shows shownRow instead.
    void ForgetResults(std::unique_ptr<SyncRow> shownRow);
    // Drops the rows and the result tree when the job's folders, filters or one-way rule are
    // no longer those they were built from; true when it did.
    bool DropStaleResults();
    // Whether the user may change rows now (not while a starting run takes its plan).
    [[nodiscard]] bool RowsLent() const { return m_rowsLent; }
    // Warns with a countdown, then asks the system to switch off unless the user stopped it.
    void ShutDownComputer(const QString& outcome = {});
    // The name of a job of the program (this one first) that is analysing or synchronising
    // now, or empty.
    [[nodiscard]] std::string RunningJobName() const;
    // Stops a running worker and waits for it; its queued reports are dropped.
    void StopWorkers();

    void ShowRowMenu(SyncRow* row, const QPoint& globalPos);
    void RowMenuCommand(MenuEntry entry);
    void DeleteRowFileCommand(bool left);
    void RestoreRowFileCommand(bool left);
    void MarkFailedRow(const FileReport& report);
    void Log(const QString& line, bool error = false);
    void Log(const std::string& line, bool error = false);

    // EngineReportHandler
    void BeginReports() override;
    void EndReports() override;
    void OnProgress(int64_t total, int64_t position) override;
    void OnNoConnect(int side, ErrorCode code) override;
    void OnStatus(const FileReport& report) override;
    void OnWriteError(const FileReport& report) override;
    void OnFolderNotListed(const std::string& path, ErrorCode code) override;

    TSyncTask* m_job;
    TJobRunState* m_run;
    const std::string m_dataFolder;
    std::unique_ptr<ResultsPictures> m_pictures;
    ResultsModel* m_model = nullptr;  // owned by this widget
    std::unique_ptr<PowerOff> m_powerOff;
    int m_countdownSeconds;
    QPointer<TPowerOffCountdown> m_countdown;
    FolderChooser m_chooseFolder;
    NetworkProbe m_probe = ProbeNetworkFolder;

    // The queue outlives the workers that report into it.
    std::unique_ptr<EngineReportQueue> m_queue;
    std::unique_ptr<TFileAnalyze> m_analyze;
    class SyncWorker;
    std::unique_ptr<SyncWorker> m_sync;
    // The rows of the running synchronisation, by item; they reach the view from the worker
    // before its first report. Until then the worker reads the rows and no row may change.
    std::vector<SyncRow*> m_planRows;
    bool m_rowsLent = false;

    std::unique_ptr<TFileAttri> m_resultTree;
    // What the user and the runs changed in the rows of this result, kept across rebuilds.
    RowEdits m_edits;
    RowTotals m_totals;
    // The job as the shown rows were analysed, while there are rows.
    std::optional<TSyncTask> m_analysedJob;
    // Whether the rows shown were built to their end (not stopped by a cancel).
    bool m_rowsComplete = true;
    bool m_busy = false;
    bool m_syncAfterAnalysis = false;
    bool m_syncAfterPeriodic = false;
    bool m_shutDownAfterSync = false;
    bool m_noConnect = false;
    int64_t m_elapsed = 0;
    int64_t m_periodMinutes = 0;
    int m_periodTicks = 0;
    QTimer* m_clock = nullptr;   // owned by this widget
    QTimer* m_period = nullptr;  // owned by this widget

    // Gathered while a batch of reports is handled and shown once at its end.
    std::vector<SyncRow*> m_copiedRows;
    QString m_pendingStatus;
    int64_t m_pendingPosition = -1;

    SyncRow* m_menuRow = nullptr;
    std::string m_previousLeft;
    std::string m_previousRight;
};

}  // namespace twinfold
