#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/JobSession.h"
#include "engine/SyncProgress.h"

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
class RowMenu;
class SessionHost;
class PowerOffWarning;
class PictureButton;
class PictureTextButton;
class ResultsTreeView;
class LogView;
struct FolderSource;
struct JobRunState;
struct Job;

// The working page of one job: its two folders, the results tree, the legend, the results
// filter, Analyze / Sync / Cancel with their progress, clock and busy animation, and the log.
// It shows a job's session (engine/JobSession), which owns the run, the rows and the
// automatic runs; the page hands the user's clicks to it and shows what it tells.
class JobPage final : public QWidget, private JobSessionEvents {
    Q_OBJECT

  public:
    // Picks a folder for one side: the local chooser for kind 1, the network chooser for
    // kind 2. It edits the source in place and returns true when the user confirmed. The
    // default opens the program's two folder choosers.
    using FolderChooser = std::function<bool(QWidget* parent, FolderSource& source, int kind)>;

    // A page over a session the caller keeps (the main window's, one per job).
    explicit JobPage(SessionHost& host, QWidget* parent = nullptr);
    // A page with a session of its own.
    JobPage(Job& job, JobRunState& run, std::string dataFolder, QWidget* parent = nullptr);
    ~JobPage() override;

    [[nodiscard]] JobSession& Session() const;

    // The session's triggers and controls, for the window and the tests.
    void BindJob(Job& job, JobRunState& run);
    void BindJob();
    void ApplyStartTriggers();
    void Disarm();
    void SetPowerOff(std::unique_ptr<PowerOff> powerOff);
    void SetPowerOffCountdown(int seconds);
    [[nodiscard]] PowerOffWarning* PowerOffCountdown() const;
    void StopRun(const QString& why);
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void SetNetworkProbe(NetworkProbe probe);
    void ClockTick();
    void PeriodTick();

    // The window's keys on this page: each does what a click on its button does, and only
    // while that button is enabled.
    void PressAnalyze();
    void PressSync();
    void PressCancel();

    [[nodiscard]] bool Busy() const;
    [[nodiscard]] bool Synchronising() const;
    [[nodiscard]] bool PeriodTimerActive() const;
    [[nodiscard]] int PeriodTickCount() const;
    [[nodiscard]] bool SyncAfterAnalysis() const;
    [[nodiscard]] bool SyncAfterPeriodic() const;
    [[nodiscard]] ResultsModel& Model() const { return *m_model; }
    [[nodiscard]] const FileNode* ResultTree() const;
    // What the rows say the next run will do, as the summary line shows it.
    [[nodiscard]] const RowTotals& Totals() const;

    // The controls, by the names the page is described with.
    QLineEdit* Edit_LeftPath = nullptr;
    QLineEdit* Edit_RightPath = nullptr;
    PictureButton* bt_LeftBrowse = nullptr;
    PictureButton* bt_RightBrowse = nullptr;
    PictureButton* img_Direction = nullptr;
    ResultsTreeView* vst_Results = nullptr;
    QGroupBox* gb_Filter = nullptr;
    QRadioButton* rb_All = nullptr;
    QRadioButton* rb_Changes = nullptr;
    QRadioButton* rb_Conflicts = nullptr;
    QRadioButton* rb_Errors = nullptr;
    QGroupBox* gb_Actions = nullptr;
    PictureTextButton* BitBtn_cancel = nullptr;
    PictureTextButton* BitBtn_Sync = nullptr;
    PictureTextButton* BitBtn_Analyze = nullptr;
    QLabel* lb_Summary = nullptr;
    QLabel* lb_Status = nullptr;
    QLabel* lb_Elapsed = nullptr;
    // During a sync: files and bytes done of the total, the rate, the time left; the file
    // being copied in its tooltip and on the line below.
    QLabel* lb_Progress = nullptr;
    QProgressBar* Gauge = nullptr;
    QLabel* img_Loding = nullptr;
    LogView* RichEdit_Log = nullptr;
    QMenu* pm_Row = nullptr;
    // The menu's entries in order (separators left out).
    std::vector<QAction*> RowMenuActions;

  signals:
    // After the session has ended a run, follow-ups included.
    void AnalysisEnded();
    void SyncEnded();
    // The user changed the job on this page (a folder chosen with Browse).
    void JobEdited();
    // How far the run under way is, 0 to 100, for the window's title and the task bar; -1
    // once no run is under way.
    void RunProgress(int percent);

  private:
    // Builds the controls (the page's layout, in its own file).
    void BuildControls();
    void Attach();
    void ShowJob();
    void ShowState();
    void ShowProgress();
    void ShowRows();
    void ShowTotals();

    void SyncButtonClick();
    void BrowseClick(bool left);
    void FilterClick(int32_t filter);

    // JobSessionEvents
    void JobBound() override { ShowJob(); }
    void StateChanged() override { ShowState(); }
    void StatusChanged() override;
    void ProgressChanged() override { ShowProgress(); }
    void ElapsedChanged() override;
    void LogLine(const std::string& line, bool error) override;
    void RowsAboutToBeReplaced() override;
    void RowsReplaced() override { ShowRows(); }
    void RowsChanged(const std::vector<SyncRow*>& rows) override;
    void TotalsChanged() override { ShowTotals(); }
    void ReportsHandled() override;
    void AnalysisFinished() override;
    // Asks whether a side that held files at the last run and is empty now is as it should
    // be; Yes analyses again and compares it as it is.
    void AskAboutEmptySide();
    void SyncFinished() override;
    void SyncStarted(size_t items) override;
    void FileReported(const FileReport& report, const SyncRow* row) override;
    void FileBytes(size_t item, int64_t bytes) override;
    void ShowSyncProgress();
    // The folders and files the analysis found so far on each side.
    void ShowScanProgress();
    [[nodiscard]] bool Watched() const override;

    std::unique_ptr<SessionHost> m_ownHost;  // a page with a session of its own
    QPointer<SessionHost> m_host;
    ResultsModel* m_model = nullptr;  // owned by this widget
    RowMenu* m_rowMenu = nullptr;     // owned by this widget
    FolderChooser m_chooseFolder;
    QTimer* m_keepWidths = nullptr;  // owned by this widget
    // A scan sends no reports; its counters are read on this beat while an analysis runs.
    QTimer* m_scanBeat = nullptr;  // owned by this widget
    SyncProgress m_syncProgress;
    QElapsedTimer m_syncClock;
    int m_percentShown = -1;
};

}  // namespace twinfold
