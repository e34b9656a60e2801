/*
 * Shows one folder-pair job as a page: it compares the two folders, lists the differences as rows,
 * copies what the rows ask for and can then switch the computer off. An analysis runs on a worker,
 * which builds a result tree and its rows and posts them through the report queue to AnalysisEnd,
 * which gives them to the model. A synchronisation borrows those rows to make a plan, hands the
 * plan back through the same queue, and its reports then name rows by their index in that plan.
 * m_busy and the run record's Busy mark a running worker, StopRequested asks it to end, and
 * m_rowsLent bars changes to the rows while the plan is made. Rows point into the result tree, so
 * they are dropped before it, and workers are joined before anything they refer to goes away.
 */
#include "ui/UTandemMain.h"
#include "ui/DialogFrame.h"

#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "engine/EngineTexts.h"
#include "engine/RowFileCommands.h"
#include "engine/RunOutcome.h"
#include "engine/UFileStructure.h"
#include "engine/UFileSync.h"
#include "jobs/FolderKind.h"
#include "jobs/JobPeriod.h"
#include "jobs/UTSyncTask.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "ui/FolderKindMenu.h"
#include "ui/ImageEx.h"
#include "ui/LogindPowerOff.h"
#include "ui/PictureHelpers.h"
#include "ui/PictureNames.h"
#include "ui/PowerOffCountdown.h"
#include "ui/ResultsModel.h"
#include "ui/ResultsPictures.h"
#include "ui/ResultsTreeView.h"
#include "ui/UChooseNetWorkForm.h"
#include "ui/UChooseRoForm.h"
#include "ui/ViewLog.h"

namespace twinfold {

namespace {

// One tick is one second of elapsed time, because ClockTick counts ticks and does not read a
// clock.
constexpr int kClockMilliseconds = 1000;
// One tick is one minute, the unit in which m_periodMinutes is compared with m_periodTicks.
constexpr int kPeriodMilliseconds = 60000;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Counts the file rows a build adds and takes their pictures from the view's list.
class CountingObserver final : public RowBuildObserver {
  public:
    // Keeps a reference, so the wrapped observer has to outlive this one; here it is m_pictures,
    // which lives as long as the page.
    explicit CountingObserver(RowBuildObserver& pictures) : m_pictures(pictures) {}
    int32_t FileTypePicture(std::string_view name) override {
        return m_pictures.FileTypePicture(name);
    }
    // Counted here and not passed on to the wrapped observer, which is asked for pictures alone.
    void FileRowAdded() override { ++files; }
    int64_t files = 0;

