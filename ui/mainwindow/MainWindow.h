#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/mainwindow/TaskBarProgress.h"

class QMenu;
class QStackedWidget;
class QUrl;

namespace twinfold {

class SessionHost;
class PictureButton;
class StripArrow;
class WelcomePage;
class JobList;
class JobPage;

// The main window: borderless and drawn from pictures, with five menu buttons and three
// window buttons on its header, the job strip under it (one button per job, the current one
// blue) and a page per job holding that job's sync view. Page 0 ("Default") shows while no
// job is current. Entry i of the job list the window works on owns record i (its session,
// page i + 1 with its view, button i and caption i) for the whole run. Deleted jobs keep
// theirs, hidden, so the indices stay aligned.
//
// The task list is written after every change the window makes (add, edit, delete, import),
// so a killed program loses nothing; a write that fails is reported at once and the jobs stay
// in memory for the next one. Every job has its session (its run and its triggers) from the
// start; its view is made when its page first shows, or when the session starts to act.
class MainWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 892;
    static constexpr int kClientHeight = 759;
    static constexpr int kRestoredWidth = 1004;
    static constexpr int kRestoredHeight = 743;
    static constexpr int kHeaderHeight = 111;
    static constexpr int kJobBarHeight = 28;
    static constexpr int kJobButtonWidth = 126;
    static constexpr int kJobButtonHeight = 28;
    static constexpr int kAddJobWidth = 40;
    static constexpr int kStripEndWidth = 23;
    static constexpr int kLeftBorder = 10;
    static constexpr int kRightBorder = 19;
    static constexpr int kBottomBorder = 24;