  private:
    RowBuildObserver& m_pictures;
};

// Lets the desktop open a row's file or folder: a local path as a file, a network one as
// its smb:// address.
void OpenPath(const std::string& path) {
    // An empty path means there is nothing to open, as when the row has no file on that side or no
    // previous version was found.
    if (path.empty()) return;
    QDesktopServices::openUrl(IsNetworkPath(path) ? QUrl(FromStd(SmbUrlOf(path)))
                                                  : QUrl::fromLocalFile(FromStd(path)));
}

// The folder that holds a row's file, by the separator of the path's kind.
std::string FolderOfRowPath(const std::string& path) {
    return std::string(FolderOf(path, IsNetworkPath(path) ? kNetworkSeparator : '/'));
}

// A picture whose name is made at run time; the picture catalogue holds every such name.
QPixmap BuiltPicture(const QString& name, QStringView type) { return LoadPicture(name, type); }

// The name serves as object name and as stem of the picture names: "BitBtn_Sync" loads
// "BitBtn_Sync1" for the normal state, "BitBtn_Sync2" under the mouse and "BitBtn_SyncDisabled"
// when disabled. Renaming a button therefore needs pictures of the new name.
TImageExButton* MakeActionButton(const QString& name, QWidget* parent) {
    auto* button = new TImageExButton(parent);  // owned by the parent
    button->setObjectName(name);
    button->SetAutoSize(true);
    button->SetPicNormal(BuiltPicture(name + u'1', u"JPG"));
    button->SetPicMouseMove(BuiltPicture(name + u'2', u"JPG"));
    button->SetPicDisabled(BuiltPicture(name + QStringLiteral("Disabled"), u"JPG"));
    button->SetPicAutoChange(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The choosers the job editor opens as well, modal, editing the source in place.
bool ChooseFolderWithDialogs(QWidget* parent, TFolderSource& source, int kind) {
    // Any kind other than network gets the second chooser. The return value tells whether the user
    // confirmed; the choosers work on the source itself, so false does not prove that it is
    // unchanged.
    if (kind == TFolderSource::kNetwork) {
        TChooseNetWorkForm chooser(source, parent);
        chooser.exec();
        return chooser.Confirmed();
    }
    TChooseRoForm chooser(source, parent);
    chooser.exec();
    return chooser.Confirmed();
}

}  // namespace

// The synchronisation on a thread of its own. It first takes the plan from the rows (the view
// changes none while it waits for the plan), hands the plan's rows to the view through the
// queue, so that they arrive before any report, and then runs. Its threads (the run's writers
// inherit it) yield to the UI thread, which keeps answering however fast files are copied.
class TTandemMain::SyncWorker {
  public:
    using PlanHandler = std::function<void(std::vector<SyncRow*>)>;
    using EndHandler = std::function<void(int failed, int copied)>;

    // The data folder and the job are taken by value and moved into the thread. The job row, the
    // queue and the stop flag are shared with the caller and must stay alive until the thread is
    // joined.
    SyncWorker(SyncRow& jobRow, std::string dataFolder, TSyncTask job, EngineReportQueue& queue,
               std::atomic<bool>* stop, PlanHandler onPlan, EndHandler onEnd)
        : m_stop(stop) {
        // The thread's function captures no pointer to this object, so it may already be running
        // while m_thread is still being assigned.
        m_thread =
            std::thread([&jobRow, dataFolder = std::move(dataFolder), job = std::move(job), &queue,
                         stop, onPlan = std::move(onPlan), onEnd = std::move(onEnd)]() mutable {
                // On Linux the nice value belongs to the single thread, so passing the thread id
                // slows this worker and the threads it starts later, and leaves the UI thread as
                // it was.
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
                SyncPlan plan = PlanSync(jobRow);
                // Held by a shared pointer so that the posted function can be copied without
                // copying the list. The handler moves the list out, so the function is good for
                // one call.
                auto rows = std::make_shared<std::vector<SyncRow*>>(std::move(plan.rows));
                queue.PostEnd([onPlan, rows] { onPlan(std::move(*rows)); });
                // The items leave the plan here, after its rows were taken above. Reports carry an
                // item index that the view looks up in those rows, so both lists have to keep the
                // same order.
                TFileSync run(std::move(plan.items), std::move(dataFolder), std::move(job), queue,
                              stop);
                run.Run();
                // Both totals are read after Run has returned and travel as plain numbers, because
                // the run object is gone by the time the UI thread handles the end.
                const int failed = run.FailedFiles();
                const int copied = run.CopiedFiles();
                queue.PostEnd([onEnd, failed, copied] { onEnd(failed, copied); });
            });
    }
    // Stops the run and waits for it.
    ~SyncWorker() {
        // After Wait the thread is no longer joinable, so destroying a finished worker leaves the
        // stop flag alone. SyncEnd relies on this: it reads the flag after destroying the worker,
        // and a flag raised here would make a completed run look cancelled.
        if (m_thread.joinable()) {
            m_stop->store(true);
            m_thread.join();
        }
    }
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // Waits for a worker that has ended.
    void Wait() {
        // Joins without raising the stop flag, in contrast to the destructor.
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    // A positive nice value lowers the priority, which an ordinary process may do without special
    // rights.
    static constexpr int kWorkerNice = 3;
    // Not owned: it points at StopRequested in the job's run record.
    std::atomic<bool>* m_stop;
    std::thread m_thread;
};

// What an analysis left for the UI thread: the result and the rows built from it.
struct TTandemMain::AnalysisOutcome {
    TSyncTask job;  // as it was analysed
    AnalysisResult result;
    // Declared after the result so that it is destroyed first, since the rows point into the
    // result's tree.
    std::unique_ptr<SyncRow> rows;
    // The number of file rows the build added; it becomes the gauge's position when the rows are
    // shown.
    int64_t fileRows = 0;
    // False when a stop was asked for by the time the rows were built; the totals are then told
    // that the shown rows do not cover everything.
    bool rowsComplete = true;
};

// The job and its run record are kept as pointers and not copied, so they must outlive the page or
// be replaced through BindJob. The power-off service and the folder chooser start with the desktop
// versions.
TTandemMain::TTandemMain(TSyncTask& job, TJobRunState& run, std::string dataFolder, QWidget* parent)
    : QWidget(parent),
      m_job(&job),
      m_run(&run),
      m_dataFolder(std::move(dataFolder)),
      m_pictures(std::make_unique<ResultsPictures>()),
      m_powerOff(std::make_unique<LogindPowerOff>()),
      m_countdownSeconds(TPowerOffCountdown::kDefaultSeconds),
      m_chooseFolder(ChooseFolderWithDialogs),
      m_queue(std::make_unique<EngineReportQueue>(static_cast<EngineReportHandler&>(*this))) {
    setObjectName(QStringLiteral("TandemMain"));
    // Has to come before the model and the path fields are used below, because it creates them.
    BuildControls();
    BuildMenu();
    m_clock = new QTimer(this);
    m_clock->setInterval(kClockMilliseconds);
    connect(m_clock, &QTimer::timeout, this, &TTandemMain::ClockTick);
    // Left stopped here; BindJob starts it for a job that asks for periodic analysis.
    m_period = new QTimer(this);
    m_period->setInterval(kPeriodMilliseconds);
    connect(m_period, &QTimer::timeout, this, &TTandemMain::PeriodTick);
    // A fresh job row in the empty tree, and the job's direction.
    m_model->SetJobRow(MakeJobRow(*m_job));
    ShowJob();
}

TTandemMain::~TTandemMain() {
    // First of all, because the workers use the queue, the pictures and the rows, which are still
    // whole at this point.
    StopWorkers();
    // The pictures go with this object's members, before the child widgets are hidden and
    // deleted; a tree laid out once more while it hides must find no row to paint.
    m_model->SetJobRow(nullptr);
}

// Sets up the idle state before any analysis: Analyze can be clicked, while Cancel, Sync and the
// results filter are disabled. The tree needs its model first, and the model needs m_pictures,
// which the constructor's initialisers have already made.
void TTandemMain::BuildControls() {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    auto* page = new QVBoxLayout(this);  // owned by this widget, like every control below
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);

    // The two folders with their Browse buttons and the job's direction between them.
    auto* folders = new QHBoxLayout;
    Edit_LeftPath = new QLineEdit(this);
    Edit_LeftPath->setObjectName(QStringLiteral("Edit_LeftPath"));
    // The paths change through the choosers, which write the job's folder source; the field just
    // mirrors it, so typing here would have no effect on the job.
    Edit_LeftPath->setReadOnly(true);
    Edit_RightPath = new QLineEdit(this);
    Edit_RightPath->setObjectName(QStringLiteral("Edit_RightPath"));
    Edit_RightPath->setReadOnly(true);
    // Builds one Browse button. The side is captured by value in its click handler, so both
    // buttons can share BrowseClick. The hover handlers use the button itself as context and end
    // with it.
    const auto makeBrowse = [this](const QString& name, bool left) {
        auto* browse = new TImageEx(this);
        browse->setObjectName(name);
        browse->SetAutoSize(true);
        browse->SetPicture(LoadPicture(u"Browse1", u"JPG"));
        browse->setCursor(Qt::PointingHandCursor);
        connect(browse, &TImageEx::OnMouseEnter, browse,
                [browse] { SetHoverImage(browse, u"Browse2"); });
        connect(browse, &TImageEx::OnMouseLeave, browse,
                [browse] { SetHoverImage(browse, u"Browse1"); });
        connect(browse, &TImageEx::OnClick, this, [this, left] { BrowseClick(left); });
        return browse;
    };
    bt_LeftBrowse = makeBrowse(QStringLiteral("bt_LeftBrowse"), true);
    bt_RightBrowse = makeBrowse(QStringLiteral("bt_RightBrowse"), false);
    img_Direction = new TImageEx(this);
    img_Direction->setObjectName(QStringLiteral("img_Direction"));
    img_Direction->SetAutoSize(true);
    folders->addWidget(Edit_LeftPath, 1);
    folders->addWidget(bt_LeftBrowse);
    folders->addSpacing(8);
    folders->addWidget(img_Direction);
    folders->addSpacing(8);
    folders->addWidget(bt_RightBrowse);
    folders->addWidget(Edit_RightPath, 1);
    page->addLayout(folders);

    // The results tree.
    m_model = new ResultsModel(*m_pictures, this);
    vst_Results = new TResultsTree(this);
    vst_Results->SetResultsModel(m_model);
    // The tree asks this at the time of use, so lending or returning the rows needs no further
    // call to the tree.
    vst_Results->SetLocked([this] { return m_rowsLent; });
    // While the rows are lent the worker is reading them, and refreshing the totals would write
    // into the folder rows. Nothing is lost by skipping it: SyncEnd refreshes the totals.
    connect(m_model, &ResultsModel::DirectionsChanged, this, [this] {
        if (!m_rowsLent) RefreshRowTotals();
    });
    connect(vst_Results, &TResultsTree::RowMenuRequested, this, &TTandemMain::ShowRowMenu);
    page->addWidget(vst_Results, 1);

    // The legend.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(3);
    // Puts one or more pictures before a single caption, so that a left and right pair shares one
    // text. The captions are read as Latin-1.
    const auto addLegend = [this, legend](std::initializer_list<int32_t> pictureIndexes,
                                          const char* text) {
        for (int32_t index : pictureIndexes) {
            auto* picture = new QLabel(this);
            picture->setPixmap(m_pictures->Picture(index));
            legend->addWidget(picture);
        }
        auto* label = new QLabel(QString::fromLatin1(text), this);
        // Arial's narrow widths (or the nearest face) keep the whole legend readable in the
        // main window's page.
        label->setFont(ArialFont(12));
        legend->addWidget(label);
        legend->addSpacing(10);
    };
    addLegend({kPicMoveLeft, kPicMoveRight}, "Move To Left(Right) ");
    addLegend({kPicCanMoveLeft, kPicCanMoveRight}, "Can Move To Left(Right)");
    addLegend({kPicCantMove}, "Can't Move To Left(Right)");
    addLegend({kPicDontMove}, "Don't Move");
    addLegend({kPicCanMove}, "Can Move");
    addLegend({kPicSame}, "The Same Comtent");
    legend->addStretch(1);
    page->addLayout(legend);

    // What Sync will do, kept current as the rows change.
    lb_Summary = new QLabel(this);
    lb_Summary->setObjectName(QStringLiteral("lb_Summary"));
    lb_Summary->setTextFormat(Qt::PlainText);
    page->addWidget(lb_Summary);

    // Results filter, actions, status.
    auto* controls = new QHBoxLayout;
    gb_Filter = new QGroupBox(QStringLiteral("Results Filter"), this);
    gb_Filter->setObjectName(QStringLiteral("gb_Filter"));
    auto* filters = new QGridLayout(gb_Filter);
    rb_All = new QRadioButton(QStringLiteral("All(0)"), gb_Filter);
    rb_All->setObjectName(QStringLiteral("rb_All"));
    rb_Changes = new QRadioButton(QStringLiteral("Changes(0)"), gb_Filter);
    rb_Changes->setObjectName(QStringLiteral("rb_Changes"));
    // Matches the rows AnalysisEnd shows first, which are built with the Changes filter.
    rb_Changes->setChecked(true);
    rb_Conflicts = new QRadioButton(QStringLiteral("conflicts(0)"), gb_Filter);
    rb_Conflicts->setObjectName(QStringLiteral("rb_Conflicts"));
    rb_Errors = new QRadioButton(QStringLiteral("Errors(0)"), gb_Filter);
    rb_Errors->setObjectName(QStringLiteral("rb_Errors"));
    filters->addWidget(rb_All, 0, 0);
    filters->addWidget(rb_Changes, 0, 1);
    filters->addWidget(rb_Conflicts, 1, 0);
    filters->addWidget(rb_Errors, 1, 1);
    gb_Filter->setEnabled(false);
    // The clicked signal comes from the user and not from setChecked. AnalysisEnd, ForgetResults
    // and SyncButtonClick can therefore check "Changes" from code without starting a rebuild
    // through these handlers.
    connect(rb_All, &QRadioButton::clicked, this, [this] { FilterClick(kFilterAll); });
    connect(rb_Changes, &QRadioButton::clicked, this, [this] { FilterClick(kFilterChanges); });
    connect(rb_Conflicts, &QRadioButton::clicked, this, [this] { FilterClick(kFilterConflicts); });
    connect(rb_Errors, &QRadioButton::clicked, this, [this] { FilterClick(kFilterErrors); });
    controls->addWidget(gb_Filter);

    gb_Actions = new QGroupBox(QStringLiteral("Actions"), this);
    gb_Actions->setObjectName(QStringLiteral("gb_Actions"));
    auto* actions = new QHBoxLayout(gb_Actions);
    BitBtn_cancel = MakeActionButton(QStringLiteral("BitBtn_cancel"), gb_Actions);
    BitBtn_Sync = MakeActionButton(QStringLiteral("BitBtn_Sync"), gb_Actions);
    BitBtn_Analyze = MakeActionButton(QStringLiteral("BitBtn_Analyze"), gb_Actions);
    BitBtn_cancel->setEnabled(false);
    BitBtn_Sync->setEnabled(false);
    actions->addWidget(BitBtn_cancel);
    actions->addWidget(BitBtn_Sync);
    actions->addWidget(BitBtn_Analyze);
    connect(BitBtn_cancel, &TImageEx::OnClick, this, &TTandemMain::BitBtn_cancelClick);
    // The button goes through SyncButtonClick, which looks at the filter and at whether there is
    // anything to copy. An automatic follow-up calls BitBtn_SyncClick directly.
    connect(BitBtn_Sync, &TImageEx::OnClick, this, &TTandemMain::SyncButtonClick);
    connect(BitBtn_Analyze, &TImageEx::OnClick, this, &TTandemMain::BitBtn_AnalyzeClick);
    controls->addWidget(gb_Actions);

    auto* status = new QGridLayout;
    lb_Status = new QLabel(QStringLiteral("Click Analyze to start"), this);
    lb_Status->setObjectName(QStringLiteral("lb_Status"));
    lb_Status->setMinimumWidth(160);
    lb_Elapsed = new QLabel(QStringLiteral("00:00:00"), this);
    lb_Elapsed->setObjectName(QStringLiteral("lb_Elapsed"));
    QFont bold = lb_Elapsed->font();
    bold.setBold(true);
    lb_Elapsed->setFont(bold);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    // A resting range; each run replaces it with a count of files, so the position is a number of
    // files and not a percentage.
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Gauge->setTextVisible(false);
    img_Loding = new QLabel(this);
    img_Loding->setObjectName(QStringLiteral("img_Loding"));
    img_Loding->setFixedSize(32, 32);
    LoadGifResource(u"Loding", img_Loding);
    img_Loding->hide();
    status->addWidget(lb_Status, 0, 0);
    status->addWidget(lb_Elapsed, 0, 1, Qt::AlignRight);
    status->addWidget(Gauge, 1, 0, 1, 2);
    status->addWidget(img_Loding, 0, 2, 2, 1);
    status->setColumnStretch(0, 1);
    controls->addLayout(status, 1);
    page->addLayout(controls);

    RichEdit_Log = new TViewLog(this);
    RichEdit_Log->setFixedHeight(110);
    page->addWidget(RichEdit_Log);
}

// The order of the entries is a contract with ShowRowMenu, which enables them by position from an
// array in the same order. A new entry needs a flag at the same place there.
void TTandemMain::BuildMenu() {
    pm_Row = new QMenu(this);
    pm_Row->setObjectName(QStringLiteral("pm_Row"));
    const auto add = [this](const char* caption, MenuEntry entry) {
        QAction* action = pm_Row->addAction(QString::fromLatin1(caption));
        connect(action, &QAction::triggered, this, [this, entry] { RowMenuCommand(entry); });
        // Separators are not stored, so they do not shift the positions: "Delete Left File" has
        // index 4 although a separator stands before it.
        RowMenuActions.push_back(action);
    };
    add("Open Left File", kOpenLeftFile);
    add("Open Right File", kOpenRightFile);
    add("Open Left Folder", kOpenLeftFolder);
    add("Open Right Folder", kOpenRightFolder);
    pm_Row->addSeparator();
    add("Delete Left File", kDeleteLeftFile);
    add("Delete Right File", kDeleteRightFile);
    pm_Row->addSeparator();
    add("Restore the left file", kRestoreLeft);
    add("Restore the right file", kRestoreRight);
    add("Open the previous file of left", kOpenPreviousLeft);
    add("Open the previous file of right", kOpenPreviousRight);
}

// A null service is allowed and turns the shutdown off, because ShutDownComputer returns early
// without one.
void TTandemMain::SetPowerOff(std::unique_ptr<PowerOff> powerOff) {
    m_powerOff = std::move(powerOff);
}

// Null while no shutdown warning is open; the pointer is cleared as soon as the warning finishes.
TPowerOffCountdown* TTandemMain::PowerOffCountdown() const { return m_countdown; }

bool TTandemMain::PeriodTimerActive() const { return m_period->isActive(); }

// Read afresh from the job's list state on each call, since the job can be marked deleted while
// this page still shows it.
bool TTandemMain::Deleted() const { return m_job->ListState == TSyncTask::kDeleted; }

void TTandemMain::ShowJob() {
    Edit_LeftPath->setText(FromStd(m_job->LFolder.FolerAllName));
    Edit_RightPath->setText(FromStd(m_job->RFolder.FolerAllName));
    // The direction is used as an array index, so a value outside 0 to 2 falls back to 0: a stored
    // 5 or -1 shows the first picture.
    const int direction =
        m_job->SyncDirection >= 0 && m_job->SyncDirection <= 2 ? m_job->SyncDirection : 0;
    const std::string_view name = pictures::kSyncDirection[static_cast<size_t>(direction)];
    // The size is passed along because a string_view need not end in a null character.
    img_Direction->SetPicture(BuiltPicture(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), u"PNG"));
}

// Takes the job and its run state by list index and binds them if both exist; otherwise the
// present binding stays.
void TTandemMain::BindJob(int index) {
    TSyncTask* job = SyncTaskList().SyncTaskAt(index);
    TJobRunState* run = SyncTaskList().RunStateAt(index);
    if (job && run) BindJob(*job, *run);
}

// Binds the same record again after it was edited. A running worker is kept, because the addresses
// are unchanged.
void TTandemMain::BindJob() { BindJob(*m_job, *m_run); }

// Makes the page follow a job: shows it, drops rows it no longer matches, applies its start
// settings and arms or stops the periodic timer. Rebinding the same record leaves its running
// worker alone, while another record ends the worker first.
void TTandemMain::BindJob(TSyncTask& job, TJobRunState& run) {
    // A worker of another job's record must not outlive the binding it reports to.
    if (m_busy && (&job != m_job || &run != m_run)) StopWorkers(), ReturnToIdle();
    // Cleared before ApplyStartSettings, which may set it again for the newly bound job.
    m_syncAfterAnalysis = false;
    m_job = &job;
    m_run = &run;
    ShowJob();
    // A busy page keeps its rows for now, since the worker may be using them; AnalysisEnd and
    // SyncEnd make the same check when the run is over.
    if (!m_busy) DropStaleResults();
    ApplyStartSettings();
    m_syncAfterPeriodic = false;
    if (m_job->PeriodAnalyze != 1 || Deleted()) {
        m_period->stop();
        return;
    }
    // A timer that already runs keeps its phase and just the count restarts. With a period of 5
    // minutes and a rebinding 40 seconds into a tick, the fifth tick comes after 4 minutes 20
    // seconds.
    if (!m_period->isActive()) m_period->start();
    m_periodMinutes = PeriodMinutes(*m_job);
    m_periodTicks = 0;
}

void TTandemMain::ApplyStartSettings() {
    // Does nothing when a run is already going on.
    if (m_job->StartAnalyze == 1) BitBtn_AnalyzeClick();
    // Setting this after the start is early enough, because the end of the analysis reaches the UI
    // thread through the queue. Without StartAnalyze it waits for the next analysis that
    // completes.
    if (m_job->StartSync == 1) m_syncAfterAnalysis = true;
}

// Applies the start settings to a page that may be at work. When idle it acts as a fresh binding
// would; when busy it starts nothing new and can at most attach a synchronisation to the analysis
// in progress.
void TTandemMain::ApplyStartTriggers() {
    if (Deleted()) return;
    if (!m_busy) {
        ApplyStartSettings();
        return;
    }
    // m_analyze tells an analysis from a synchronisation; during the latter nothing is attached.
    if (m_analyze && m_job->StartAnalyze == 1 && m_job->StartSync == 1) m_syncAfterAnalysis = true;
}

// Cancels what is due to start by itself: the periodic timer and the synchronisations owed to an
// analysis. A worker that is already running goes on.
void TTandemMain::Disarm() {
    m_period->stop();
    m_syncAfterAnalysis = false;
    m_syncAfterPeriodic = false;
}

void TTandemMain::StartClock() {
    m_elapsed = 0;
    // Shown at once, because the first tick comes a second later and the previous run's time would
    // stand until then.
    lb_Elapsed->setText(FromStd(ElapsedText(0)));
    m_clock->start();
}

void TTandemMain::StopClock() { m_clock->stop(); }

void TTandemMain::ClockTick() {
    ++m_elapsed;
    lb_Elapsed->setText(FromStd(ElapsedText(m_elapsed)));
}

void TTandemMain::PeriodTick() {
    if (Deleted()) {
        m_period->stop();
        return;
    }
    ++m_periodTicks;
    // A negative period means none, and zero counts as one minute. With 30 the first 29 ticks
    // return here and the thirtieth goes on.
    if (m_periodMinutes < 0 || m_periodTicks < std::max<int64_t>(m_periodMinutes, 1)) return;
    // A busy view only counts; the analysis follows at the first idle tick.
    if (m_busy) return;
    // Reset here and not before the busy check, so that a period that falls due during a run stays
    // due.
    m_periodTicks = 0;
    BitBtn_AnalyzeClick();
    if (m_job->PeriodSync == 1) m_syncAfterPeriodic = true;
}

// Resets the clock, the animation and the buttons after a run that left nothing to synchronise.
// Sync is disabled for that reason; a successful analysis sets its buttons itself. The busy flags
// are left to the callers.
void TTandemMain::ReturnToIdle() {
    img_Loding->hide();
    StopClock();
    BitBtn_Analyze->setEnabled(true);
    BitBtn_cancel->setEnabled(false);
    BitBtn_Sync->setEnabled(false);
}

void TTandemMain::Log(const QString& line, bool error) { RichEdit_Log->AppendLine(line, error); }

void TTandemMain::Log(const std::string& line, bool error) { Log(FromStd(line), error); }

// Starts an analysis on a worker and returns at once; AnalysisEnd continues on the UI thread. The
// timer and the start settings call it as well, so the first check guards these as much as a
// click.
void TTandemMain::BitBtn_AnalyzeClick() {
    if (m_busy || Deleted()) return;
    StartClock();
    BitBtn_cancel->setEnabled(true);
    BitBtn_Analyze->setEnabled(false);
    BitBtn_Sync->setEnabled(false);
    img_Loding->show();
    // Checked before any busy flag is set, so a refused pair needs no more than ReturnToIdle to
    // undo the start.
    const int check = CheckFolderPair(*m_job);
    if (check != kPairValid) {
        Log(FolderPairText(check), true);
        // The refusal is also sent as an outcome, together with whether this window is in the
        // background, because a periodic or start-up run may have nobody looking at the log.
        RunOutcome refused;
        refused.job = m_job->SyncName;
        refused.refusal = FolderPairText(check);
        TellOutcomeInBackground(std::move(refused), !window()->isActiveWindow());
        ReturnToIdle();
        return;
    }
    Log(QStringLiteral("Loading Files......"));
    lb_Status->setText(QStringLiteral("Extracting file information:"));
    // Must be lowered before the worker starts; a flag left over from an earlier cancel would stop
    // the new analysis at once.
    m_run->StopRequested = false;
    m_busy = true;
    // The same fact as m_busy, kept in the run record so that RunningJobName can find it there for
    // jobs bound to other pages.
    m_run->Busy = true;
    m_noConnect = false;
    // The rows are built on the worker too, after its last report, so that a large result
    // never holds up the UI thread; they reach the view through the queue with the end.
    const TSyncTask job = *m_job;
    // A pointer to the flag itself, so that a later rebinding of m_run does not change which flag
    // this worker watches.
    std::atomic<bool>* stop = &m_run->StopRequested;
    m_analyze = std::make_unique<TFileAnalyze>(
        job, *m_queue,
        [this, job, stop](AnalysisResult result) {
            // Shared so that the posted function can be copied although the outcome holds unique
            // pointers.
            auto outcome = std::make_shared<AnalysisOutcome>();
            outcome->job = job;
            outcome->result = std::move(result);
            // Without a tree the rows stay null, and AnalysisEnd treats the outcome as having no
            // result.
            if (outcome->result.tree) {
                CountingObserver observer(*m_pictures);
                // Built with the Changes filter, which is why AnalysisEnd checks that button.
                outcome->rows =
                    RebuildRows(job, *outcome->result.tree, kFilterChanges, &observer, stop);
                outcome->fileRows = observer.files;
                outcome->rowsComplete = !stop->load();
            }
            // A cancel that came while the rows were built leaves them partial as well.
            if (stop->load()) outcome->result.cancelled = true;
            // The last thing the worker does with this page. From here the outcome belongs to the
            // UI thread, which may move its parts out.
            m_queue->PostEnd([this, outcome] { AnalysisEnd(outcome); });
        },
        m_probe, stop);
}

// Receives the worker's outcome on the UI thread. It first retires the worker, then leaves early
// if a folder was unreachable or the run was cancelled, and otherwise installs tree and rows,
// refreshes totals and starts the follow-ups. Each way out emits AnalysisEnded.
void TTandemMain::AnalysisEnd(const std::shared_ptr<AnalysisOutcome>& outcome) {
    // The worker has posted its end; waiting for its thread to return is short, and a
    // joined worker is destroyed without raising the stop flag.
    m_analyze->Wait();
    m_analyze.reset();
    // Cleared before the results are handled, because BitBtn_SyncClick refuses to start while the
    // page is busy.
    m_busy = false;
    m_run->Busy = false;
    // No comparison took place, so the rows of an earlier analysis stay on view, but ReturnToIdle
    // disables Sync for them.
    if (outcome->result.noConnect != 0 || !outcome->result.tree) {
        ReturnToIdle();
        emit AnalysisEnded();
        return;
    }
    if (outcome->result.cancelled) {
        AnalysisCancelled();
        emit AnalysisEnded();
        return;
    }
    // It points at a row that is about to be deleted; a question box still open for that row sees
    // the difference and does nothing.
    m_menuRow = nullptr;
    // The old rows go before the tree they point into is replaced in the next step.
    m_model->SetJobRow(nullptr);
    m_resultTree = std::move(outcome->result.tree);
    // Keeps the job as it was compared, so that DropStaleResults can later tell whether folders or
    // filters were changed.
    m_analysedJob = std::move(outcome->job);
    // Widened to 64 bits before adding, so that two large 32-bit counts cannot overflow.
    const int64_t changes =
        static_cast<int64_t>(m_resultTree->LeftChanges) + m_resultTree->RightChanges;
    lb_Status->setText(QStringLiteral("Loading Files......"));
    // The gauge works with int, so the count is capped: 3,000,000,000 changes would give a maximum
    // of 2,147,483,647.
    Gauge->setRange(0, static_cast<int>(std::min<int64_t>(changes, INT32_MAX)));
    Gauge->setValue(static_cast<int>(std::min<int64_t>(outcome->fileRows, Gauge->maximum())));
    m_model->SetJobRow(std::move(outcome->rows));
    vst_Results->expandAll();
    // Kept edits belong to the rows of the earlier comparison and must not be applied to the new
    // ones.
    m_edits.Clear();
    m_rowsComplete = outcome->rowsComplete;

    gb_Filter->setEnabled(true);
    rb_All->setText(QStringLiteral("All(%1)").arg(m_resultTree->FileCount));
    rb_Changes->setChecked(true);
    // Comes after the tree, the rows, the cleared edits and m_rowsComplete are in place, since the
    // totals are worked out from all four.
    RefreshRowTotals();

    lb_Status->setText(QStringLiteral(" Analyzing Done!"));
    Log(QStringLiteral("Files loading done , used time : ") + FromStd(ElapsedText(m_elapsed)));
    Log(QStringLiteral("Changed files in the left folders : %1").arg(m_resultTree->LeftChanges));
    Log(QStringLiteral("Changed files in the right folders : %1").arg(m_resultTree->RightChanges));

    BitBtn_Sync->setEnabled(true);
    BitBtn_Analyze->setEnabled(true);
    BitBtn_cancel->setEnabled(false);
    img_Loding->hide();
    StopClock();

    // The folders changed while they were compared: the rows stand for none of them.
    if (DropStaleResults()) {
        // The follow-ups are skipped here: a synchronisation or shutdown must not rest on a
        // comparison that no longer fits the job.
        emit AnalysisEnded();
        return;
    }

    // Follow-ups: one owed synchronisation, then the shutdown. A shutdown owed by the
    // analysis waits for that synchronisation so that it never cuts it short.
    bool synchronising = false;
    if (m_syncAfterAnalysis || m_syncAfterPeriodic) {
        // Both flags are used up together, so a start setting and a periodic one that fall on the
        // same analysis lead to one synchronisation.
        m_syncAfterAnalysis = false;
        m_syncAfterPeriodic = false;
        BitBtn_SyncClick();
        // BitBtn_SyncClick may decline to start, and m_busy tells whether it did. If no run began,
        // the shutdown below need not wait for one.
        synchronising = m_busy;
    }
    if (m_job->LogoffAnalyze == 1) {
        if (synchronising) {
            // SyncEnd pays this debt, even when the job does not ask for a shutdown after
            // synchronising.
            m_shutDownAfterSync = true;
        } else {
            ShutDownComputer();
        }
    }
    emit AnalysisEnded();
}

void TTandemMain::AnalysisCancelled() {
    // The comparison stopped part way: what it found is not the difference of the two
    // folders, so neither the rows nor Sync nor any follow-up may act on it.
    std::unique_ptr<SyncRow> jobRow = MakeJobRow(*m_job);
    // Marks the row on view; the job's own name is not changed.
    if (jobRow) jobRow->data.Name += " (partial)";
    ForgetResults(std::move(jobRow));
    // Dropped so that a cancelled analysis does not pass its synchronisation on to the next one.
    m_syncAfterAnalysis = false;
    m_syncAfterPeriodic = false;
    lb_Status->setText(QStringLiteral("Analyzing canceled"));
    Log(QStringLiteral("Analyzing canceled , used time : ") + FromStd(ElapsedText(m_elapsed)));
    Log(QStringLiteral("The results are partial; click Analyze to compare the folders again."));
    if (m_job->LogoffAnalyze == 1) {
        Log(QStringLiteral("The computer is not switched off: the analysis was canceled."));
    }
    ReturnToIdle();
}

// Puts the page back to having no comparison, with a given row or none on view. Clearing
// m_resultTree also disarms Rebuild, RefreshRowTotals and SyncButtonClick, which return early
// without it.
void TTandemMain::ForgetResults(std::unique_ptr<SyncRow> shownRow) {
    m_menuRow = nullptr;
    // The rows point into the result tree: they go first.
    m_model->SetJobRow(std::move(shownRow));
    m_resultTree.reset();
    // With no analysed job, DropStaleResults finds nothing to compare and returns false, so a
    // second call does not log the message again.
    m_analysedJob.reset();
    m_edits.Clear();
    m_totals = RowTotals{};
    gb_Filter->setEnabled(false);
    rb_All->setText(QStringLiteral("All(0)"));
    rb_Changes->setText(QStringLiteral("Changes(0)"));
    rb_Conflicts->setText(QStringLiteral("conflicts(0)"));
    rb_Errors->setText(QStringLiteral("Errors(0)"));
    rb_Changes->setChecked(true);
    lb_Summary->clear();
    Gauge->setValue(0);
}

// Returns true if it threw the rows away because the job no longer matches the one they were made
// from. Callers use that to give up whatever they were about to do with the rows.
bool TTandemMain::DropStaleResults() {
    if (!m_analysedJob || RowsStillHold(*m_analysedJob, *m_job)) return false;
    // The replacement row is made from the job as it is now, so the tree shows the new folders
    // while it waits for an analysis.
    ForgetResults(MakeJobRow(*m_job));
    BitBtn_Sync->setEnabled(false);
    lb_Status->setText(QStringLiteral("Click Analyze to start"));
    Log(
        QStringLiteral("The job's folders or filters have changed; click Analyze to compare "
                       "them again."));
    return true;
}

// Starts the copying on a worker and returns at once; SyncEnd continues on the UI thread. It needs
// a job row from the model and takes the rows as they stand, with the directions they have now.
void TTandemMain::BitBtn_SyncClick() {
    SyncRow* jobRow = m_model->JobRow();
    if (m_busy || Deleted() || !jobRow) return;
    // Never a copy into folders the rows were not made from.
    if (DropStaleResults()) return;
    StartClock();
    img_Loding->show();
    BitBtn_Analyze->setEnabled(false);
    BitBtn_Sync->setEnabled(false);
    BitBtn_cancel->setEnabled(true);
    // Read from the job row and not from the tree, because ApplyFolderTotals keeps the rows'
    // totals in step with the user's changes.
    const int64_t changes =
        static_cast<int64_t>(jobRow->data.LeftChanges) + jobRow->data.RightChanges;
    Gauge->setRange(0, static_cast<int>(std::min<int64_t>(changes, INT32_MAX)));
    Gauge->setValue(0);
    // Lowered before the worker exists, since the run watches this flag from its start.
    m_run->StopRequested = false;
    m_busy = true;
    m_run->Busy = true;
    // Set before the thread starts. Until the plan arrives the worker reads the rows, so the menu,
    // the tree and the totals leave them alone.
    m_rowsLent = true;
    // StopRun names the last file reported; without this it could name one from the previous run.
    m_queue->ForgetLastFile();
    // The worker holds a reference to the job row, so the model must keep it for the whole run.
    // Rebuild refuses while m_busy is set, which is what keeps the rows in place.
    m_sync = std::make_unique<SyncWorker>(
        *jobRow, m_dataFolder, *m_job, *m_queue, &m_run->StopRequested,
        [this](std::vector<SyncRow*> rows) {
            // Runs on the UI thread before the first report of the run, so that OnStatus can
            // already look up rows by item index.
            m_planRows = std::move(rows);
            // The plan is made, so the rows may be used again although files are still being
            // copied; m_busy goes on barring a rebuild.
            m_rowsLent = false;
        },
        [this](int failed, int copied) { SyncEnd(failed, copied); });
}

// Finishes a synchronisation on the UI thread, whether it completed or was cancelled: retires the
// worker, logs the totals, reports the outcome and begins a shutdown if one is due. A run ended by
// StopWorkers does not come here.
void TTandemMain::SyncEnd(int failed, int copied) {
    // Joined before it is destroyed, so that the destructor does not raise the stop flag that is
    // read below.
    m_sync->Wait();
    m_sync.reset();
    m_planRows.clear();
    m_rowsLent = false;
    m_busy = false;
    m_run->Busy = false;
    BitBtn_Analyze->setEnabled(true);
    // Stays disabled after any run; AnalysisEnd enables it again once the folders have been
    // compared anew.
    BitBtn_Sync->setEnabled(false);
    BitBtn_cancel->setEnabled(false);
    Gauge->setValue(Gauge->maximum());
    const bool cancelled = m_run->StopRequested.load();
    Log((cancelled ? QStringLiteral("Sync canceled , used time : ")
                   : QStringLiteral("Sync Done , used time : ")) +
        FromStd(ElapsedText(m_elapsed)));
    Log(SyncTotalsLine(failed, copied));
    // The journal keeps every run; the desktop hears of one that needs the user while this
    // window is not in front (a periodic run, say).
    TellFinishedSync(m_job->SyncName, failed, copied, m_resultTree.get(),
                     !window()->isActiveWindow());
    img_Loding->hide();
    StopClock();
    lb_Status->setText(cancelled ? QStringLiteral("Sync canceled") : QStringLiteral("Sync Done!"));
    RefreshRowTotals();
    // Taken and cleared in one step, so a shutdown owed to this run does not carry over to a later
    // one if the run was cancelled.
    const bool owed = std::exchange(m_shutDownAfterSync, false);
    // Left until here because the outcome report and the totals above still use the result tree.
    DropStaleResults();
    if (m_job->LogoffSync == 1 || owed) {
        if (cancelled) {
            Log(
                QStringLiteral("The computer is not switched off: the synchronisation was "
                               "canceled."));
        } else {
            // Failed files do not hold back the shutdown; the warning shows their number so that
            // the user can stop it.
            ShutDownComputer(failed > 0
                                 ? QStringLiteral("%1 file(s) could not be copied.").arg(failed)
                                 : QString());
        }
    }
    emit SyncEnded();
}

// Only asks for the stop. The worker notices the flag, posts its end as usual, and the end handler
// resets the page; until then the page stays busy and both buttons are disabled.
void TTandemMain::BitBtn_cancelClick() {
    m_run->StopRequested = true;
    BitBtn_cancel->setEnabled(false);
    BitBtn_Sync->setEnabled(false);
}

// Ends a worker at once and waits for its thread, in contrast to Cancel, which lets the end arrive
// through the queue. The end handlers do not run, so the flags they would reset are reset here.
// The controls are left to the caller.
void TTandemMain::StopWorkers() {
    if (!m_analyze && !m_sync) return;
    m_run->StopRequested = true;
    // Destroying a worker joins its thread, so after these two resets nothing more can be posted.
    m_analyze.reset();
    m_sync.reset();
    // Has to follow the joins. Waiting functions hold this page and pointers to rows, and one
    // posted after an earlier discard would still be run.
    m_queue->Discard();
    m_planRows.clear();
    m_rowsLent = false;
    m_busy = false;
    m_run->Busy = false;
    // The synchronisation it was waiting for will not finish.
    m_shutDownAfterSync = false;
}

// Stops a run for an outside reason and records how far it got, in the log and on standard error.
// It does nothing when no worker exists.
void TTandemMain::StopRun(const QString& why) {
    if (!m_analyze && !m_sync) return;
    // This and the plan are saved first, because StopWorkers clears both.
    const bool synchronising = m_sync != nullptr;
    const std::vector<SyncRow*> plan = m_planRows;
    // Joined: the worker reports nothing more, and its end handler never runs.
    StopWorkers();
    ReturnToIdle();
    const QString job = FromStd(m_job->SyncName);
    QString line;
    if (!synchronising) {
        line = QStringLiteral(
                   "Analyzing \"%1\" was stopped (%2) before the folders were "
                   "compared completely.")
                   .arg(job, why);
    } else if (const std::optional<FileReport> last = m_queue->LastFileReport(); !last) {
        line = QStringLiteral("Synchronising \"%1\" was stopped (%2) before its first file.")
                   .arg(job, why);
    } else {
        // The text of the report stands in for the path when its item is not in the saved plan,
        // for example when the plan had not yet reached the page.
        std::string path = last->text;
        // Gives the full path of the side that was copied from: the right one for a right-to-left
        // copy, otherwise the left one.
        if (last->item < plan.size()) {
            const TSyncRowData& row = plan[last->item]->data;
            path = last->direction == kDirectionRightToLeft ? row.RightPath : row.LeftPath;
        }
        // A file still being read or written was interrupted, so the line says "at"; after any
        // other report it says "after".
        const bool inStep = last->kind == kStatusReading || last->kind == kStatusWriting;
        // One substitution for every part, so that a % in a name is never taken for a marker.
        line = QStringLiteral("Synchronising \"%1\" was stopped (%2) %3 %4; files handled: %5%6.")
                   .arg(job, why, inStep ? QStringLiteral("at") : QStringLiteral("after"),
                        FromStd(path), QString::number(last->handled),
                        plan.empty() ? QString() : QStringLiteral(" of %1").arg(plan.size()));
    }
    lb_Status->setText(synchronising ? QStringLiteral("Sync canceled")
                                     : QStringLiteral("Analyzing canceled"));
    Log(line, true);
    // No batch of reports is open to flush the log at its end, so the line is brought out here.
    RichEdit_Log->Flush();
    std::fprintf(stderr, "Twinfold: %s\n", qPrintable(line));
}

// Gives the name of a job that is running, or an empty string if there is none. This page's own
// run is looked at first, then the run records of the whole job list.
std::string TTandemMain::RunningJobName() const {
    if (m_busy) return m_job->SyncName;
    TSyncTaskList& jobs = SyncTaskList();
    for (int i = 0; i < jobs.Count(); ++i) {
        const TJobRunState* run = jobs.RunStateAt(i);
        // Busy is set and cleared by the page that runs the job, so this finds runs that this page
        // knows nothing about.
        if (run != nullptr && run->Busy.load()) return jobs.SyncTaskAt(i)->SyncName;
    }
    return {};
}

// Opens a countdown and asks for the power-off when it elapses. The outcome text is shown with the
// warning and may be empty. A second request while a warning is open is dropped.
void TTandemMain::ShutDownComputer(const QString& outcome) {
    if (!m_powerOff || m_countdown) return;
    const QString job = FromStd(m_job->SyncName);
    Log(QStringLiteral("\"%1\" asks to switch the computer off in %2 seconds.")
            .arg(job, QString::number(m_countdownSeconds)));
    auto* countdown = new TPowerOffCountdown(job, outcome, m_countdownSeconds, this);
    // The dialog deletes itself on closing, so m_countdown is a borrowed pointer.
    countdown->setAttribute(Qt::WA_DeleteOnClose);
    m_countdown = countdown;
    // A warning that has ended is gone for this page even before it is deleted.
    connect(countdown, &QDialog::finished, this, [this] { m_countdown = nullptr; });
    connect(countdown, &TPowerOffCountdown::Stopped, this,
            [this] { Log(QStringLiteral("Switching the computer off was stopped by the user.")); });
    connect(countdown, &TPowerOffCountdown::Elapsed, this, [this] {
        // A run that started while the warning counted down is never cut short.
        if (const std::string running = RunningJobName(); !running.empty()) {
            Log(QStringLiteral("The computer is not switched off: \"%1\" is running.")
                    .arg(FromStd(running)),
                true);
            return;
        }
        Log(QStringLiteral("Switching the computer off......"));
        // The answer may arrive after this page has been destroyed; the guarded pointer is then
        // null and the reply is ignored.
        QPointer<TTandemMain> self(this);
        m_powerOff->Request([self](const QString& reason) {
            if (self) {
                self->Log(QStringLiteral("The computer was not switched off: ") + reason, true);
            }
        });
    });
    // Shown without a nested event loop, so reports, timers and other runs go on while it counts.
    countdown->show();
    countdown->raise();
    countdown->activateWindow();
}

void TTandemMain::FilterClick(int32_t filter) { Rebuild(filter); }

// Makes the rows again from the stored tree for another filter, without reading the folders. The
// user's changes to the old rows are collected first and applied to the new ones.
void TTandemMain::Rebuild(int32_t filter) {
    // A running synchronisation works on these rows.
    if (m_busy || !m_resultTree) return;
    lb_Status->setText(QStringLiteral("The file is loading:"));
    const int64_t changes =
        static_cast<int64_t>(m_resultTree->LeftChanges) + m_resultTree->RightChanges;
    Gauge->setRange(0, static_cast<int>(std::min<int64_t>(changes, INT32_MAX)));
    Gauge->setValue(0);
    // The row menu's target is about to be deleted with the other rows.
    m_menuRow = nullptr;
    // Must happen before SetJobRow replaces the rows, which are where the changes are held until
    // now.
    if (const SyncRow* shown = m_model->JobRow()) m_edits.Keep(*shown);
    CountingObserver observer(*m_pictures);
    m_model->SetJobRow(
        RebuildRows(*m_job, *m_resultTree, filter, &observer, &m_run->StopRequested, &m_edits));
    m_rowsComplete = !m_run->StopRequested.load();
    Gauge->setValue(static_cast<int>(std::min<int64_t>(observer.files, Gauge->maximum())));
    vst_Results->expandAll();
    RefreshRowTotals();
    lb_Status->setText(QStringLiteral("File loading done:"));
}

// Works out the counts again after rows, directions or files changed, and updates the folder rows,
// the filter captions and the summary together. It returns without effect when there is no
// comparison.
void TTandemMain::RefreshRowTotals() {
    SyncRow* jobRow = m_model->JobRow();
    if (!m_resultTree || !jobRow) return;
    // The tree and the kept edits are passed besides the shown rows, because a filter may hide
    // rows that still count.
    m_totals = TotalRows(*m_resultTree, m_edits, jobRow, !m_rowsComplete);
    m_model->RowsChanged(ApplyFolderTotals(*jobRow, m_totals));
    // The caption counts both directions: 3 files to the right and 2 to the left give
    // "Changes(5)".
    rb_Changes->setText(QStringLiteral("Changes(%1)").arg(m_totals.toRight + m_totals.toLeft));
    rb_Conflicts->setText(QStringLiteral("conflicts(%1)").arg(m_totals.conflicts));
    rb_Errors->setText(QStringLiteral("Errors(%1)").arg(m_totals.errors));
    lb_Summary->setText(RowTotalsText(m_totals));
}

// The user's way to a synchronisation: makes sure the rows to copy are on view and that there are
// some, then calls BitBtn_SyncClick.
void TTandemMain::SyncButtonClick() {
    if (m_busy || Deleted() || !m_resultTree || !m_model->JobRow()) return;
    // A run copies the rows "Changes" shows; the other filters show only some of them.
    if (rb_Conflicts->isChecked() || rb_Errors->isChecked()) {
        rb_Changes->setChecked(true);
        // Called explicitly, because checking the button from code does not emit clicked.
        Rebuild(kFilterChanges);
    }
    // The counts tested next have to be those of the present rows, also when no rebuild was
    // needed.
    RefreshRowTotals();
    if (m_totals.toRight + m_totals.toLeft == 0) {
        lb_Status->setText(QStringLiteral("Nothing to copy"));
        Log(QStringLiteral("Nothing to copy: ") + RowTotalsText(m_totals));
        return;
    }
    BitBtn_SyncClick();
}

// Lets the user choose a folder for one side of the job. The left side has to be local and opens
// its chooser directly; the right side asks for the kind first. Both refuse during a run, whose
// rows were made from the present folders.
void TTandemMain::BrowseClick(bool left) {
    if (m_busy || !m_chooseFolder) return;
    TFolderSource& source = left ? m_job->LFolder : m_job->RFolder;
    if (left && source.DeviceType != TFolderSource::kLocal) return;
    if (!left) {
        // The right folder may be of either kind: the user says which, then picks it. The side
        // then has the kind its path has, also when a network chooser wrote a server into it
        // and was cancelled.
        const int kind = AskFolderKind(bt_RightBrowse, source.DeviceType);
        // The question was closed without an answer, so the source is as it was.
        if (kind == TFolderSource::kNotChosen) return;
        m_chooseFolder(this, source, kind);
        TakeKindOfPath(source);
        Edit_RightPath->setText(FromStd(source.FolerAllName));
        // Does nothing if the folder came out the same, so the rows of a comparison survive a
        // chooser that changed nothing relevant.
        DropStaleResults();
        emit JobEdited();
        return;
    }
    if (source.DeviceType != TFolderSource::kLocal && source.DeviceType != TFolderSource::kNetwork)
        return;
    // Without confirmation the field, the rows and JobEdited are left alone.
    if (!m_chooseFolder(this, source, source.DeviceType)) return;
    (left ? Edit_LeftPath : Edit_RightPath)->setText(FromStd(source.FolerAllName));
    DropStaleResults();
    emit JobEdited();
}

// Reports --------------------------------------------------------------------------------

void TTandemMain::BeginReports() {
    // Opens a batch of reports. Copied rows, the status text and the gauge position are gathered
    // while the batch is handled and applied once in EndReports, so that many small files do not
    // each cause a repaint.
    m_copiedRows.clear();
    // Clearing makes the string null, which EndReports takes as "no status came"; an empty but
    // non-null text would be shown.
    m_pendingStatus.clear();
    // Zero is a valid position, so -1 stands for none.
    m_pendingPosition = -1;
}

void TTandemMain::EndReports() {
    m_model->RowsChanged(std::move(m_copiedRows));
    // A moved-from vector has no promised content, so it is emptied before it is used again.
    m_copiedRows.clear();
    if (!m_pendingStatus.isNull()) lb_Status->setText(m_pendingStatus);
    if (m_pendingPosition >= 0) {
        // Capped at the maximum so that the value fits the gauge's int range.
        Gauge->setValue(static_cast<int>(std::min<int64_t>(m_pendingPosition, Gauge->maximum())));
    }
    RichEdit_Log->Flush();
}

// Carries two messages: a total other than zero starts a new range, and a total of zero moves the
// position. So (200, 0) sets the range to 0..200, and a later (0, 50) puts the gauge at 50 when
// the batch ends.
void TTandemMain::OnProgress(int64_t total, int64_t position) {
    if (total != 0) {
        Gauge->setRange(0, static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
        Gauge->setValue(0);
        // A position gathered earlier in this batch was measured against the old range.
        m_pendingPosition = -1;
        if (m_analyze) {
            m_pendingStatus = QStringLiteral("Start to analyze files ") + QChar(0xFF1A);
            Log(AnalyzeTotalLine(total));
        }
        return;
    }
    m_pendingPosition = position;
}

// Tells which side could not be reached and why, in the log and as an outcome. The page is reset
// later, when AnalysisEnd finds the same failure in the result.
void TTandemMain::OnNoConnect(int side, ErrorCode code) {
    m_noConnect = true;
    const std::string why = NoConnectText(side) + " (" + UnreachableReason(code) + ")";
    Log(why);
    RunOutcome unreachable;
    unreachable.job = m_job->SyncName;
    unreachable.unreachable = why;
    TellOutcomeInBackground(std::move(unreachable), !window()->isActiveWindow());
}

void TTandemMain::OnFolderNotListed(const std::string& path, ErrorCode code) {
    Log(NotListedLine(path, code), true);
}

void TTandemMain::OnStatus(const FileReport& report) {
    switch (report.kind) {
        // These come often, so they replace the pending status and are not logged; of several in
        // one batch the last is shown.
        case kStatusReading:
        case kStatusWriting:
            m_pendingStatus = FromStd(StepStatusLine(report));
            return;
        case kStatusCopied: {
            const std::string date = QDate::currentDate().toString(u"yyyyMMdd").toStdString();
            Log(CopiedLogLine(report, date));
            // An item beyond the plan has no row to update, but the file is still logged and
            // counted.
            if (report.item < m_planRows.size()) {
                SyncRow* row = m_planRows[report.item];
                ApplyCopied(*row, report.leftPath, report.rightPath);
                // Collected for one repaint of all changed rows in EndReports.
                m_copiedRows.push_back(row);
            }
            m_pendingPosition = report.handled;
            return;
        }
        case kStatusWaiting:
            Log(WaitingText(report));
            return;
        // Every kind not named above is treated as a failure: it is logged as an error, marked on
        // its row and counted as handled.
        default:
            Log(FailureLogLine(report), true);
            MarkFailedRow(report);
            m_pendingPosition = report.handled;
            return;
    }
}

// Handled like a failed status, so the gauge moves on past a file that could not be written.
void TTandemMain::OnWriteError(const FileReport& report) {
    Log(FailureLogLine(report), true);
    MarkFailedRow(report);
    m_pendingPosition = report.handled;
}

void TTandemMain::MarkFailedRow(const FileReport& report) {
    if (report.item >= m_planRows.size()) return;
    SyncRow* row = m_planRows[report.item];
    MarkFailed(row->data, FailureLogLine(report));
    // The list holds rows that need repainting, so failed rows go into it beside the copied ones.
    m_copiedRows.push_back(row);
}

// The row menu ---------------------------------------------------------------------------

void TTandemMain::ShowRowMenu(SyncRow* row, const QPoint& globalPos) {
    // The plan may be in the making from these rows, so no command on them is offered while they
    // are lent.
    if (!row || m_rowsLent) return;
    m_menuRow = row;
    // Emptied for each row, because a folder row fills neither and would otherwise offer the
    // previous versions of the last file.
    m_previousLeft.clear();
    m_previousRight.clear();
    bool leftExists = false;
    bool rightExists = false;
    if (row->data.IsFolder != 1) {
        m_previousLeft = PreviousVersionOf(*row, RowSide::kLeft, *m_job, m_dataFolder);
        m_previousRight = PreviousVersionOf(*row, RowSide::kRight, *m_job, m_dataFolder);
        // A path can be worked out for a version that was never saved, so the file itself is
        // looked for.
        leftExists = !m_previousLeft.empty() && QFileInfo(FromStd(m_previousLeft)).isFile();
        rightExists = !m_previousRight.empty() && QFileInfo(FromStd(m_previousRight)).isFile();
    }
    const RowMenuEnables enables = MenuEnablesFor(*row, leftExists, rightExists);
    // In the order of BuildMenu's entries. Opening a file and opening its folder share a flag, and
    // so do restoring a version and opening it, which is why four of the flags appear twice.
    const bool enabled[] = {enables.left,        enables.right,        enables.left,
                            enables.right,       enables.deleteLeft,   enables.deleteRight,
                            enables.restoreLeft, enables.restoreRight, enables.restoreLeft,
                            enables.restoreRight};
    for (size_t i = 0; i < RowMenuActions.size(); ++i) RowMenuActions[i]->setEnabled(enabled[i]);
    // Returns at once; the chosen action arrives later and finds its row in m_menuRow.
    pm_Row->popup(globalPos);
}

void TTandemMain::RowMenuCommand(MenuEntry entry) {
    SyncRow* row = m_menuRow;
    // Checked again because a rebuild may have cleared the row, or a synchronisation borrowed it,
    // while the menu was open.
    if (!row || m_rowsLent) return;
    const TSyncRowData& cells = row->data;
    switch (entry) {
        case kOpenLeftFile:
            OpenPath(cells.LeftPath);
            break;
        case kOpenRightFile:
            OpenPath(cells.RightPath);
            break;
        case kOpenLeftFolder:
            OpenPath(FolderOfRowPath(cells.LeftPath));
            break;
        case kOpenRightFolder:
            OpenPath(FolderOfRowPath(cells.RightPath));
            break;
        case kDeleteLeftFile:
            DeleteRowFileCommand(true);
            break;
        case kDeleteRightFile:
            DeleteRowFileCommand(false);
            break;
        case kRestoreLeft:
            RestoreRowFileCommand(true);
            break;
        case kRestoreRight:
            RestoreRowFileCommand(false);
            break;
        case kOpenPreviousLeft:
            OpenPath(m_previousLeft);
            break;
        case kOpenPreviousRight:
            OpenPath(m_previousRight);
            break;
    }
}

// Asks first and acts in the handler of the answer, so the page keeps working while the box is
// open. The deleted file is kept as the side's previous version, which the restore entry brings
// back.
void TTandemMain::DeleteRowFileCommand(bool left) {
    SyncRow* asked = m_menuRow;
    const RowSide side = left ? RowSide::kLeft : RowSide::kRight;
    // A copy, since the row's path may have changed by the time the failure message needs it.
    const std::string path = left ? asked->data.LeftPath : asked->data.RightPath;
    const std::string saved = PreviousVersionOf(*asked, side, *m_job, m_dataFolder);
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Twinfold"),
                        QStringLiteral("Do you want to delete the file %1?").arg(FromStd(path)),
                        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("DeleteQuestionBox"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        QStringLiteral("It is kept in %1, where \"%2\" brings it back.")
            .arg(FromStd(saved), left ? QStringLiteral("Restore the left file")
                                      : QStringLiteral("Restore the right file")));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The row is held as a bare pointer and is used after it proved equal to m_menuRow. Rebuilding
    // the rows clears m_menuRow, so a pointer to a deleted row fails the comparison and is not
    // followed.
    connect(box, &QMessageBox::finished, this, [this, box, asked, side, path] {
        // The rows may have been rebuilt while the question was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_menuRow != asked || !asked ||
            m_rowsLent) {
            return;
        }
        const RowFileOutcome outcome = DeleteRowFile(*asked, side, *m_job, m_dataFolder);
        if (outcome.error.Succeeded()) {
            Log(DeletedToSaveLine(outcome));
            m_model->RowChanged(*asked);
            // The file that is gone changes what would be copied, so the counts and the summary
            // are worked out again.
            RefreshRowTotals();
            return;
        }
        // Shown without a nested event loop; the answer changes nothing either way.
        auto* failed = new QMessageBox(QMessageBox::Warning, QStringLiteral("Twinfold"),
                                       FromStd(DeleteFailedText(path)),
                                       QMessageBox::Ok | QMessageBox::Cancel, this);
        failed->setObjectName(QStringLiteral("DeleteFailedBox"));
        failed->setTextFormat(Qt::PlainText);
        failed->setInformativeText(FromStd(FailureReason(outcome.error)));
        failed->setAttribute(Qt::WA_DeleteOnClose);
        failed->open();
    });
    box->open();
}

// Puts a side's previous version back, after a question that says whether a present file is
// replaced. As with deleting, the work is done in the handler of the answer.
void TTandemMain::RestoreRowFileCommand(bool left) {
    SyncRow* asked = m_menuRow;
    const RowSide side = left ? RowSide::kLeft : RowSide::kRight;
    // Worked out from the row and the job, because the row's own path is empty when that side has
    // no file.
    const std::string path = RowFilePath(*asked, side, *m_job);
    const bool replaces = !(left ? asked->data.LeftPath : asked->data.RightPath).empty();
    // The path is put into the second sentence alone, whichever of the two texts is chosen, as the
    // argument belongs to the bracketed choice.
    const QString question =
        QStringLiteral("Are your still want to restore this file?\n\n") +
        (replaces ? QStringLiteral("The previous version replaces %1, which is kept as the "
                                   "previous version in its place.")
                  : QStringLiteral("The previous version is put back as %1."))
            .arg(FromStd(path));
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Twinfold"), question,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("RestoreQuestionBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, asked, side, left] {
        // The rows may have been rebuilt while the question was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_menuRow != asked || !asked ||
            m_rowsLent) {
            return;
        }
        const RowFileOutcome outcome = RestoreRowFile(*asked, side, *m_job, m_dataFolder);
        const bool restored = outcome.error.Succeeded();
        Log(FromStd(RestoreResultLine(left, restored)) +
                (restored ? QString()
                          : QStringLiteral(" (%1)").arg(FromStd(FailureReason(outcome.error)))),
            !restored);
        // Filled when a present file was moved aside; with nothing replaced there is no place to
        // name.
        if (!outcome.savedAt.empty()) {
            Log(QStringLiteral("The replaced file is kept in ") + FromStd(outcome.savedAt));
        }
        // Done after a failure as well, in contrast to deleting, so the row and the totals show
        // whatever state the attempt left in the row.
        m_model->RowChanged(*asked);
        RefreshRowTotals();
    });
    box->open();
}

}  // namespace twinfold