    struct Setup {
        // Where the views keep what a run needs (the network "__Save__"); DataFolder() when
        // empty.
        std::string dataFolder;
        // The task-list file written at every change and at the close; TaskListFilePath()
        // when empty.
        std::string taskListPath;
        // The jobs the window works on; the program's list (SyncTaskList()) when null.
        JobList* jobs = nullptr;
        // Called for every job's session before its job is bound (tests give sessions their
        // own power-off).
        std::function<void(SessionHost&)> prepareJob;
        // Opens an address with the desktop's handler; QDesktopServices::openUrl when empty.
        std::function<bool(const QUrl&)> openUrl;
        // The help guide; HelpGuidePath() when empty.
        QString helpGuide;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(Setup setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    // A new start of the program was handed to this one: the window comes to the front and
    // every job's start settings apply again.
    void StartHandedOver();

    // Closes the window as Exit does, first closing any dialog that is open over it, so that
    // the jobs are saved when the session ends or the process is asked to stop.
    void CloseForShutdown();

    // Whether the task list has been written at the close.
    [[nodiscard]] bool JobsSaved() const { return m_saved; }

    // The controls, by the names the window is described with.
    PictureButton* imgHeader = nullptr;
    PictureButton* Image8 = nullptr;
    PictureButton* Image4 = nullptr;
    PictureButton* jobbutton = nullptr;
    PictureButton* actionbutton = nullptr;
    PictureButton* viewbutton = nullptr;
    PictureButton* toolsbutton = nullptr;
    PictureButton* HelpButton = nullptr;
    PictureButton* MinBtn = nullptr;
    PictureButton* BigBtn = nullptr;
    PictureButton* CloseBtn = nullptr;
    PictureButton* bt_addtask = nullptr;
    QWidget* Pl_jobs = nullptr;
    QStackedWidget* Notebook1 = nullptr;
    QMenu* JobMenu = nullptr;
    QMenu* ActionMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* ToolsMenu = nullptr;
    QMenu* HelpMenu = nullptr;

    // The window's state, in job order. An entry of SyncViews() is null while that job's view
    // has not been made; SyncView() makes it.
    [[nodiscard]] std::vector<JobPage*> SyncViews() const;
    JobPage* SyncView(int index);
    // The session of a job, whether or not its view was made.
    [[nodiscard]] SessionHost* JobSessionAt(int index) const;
    [[nodiscard]] std::vector<PictureButton*> JobButtons() const;
    [[nodiscard]] std::vector<PictureButton*> JobLabels() const;
    [[nodiscard]] PictureButton* CurrentJobButton() const { return m_current; }
    [[nodiscard]] int JobStripWidth() const { return m_stripWidth; }
    [[nodiscard]] int JobButtonCount() const { return m_buttonCount; }
    // The title of a notebook page: "Default" for page 0, the job's name for the others.
    [[nodiscard]] QString PageTitle(int page) const;
    // The width of the area the job strip shows in.
    [[nodiscard]] int StripAreaWidth() const;

  signals:
    // The window has written the task list (or failed to) at its close.
    void JobsWritten(bool ok);
    // The window has written the task list (or failed to) after a change of the jobs.
    void JobsKept(bool ok);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildFrame();
    void BuildMenus();
    PictureButton* MakeHoverControl(const QString& name, const QRect& place);
    void PlaceControls();
    void OpenMenu(PictureButton* button, QMenu* menu, const QString& picture);

    // The job strip and the pages.
    // Everything the window keeps for one job.
    struct JobRecord {
        std::unique_ptr<SessionHost> session;
        QWidget* page = nullptr;           // owned by the notebook
        JobPage* view = nullptr;           // owned by the page; null until it is made
        PictureButton* button = nullptr;   // owned by the strip
        PictureButton* caption = nullptr;  // owned by the strip
    };

    void BuildJobPages();
    void AddJobPage(int index);
    void AddJobButtons(const QStringList& names);
    void AddJobButton(const QString& name, bool selected, int left);
    [[nodiscard]] QString JobName(int index) const;
    [[nodiscard]] bool JobLive(int index) const;
    // The job of the list that analyses or synchronises now, or empty.
    [[nodiscard]] std::string RunningJobName() const;
    void ShowJobPage(int index);
    void SelectJob(PictureButton* button);
    void SetJobButtonLook(PictureButton* button, bool selected);
    void MoveStrip(int left);
    // A job's run is so far (0 to 100), or over (-1): the title and the task bar show it.
    void ShowRunProgress(int index, int percent);
    void KeepStripInView();
    // Brings the next (1) or the previous (-1) job out of sight into view.
    void ScrollStrip(int step);
    void TearDownJobPages();

    // The commands.
    void AddJob();
    void EditJob();
    void DeleteJob();
    void ImportJobs();
    void ExportJobs();
    void ShowOptions();
    void ShowAbout();
    void OpenHelpGuide();
    void OpenHomePage();
    void CheckNewVersion();
    void SwitchMaximised();

    // The keyboard (in its own file): shortcuts, the job strip by keys, the tab order.
    void BindKeys();
    void OrderFocus();
    JobPage* CurrentView();
    [[nodiscard]] std::vector<size_t> LiveJobPositions() const;
    void StepJob(int step);
    void SelectLiveJob(int ordinal);
    void SelectJobByKey(size_t position);
    void BringJobIntoView(const PictureButton* button);

    [[nodiscard]] int CurrentIndex() const;
    [[nodiscard]] bool AnyJobBusy() const;
    // Writes the jobs after a change; a failure is shown at once.
    void KeepJobs();
    // Before the window closes: running jobs are stopped, after the user agreed unless the
    // system is ending the program. False when the user keeps them running.
    bool StopRunsToClose();
    bool SaveJobs(bool askOnFailure);
    bool OpenAddress(const QUrl& address);

    Setup m_setup;
    JobList& m_jobs;
    std::vector<JobRecord> m_records;
    QPixmap m_normalLook;
    QPixmap m_selectedLook;
    PictureButton* m_current = nullptr;
    int m_stripWidth = 0;
    int m_buttonCount = 0;
    bool m_selectFirstButton = false;
    bool m_built = false;
    bool m_centred = false;
    bool m_saved = false;
    bool m_closingForShutdown = false;

    // Header and job bar pictures that follow the window's width.
    QWidget* m_stripArea = nullptr;
    PictureButton* m_stripBack = nullptr;
    PictureButton* m_stripEnd = nullptr;
    PictureButton* m_frameLeft = nullptr;
    PictureButton* m_frameRight = nullptr;
    PictureButton* m_frameBottom = nullptr;
    StripArrow* m_stripLeft = nullptr;   // owned by the strip area
    StripArrow* m_stripRight = nullptr;  // owned by the strip area
    WelcomePage* m_welcome = nullptr;    // owned by the notebook
    TaskBarProgress m_taskBar{QStringLiteral("twinfold.desktop")};
};

// The four lines every job button and caption shows as its hint.
[[nodiscard]] QString JobButtonHint();

}  // namespace twinfold
