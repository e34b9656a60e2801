/*
 * Runs the borderless main window of a sync program: it draws its own header, menus and frame,
 * shows a strip of job buttons and keeps a page per job in a stack. The constructor builds and
 * places the controls; the first show event creates the sessions, pages and buttons. A job has the
 * same index in m_jobs and m_records, while its page sits one further on in Notebook1, whose index
 * 0 is the welcome page. Commands that change m_jobs finish by saving it through KeepJobs. Closing
 * stops the runs first and then writes the list, and m_saved marks that this has been settled.
 */
#include "ui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "messages/TaskListMessages.h"
#include "platform/DataFolder.h"
#include "settings/AppSettings.h"
#include "settings/HelpGuide.h"
#include "settings/UpdateCheck.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/ResultsTreeView.h"
#include "ui/jobpage/SessionHost.h"
#include "ui/mainwindow/StripArrow.h"
#include "ui/mainwindow/TaskBarProgress.h"
#include "ui/mainwindow/WelcomePage.h"

namespace twinfold {

namespace {

constexpr char16_t kTitle[] = u"Twinfold";
constexpr char16_t kJpg[] = u"JPG";
constexpr char16_t kDefaultPage[] = u"Default";
constexpr char kTaskListFilter[] = "tnd (*.tnd)";

// Menu buttons and window buttons keep their distance from the window's right edge; these
// are their places in the designed 892-pixel-wide window.
struct AnchoredPlace {
    const char16_t* name;
    int left;
    int top;
    int width;
    int height;
};
// PlaceControls pairs these rows by index with its own array of button pointers, so the two must
// keep the same order and length. The same holds for kWindowButtons.
constexpr AnchoredPlace kMenuButtons[] = {
    {u"jobbutton", 512, 39, 75, 35},  {u"actionbutton", 587, 39, 77, 35},
    {u"viewbutton", 664, 39, 69, 35}, {u"toolsbutton", 733, 39, 70, 35},
    {u"HelpButton", 803, 39, 83, 35},
};
constexpr AnchoredPlace kWindowButtons[] = {
    {u"MinBtn", 821, 6, 22, 17},
    {u"BigBtn", 843, 6, 22, 17},
    {u"CloseBtn", 865, 6, 22, 17},
};
constexpr int kHeaderLeftWidth = 420;
constexpr int kHeaderRightWidth = 23;
constexpr int kCaptionTop = 10;
constexpr int kCaptionHeight = 20;
constexpr int kStripHeight = 33;
// With this many buttons or more, adding one moves the strip so the newest ones show.
// A caption keeps this much of its button free at each end.
constexpr int kCaptionMargin = 6;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Used as the whole tooltip of a job button, or as the lines below the full name when the caption
// had to be cut.
QString JobButtonHint() {
    return QStringLiteral(
        "The Job name you set up. Click on the job name,\n"
        "it will become the current job you are working.\n"
        "Click on the left button like a \"+\", you can add\n"
        "a new job, or go to the \"Job\" menu to add one");
}

MainWindow::MainWindow(QWidget* parent) : MainWindow(Setup{}, parent) {}

// Paths left empty in the setup are filled in before anything is built, because the sessions take
// dataFolder and the saves take taskListPath from m_setup. The job pages are not made here but in
// the first showEvent.
MainWindow::MainWindow(Setup setup, QWidget* parent)
    : QWidget(parent),
      m_setup(std::move(setup)),
      m_jobs(m_setup.jobs ? *m_setup.jobs : SyncTaskList()) {
    if (m_setup.dataFolder.empty()) m_setup.dataFolder = DataFolder();
    if (m_setup.taskListPath.empty()) m_setup.taskListPath = TaskListFilePath();
    if (m_setup.helpGuide.isEmpty()) m_setup.helpGuide = HelpGuidePath();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromUtf16(kTitle));
    setObjectName(QStringLiteral("TwinfoldFom"));
    // The child controls do not exist yet at this point. Qt holds back the resize event of a
    // hidden widget until it is shown, so resizeEvent does not reach PlaceControls with null
    // controls, and PlaceControls is called by hand below, after BuildFrame.
    resize(kClientWidth, kClientHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    BuildFrame();
    BuildMenus();
    PlaceControls();
    BindKeys();
    OrderFocus();
}

// The body runs before the members are destroyed, so m_jobs is still whole while the sessions stop
// and the list is written. SaveJobs gets false here, so a failed write is reported on stderr and
// no dialog opens from a window that is going away.
MainWindow::~MainWindow() {
    // The sessions stop their workers before the list they read goes away; the jobs are
    // written here when the window was destroyed without being closed.
    TearDownJobPages();
    if (!m_saved) SaveJobs(false);
}

PictureButton* MainWindow::MakeHoverControl(const QString& name, const QRect& place) {
    PictureButton* control = MakeHoverImage(this, name, place);
    control->setObjectName(name);
    return control;
}

// Creates the controls without their final places; PlaceControls sets those. The order of creation
// matters inside the strip area, because a later sibling lies above an earlier one: the background
// comes first, then the job strip, then the arrows.
void MainWindow::BuildFrame() {
    const qreal ratio = devicePixelRatioF();
    auto picture = [&](const char16_t* name, bool stretch) {
        auto* image = new PictureButton(this);
        image->SetStretch(stretch);
        image->SetPicture(LoadPicture(QString::fromUtf16(name), kJpg, ratio));
        return image;
    };
    imgHeader = picture(u"MainHeaderLeft", false);
    imgHeader->setObjectName(QStringLiteral("imgHeader"));
    Image8 = picture(u"MainHeaderMiddle", true);
    Image8->setObjectName(QStringLiteral("Image8"));
    Image4 = picture(u"MainHeaderRight", false);
    Image4->setObjectName(QStringLiteral("Image4"));
    // A frameless window has no title bar from the system, so the three header pictures serve as
    // the handle for moving it.
    for (PictureButton* handle : {imgHeader, Image8, Image4}) EnableWindowDrag(handle);

    jobbutton = MakeHoverControl(QStringLiteral("jobbutton"), {});
    actionbutton = MakeHoverControl(QStringLiteral("actionbutton"), {});
    viewbutton = MakeHoverControl(QStringLiteral("viewbutton"), {});
    toolsbutton = MakeHoverControl(QStringLiteral("toolsbutton"), {});
    HelpButton = MakeHoverControl(QStringLiteral("HelpButton"), {});
    MinBtn = MakeHoverControl(QStringLiteral("MinBtn"), {});
    BigBtn = MakeHoverControl(QStringLiteral("BigBtn"), {});
    CloseBtn = MakeHoverControl(QStringLiteral("CloseBtn"), {});
    bt_addtask = MakeHoverControl(QStringLiteral("bt_addtask"),
                                  QRect(0, kHeaderHeight, kAddJobWidth, kJobBarHeight));
    connect(MinBtn, &PictureButton::OnClick, this, [this] { showMinimized(); });
    connect(BigBtn, &PictureButton::OnClick, this, [this] { SwitchMaximised(); });
    connect(CloseBtn, &PictureButton::OnClick, this, [this] { close(); });
    connect(bt_addtask, &PictureButton::OnClick, this, [this] { AddJob(); });

    // The strip area clips the job strip, which may lie partly left of it.
    m_stripArea = new QWidget(this);
    m_stripArea->setObjectName(QStringLiteral("StripArea"));
    m_stripBack = new PictureButton(m_stripArea);
    m_stripBack->SetStretch(true);
    m_stripBack->SetPicture(LoadPicture(u"JobBarMiddle", kJpg, ratio));
    Pl_jobs = new QWidget(m_stripArea);
    Pl_jobs->setObjectName(QStringLiteral("Pl_jobs"));
    Pl_jobs->setGeometry(0, 0, 0, kStripHeight);
    // Sends the strip area's events through eventFilter, which picks out the wheel.
    m_stripArea->installEventFilter(this);
    m_stripLeft = new StripArrow(true, m_stripArea);
    m_stripRight = new StripArrow(false, m_stripArea);
    connect(m_stripLeft, &StripArrow::Clicked, this, [this] { ScrollStrip(-1); });
    connect(m_stripRight, &StripArrow::Clicked, this, [this] { ScrollStrip(1); });
    m_stripEnd = picture(u"JobBarEnd", false);

    m_frameLeft = picture(u"MainFrameLeft", true);
    m_frameRight = picture(u"MainFrameRight", true);
    m_frameBottom = picture(u"MainFrameBottom", true);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    auto* welcome = new WelcomePage(Notebook1);
    welcome->setWindowTitle(QString::fromUtf16(kDefaultPage));
    connect(welcome, &WelcomePage::NewJobAsked, this, [this] { AddJob(); });
    // The welcome page must be the first one added. ShowJobPage, CurrentIndex and TearDownJobPages
    // all count on it being at index 0, with job i at index i + 1.
    Notebook1->addWidget(welcome);
    m_welcome = welcome;
}

// Fills the five menus and ties each one to its header button. Each lambda calls the matching
// command method, and the object names let an action be found by name.
void MainWindow::BuildMenus() {
    auto entry = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromUtf8(name));
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* action = menu->addSeparator();
        action->setObjectName(QString::fromUtf8(name));
    };

    JobMenu = new QMenu(this);
    connect(entry(JobMenu, "addnewjob1", " add new job"), &QAction::triggered, this,
            [this] { AddJob(); });
    connect(entry(JobMenu, "addnewjobFromTemplate1", " Edit this job"), &QAction::triggered, this,
            [this] { EditJob(); });
    connect(entry(JobMenu, "Delete1", " Delete job"), &QAction::triggered, this,
            [this] { DeleteJob(); });
    entry(JobMenu, "SaveasTemplate2", " Save as Template")->setVisible(false);
    separator(JobMenu, "N1");
    connect(entry(JobMenu, "Exit1", " Exit"), &QAction::triggered, this, [this] { close(); });

    // The directions of single items are changed in the sync view's tree.
    ActionMenu = new QMenu(this);
    entry(ActionMenu, "Donotcopy1", " Do not copy");
    entry(ActionMenu, "RighttoLeft1", " Copy Left to Right");
    entry(ActionMenu, "ActionmoveRight1", " Copy Right to Left");

    ViewMenu = new QMenu(this);
    connect(entry(ViewMenu, "Log1", " Option"), &QAction::triggered, this,
            [this] { ShowOptions(); });

    ToolsMenu = new QMenu(this);
    connect(entry(ToolsMenu, "ExportTaskList1", " Export Task List"), &QAction::triggered, this,
            [this] { ExportJobs(); });
    connect(entry(ToolsMenu, "ImportTaskList1", " Import Task List"), &QAction::triggered, this,
            [this] { ImportJobs(); });

    HelpMenu = new QMenu(this);
    connect(entry(HelpMenu, "QuickStart1", " Quick Start"), &QAction::triggered, this,
            [this] { OpenHelpGuide(); });
    connect(entry(HelpMenu, "FerrylaneHome1", " Ferrylane Home"), &QAction::triggered, this,
            [this] { OpenHomePage(); });
    QAction* check = entry(HelpMenu, "checknewversion1", " Check new version");
    check->setVisible(false);
    connect(check, &QAction::triggered, this, [this] { CheckNewVersion(); });
    connect(entry(HelpMenu, "About2", " About"), &QAction::triggered, this,
            [this] { ShowAbout(); });
    separator(HelpMenu, "N2");
    connect(entry(HelpMenu, "Exit2", " Exit"), &QAction::triggered, this, [this] { close(); });

    const std::pair<PictureButton*, QMenu*> buttons[] = {{jobbutton, JobMenu},
                                                         {actionbutton, ActionMenu},
                                                         {viewbutton, ViewMenu},
                                                         {toolsbutton, ToolsMenu},
                                                         {HelpButton, HelpMenu}};
    for (const auto& [button, menu] : buttons) {
        menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
        // The name of the button's normal picture is its object name followed by 1, so jobbutton
        // gives "jobbutton1". OpenMenu puts that picture back when the menu closes.
        const QString normal = button->objectName() + u'1';
        connect(button, &PictureButton::OnClick, this,
                [this, button, menu, normal] { OpenMenu(button, menu, normal); });
    }
}

// The handler is connected before the popup opens, and as a single shot: the menu object lives on
// between openings, so a lasting connection would add one more handler each time. popup() returns
// at once, which is why the picture is restored from aboutToHide and not after the call.
void MainWindow::OpenMenu(PictureButton* button, QMenu* menu, const QString& picture) {
    // The button shows its normal picture again once the menu has closed.
    connect(
        menu, &QMenu::aboutToHide, button, [button, picture] { SetHoverImage(button, picture); },
        Qt::SingleShotConnection);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Lays out the whole window from its present size, and runs again on each resize. The left parts
// keep their place, the header middle, strip and page stretch, and the right parts move with the
// right edge.
void MainWindow::PlaceControls() {
    const int width = this->width();
    const int height = this->height();
    // How far the right edge is from its designed place. In a window 100 pixels wider than
    // kClientWidth, the button designed at left 512 lands at 612; in a narrower window the shift
    // is negative.
    const int shift = width - kClientWidth;
    imgHeader->setGeometry(0, 0, kHeaderLeftWidth, kHeaderHeight);
    // The middle picture takes what the fixed 420 and 23 pixels at the sides leave, so a width of
    // 892 gives it 449. The lower bound of 0 keeps a very narrow window from asking for a negative
    // width.
    Image8->setGeometry(kHeaderLeftWidth, 0,
                        std::max(0, width - kHeaderLeftWidth - kHeaderRightWidth), kHeaderHeight);
    Image4->setGeometry(width - kHeaderRightWidth, 0, kHeaderRightWidth, kHeaderHeight);
    PictureButton* const menuButtons[] = {jobbutton, actionbutton, viewbutton, toolsbutton,
                                          HelpButton};
    for (size_t i = 0; i < std::size(kMenuButtons); ++i) {
        const AnchoredPlace& place = kMenuButtons[i];
        menuButtons[i]->setGeometry(place.left + shift, place.top, place.width, place.height);
    }
    PictureButton* const windowButtons[] = {MinBtn, BigBtn, CloseBtn};
    for (size_t i = 0; i < std::size(kWindowButtons); ++i) {
        const AnchoredPlace& place = kWindowButtons[i];
        windowButtons[i]->setGeometry(place.left + shift, place.top, place.width, place.height);
    }
    const int stripWidth = std::max(0, width - kAddJobWidth - kStripEndWidth);
    m_stripArea->setGeometry(kAddJobWidth, kHeaderHeight, stripWidth, kJobBarHeight);
    m_stripBack->setGeometry(0, 0, stripWidth, kJobBarHeight);
    m_stripLeft->setGeometry(0, 0, StripArrow::kWidth, kJobBarHeight);
    m_stripRight->setGeometry(stripWidth - StripArrow::kWidth, 0, StripArrow::kWidth,
                              kJobBarHeight);
    // Has to follow the new geometry of m_stripArea, since it works out the strip's limits and the
    // arrows' visibility from that width.
    KeepStripInView();
    m_stripEnd->setGeometry(width - kStripEndWidth, kHeaderHeight, kStripEndWidth, kJobBarHeight);
    const int pageTop = kHeaderHeight + kJobBarHeight;
    const int pageHeight = std::max(0, height - pageTop - kBottomBorder);
    m_frameLeft->setGeometry(0, pageTop, kLeftBorder, pageHeight);
    m_frameRight->setGeometry(width - kRightBorder, pageTop, kRightBorder, pageHeight);
    m_frameBottom->setGeometry(0, height - kBottomBorder, width, kBottomBorder);
    Notebook1->setGeometry(kLeftBorder, pageTop, std::max(0, width - kLeftBorder - kRightBorder),
                           pageHeight);
}

int MainWindow::StripAreaWidth() const { return m_stripArea->width(); }

// Titles come from the page widgets themselves: the welcome page and each job page get theirs as
// windowTitle when they are made. An index outside the stack gives an empty string.
QString MainWindow::PageTitle(int page) const {
    QWidget* widget = Notebook1->widget(page);
    return widget ? widget->windowTitle() : QString();
}

// A window can be shown many times, for example after it was minimised, so the two flags limit
// centring and page building to the first time. Without m_built, a second show would add every
// job's page and button again.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen(this);
    }
    if (!m_built) {
        m_built = true;
        BuildJobPages();
        // The keys start in the current job's tree, or on the button that adds the first job.
        if (JobPage* page = CurrentView()) {
            page->vst_Results->setFocus(Qt::OtherFocusReason);
        } else {
            m_welcome->NewJobButton->setFocus(Qt::OtherFocusReason);
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
}

// Handles wheel turns for the strip area and passes other events on to QWidget.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel over the strip brings jobs into view that lie beyond its edges.
    if (watched == m_stripArea && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // One notch of a common mouse wheel is 120 units, so it moves the strip by one button. A
        // positive delta moves the strip to the right, towards the earlier jobs.
        const int steps = wheel->angleDelta().y() / 120;
        if (steps != 0) {
            // The furthest left the strip may go. With an area of 600 pixels and a strip of 900 it
            // is -300, which puts the last button at the right edge; with a strip of 400 it is 0
            // and the strip stays put. It cannot exceed 0, as std::clamp requires its lower bound
            // not to be above the upper one.
            const int lowest = std::min(0, m_stripArea->width() - m_stripWidth);
            MoveStrip(std::clamp(Pl_jobs->x() + steps * kJobButtonWidth, lowest, 0));
        }
        // The event counts as handled even when the strip did not move, so the wheel does not go
        // on to the widgets behind it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Pages and the job strip ----

QString MainWindow::JobName(int index) const {
    const Job* job = m_jobs.SyncTaskAt(index);
    return job ? FromStd(job->SyncName) : QString();
}

// False for a position without a job as well as for a deleted one, so callers need no separate
// range check.
bool MainWindow::JobLive(int index) const {
    const Job* job = m_jobs.SyncTaskAt(index);
    return job && job->ListState != Job::kDeleted;
}

// Gives the name of the first busy session in list order, or an empty string when none is busy.
// Each session gets this as a callback in AddJobPage, so that it can learn which job is running in
// the window.
std::string MainWindow::RunningJobName() const {
    for (const JobRecord& record : m_records) {
        const JobSession& session = record.session->Session();
        if (session.Busy()) return session.BoundJob().SyncName;
    }
    return {};
}

// The result has one entry per record, in the same order. An entry is null as long as SyncView has
// not built the view of that job, so callers must test each one.
std::vector<JobPage*> MainWindow::SyncViews() const {
    std::vector<JobPage*> views;
    views.reserve(m_records.size());
    for (const JobRecord& record : m_records) views.push_back(record.view);
    return views;
}

// Leaves out records that have no button yet, so the list can be shorter than m_records. Buttons
// of deleted jobs are hidden, not removed, and are still in it.
std::vector<PictureButton*> MainWindow::JobButtons() const {
    std::vector<PictureButton*> buttons;
    for (const JobRecord& record : m_records)
        if (record.button) buttons.push_back(record.button);
    return buttons;
}

std::vector<PictureButton*> MainWindow::JobLabels() const {
    std::vector<PictureButton*> captions;
    for (const JobRecord& record : m_records)
        if (record.caption) captions.push_back(record.caption);
    return captions;
}

// The record keeps ownership; the pointer is good until TearDownJobPages resets the session. A
// position out of range, -1 from CurrentIndex included, gives null.
SessionHost* MainWindow::JobSessionAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) return nullptr;
    return m_records[static_cast<size_t>(index)].session.get();
}

// Makes the records for all jobs first and the buttons afterwards, because AddJobButton hands each
// new button to the first record that has none. With an empty list the welcome page stays in
// front. Call it only with m_records empty, as at the first show or after TearDownJobPages.
void MainWindow::BuildJobPages() {
    m_selectFirstButton = true;
    m_stripWidth = 0;
    QStringList names;
    for (int i = 0; i < m_jobs.Count(); ++i) {
        names.append(JobName(i));
        AddJobPage(i);
    }
    AddJobButtons(names);
    if (!names.isEmpty()) ShowJobPage(0);
}

// Adds an empty page and a session for the job at index, which must be the next free position in
// m_records: the callbacks below keep that index and use it to find the record again.
void MainWindow::AddJobPage(int index) {
    Job* job = m_jobs.SyncTaskAt(index);
    JobRunState* run = m_jobs.RunStateAt(index);
    if (job == nullptr || run == nullptr) return;
    auto* page = new QWidget(Notebook1);
    page->setWindowTitle(FromStd(job->SyncName));
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    Notebook1->addWidget(page);
    JobRecord record;
    record.page = page;
    record.session = std::make_unique<SessionHost>(*job, *run, m_setup.dataFolder);
    // This reference outlives the move of the record below and later growth of the vector, since
    // only the unique_ptr moves and the SessionHost stays where it is.
    SessionHost& session = *record.session;
    m_records.push_back(std::move(record));
    // The session exists for every job, its view only once it is needed: when its page
    // shows, or when the session starts to act (a start or period trigger). A long list of
    // jobs thus opens in the time of its buttons.
    session.SetPageNeeded([this, index] { SyncView(index); });
    session.SetRunningJob([this] { return RunningJobName(); });
    if (m_setup.prepareJob) m_setup.prepareJob(session);
    // A job marked deleted is shown and never run.
    session.Session().Bind();
}

// Returns the view of a job and builds it on the first call. It can be called by ShowJobPage, by
// DeleteJob or by the session itself, so a second call must hand back the same view and not stack
// another one in the page. The page widget is the view's parent and deletes it.
JobPage* MainWindow::SyncView(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) return nullptr;
    JobRecord& record = m_records[static_cast<size_t>(index)];
    if (record.view != nullptr) return record.view;
    auto* view = new JobPage(*record.session, record.page);
    record.page->layout()->addWidget(view);
    record.view = view;
    // A folder chosen on the page changes the job as an edit does.
    connect(view, &JobPage::JobEdited, this, [this] { KeepJobs(); });
    connect(view, &JobPage::RunProgress, this,
            [this, index](int percent) { ShowRunProgress(index, percent); });
    return view;
}

// Appends a button for each name at the strip's right end. m_stripWidth is both the width so far
// and the left edge of the next button, so three names on an empty strip go to 0, 1 and 2 times
// kJobButtonWidth.
void MainWindow::AddJobButtons(const QStringList& names) {
    for (const QString& name : names) {
        AddJobButton(name, m_selectFirstButton, m_stripWidth);
        m_stripWidth += kJobButtonWidth;
        // Only the first button after BuildJobPages gets the selected look. If the list was empty
        // then, the flag is still set when the first job is added later.
        m_selectFirstButton = false;
        if (m_current == nullptr && !m_records.empty()) m_current = m_records.front().button;
    }
    Pl_jobs->resize(m_stripWidth, kStripHeight);
    KeepStripInView();
    OrderFocus();
}

// Makes the button and its caption for the next record that lacks a button. The caption is a
// second control lying on top of the button, so both need the hint, the cursor and a click handler
// that leads to SelectJob.
void MainWindow::AddJobButton(const QString& name, bool selected, int left) {
    // Every job has its record already; the first one without a button gets this one.
    const auto position = static_cast<size_t>(
        std::find_if(m_records.begin(), m_records.end(),
                     [](const JobRecord& record) { return record.button == nullptr; }) -
        m_records.begin());
    if (position >= m_records.size()) return;
    JobRecord& record = m_records[position];
    auto* button = new PictureButton(Pl_jobs);
    button->setObjectName(QStringLiteral("JobButton%1").arg(position));
    button->setGeometry(left, 0, kJobButtonWidth, kJobButtonHeight);
    button->setToolTip(JobButtonHint());
    button->setCursor(Qt::PointingHandCursor);
    button->SetPressable(name);
    connect(button, &PictureButton::OnClick, this, [this, button] { SelectJob(button); });
    record.button = button;
    SetJobButtonLook(button, selected);
    ++m_buttonCount;

    // Every button has a caption; a job without a name gets an empty, hidden one.
    auto* label = new PictureButton(Pl_jobs);
    label->setObjectName(QStringLiteral("JobLabel%1").arg(position));
    label->setFont(ArialFont(12));
    QPalette white = label->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(white);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextFormat(Qt::PlainText);  // a name from a file is never read as markup
    // A name longer than its button is cut with an ellipsis; the tooltip holds all of it.
    const QString shown =
        label->fontMetrics().elidedText(name, Qt::ElideRight, kJobButtonWidth - 2 * kCaptionMargin);
    label->setText(shown);
    const QString hint = shown == name ? JobButtonHint() : name + u'\n' + JobButtonHint();
    label->setToolTip(hint);
    // Replaces the hint set above, now that it is known whether the name was cut.
    button->setToolTip(hint);
    label->adjustSize();
    label->resize(label->width(), kCaptionHeight);
    // Centres the caption on its button. With a button 100 wide at left 0 and a caption 40 wide,
    // this gives 100 - (40 + 100) / 2 = 30, leaving 30 pixels free on both sides.
    label->move(left + kJobButtonWidth - (label->width() + kJobButtonWidth) / 2, kCaptionTop);
    connect(label, &PictureButton::OnClick, this, [this, position] {
        if (position < m_records.size()) SelectJob(m_records[position].button);
    });
    label->setVisible(!name.isEmpty());
    // Children added to a window that is already visible stay hidden until they are shown, so the
    // button needs this call when a job is added later.
    button->show();
    label->raise();
    record.caption = label;
}

void MainWindow::SetJobButtonLook(PictureButton* button, bool selected) {
    // The two looks are decoded once: a long list has a button per job.
    const qreal ratio = button->devicePixelRatioF();
    QPixmap& look = selected ? m_selectedLook : m_normalLook;
    // The kept picture is loaded again when the pixel ratio differs, as it can after a move to a
    // screen with another scale. The buttons then share the new pixmap.
    if (look.isNull() || look.devicePixelRatio() != ratio)
        look = selected ? LoadPicture(u"IEB2", u"JPG", ratio) : LoadPicture(u"IEB1", u"JPG", ratio);
    button->SetPicture(look);
}

// Takes a job index and adds 1 to step over the welcome page. The view is built before the page
// comes to the front, so the page does not appear empty. An index without a page is ignored.
void MainWindow::ShowJobPage(int index) {
    if (index < 0 || index + 1 >= Notebook1->count()) return;
    SyncView(index);
    Notebook1->setCurrentIndex(index + 1);
}

// Moves the selected look from the old button to the new one and shows the page of the job that
// owns it. The record is looked up by the button's address, so the caller needs no index.
void MainWindow::SelectJob(PictureButton* button) {
    if (m_current != nullptr && m_current != button) SetJobButtonLook(m_current, false);
    SetJobButtonLook(button, true);
    m_current = button;
    const auto found =
        std::find_if(m_records.begin(), m_records.end(),
                     [button](const JobRecord& record) { return record.button == button; });
    if (found != m_records.end()) ShowJobPage(static_cast<int>(found - m_records.begin()));
}

void MainWindow::ShowRunProgress(int index, int percent) {
    // The title is what the task bar shows of a borderless window.
    const QString title = QString::fromUtf16(kTitle);
    setWindowTitle(percent >= 0
                       ? QStringLiteral("%1% %2 \u2013 %3").arg(percent).arg(JobName(index), title)
                       : title);
    m_taskBar.Show(percent);
}

// Strip moves go through here so that the arrows match the position. With an area of 600, a strip
// of 900 and left at -300, the left arrow shows and the right one does not, as -300 + 900 is not
// above 600. The arrows are raised because the strip passes beneath them.
void MainWindow::MoveStrip(int left) {
    Pl_jobs->move(left, 0);
    // The arrows show on the sides where jobs lie out of sight.
    m_stripLeft->setVisible(left < 0);
    m_stripRight->setVisible(left + m_stripWidth > m_stripArea->width());
    m_stripLeft->raise();
    m_stripRight->raise();
}

void MainWindow::KeepStripInView() {
    // The strip never leaves room unused at its end while jobs lie to the left, and never
    // moves at all while every job fits.
    const int lowest = std::min(0, m_stripArea->width() - m_stripWidth);
    MoveStrip(std::clamp(Pl_jobs->x(), lowest, 0));
}

// A step of 1 shows later jobs and -1 earlier ones.
void MainWindow::ScrollStrip(int step) {
    const int lowest = std::min(0, m_stripArea->width() - m_stripWidth);
    // Whole buttons at a time, from the first one fully in view.
    const int first = (-Pl_jobs->x() + kJobButtonWidth - 1) / kJobButtonWidth;
    MoveStrip(std::clamp(-(first + step) * kJobButtonWidth, lowest, 0));
}

// Gives -1 when no job is selected and also when the welcome page shows, since its stack index 0
// less 1 is -1. Commands use this to do nothing without a job.
int MainWindow::CurrentIndex() const {
    if (m_current == nullptr) return -1;
    return Notebook1->currentIndex() - 1;
}

bool MainWindow::AnyJobBusy() const {
    return std::any_of(m_records.begin(), m_records.end(),
                       [](const JobRecord& record) { return record.session->Session().Busy(); });
}

// Takes down the sessions, pages and buttons but leaves m_jobs alone. Used by the destructor and
// by an import, after which BuildJobPages can start afresh.
void MainWindow::TearDownJobPages() {
    // The sessions go first: each stops its worker and waits for it, and none asks for a
    // page any more. With the empty page showing, taking a page away never brings another
    // one up (which lays it out and walks every page of the stack), and taking them from the
    // back never moves the ones left.
    for (JobRecord& record : m_records) record.session->SetPageNeeded({});
    // From here until m_records.clear() the records hold null sessions, so nothing in between may
    // call methods such as AnyJobBusy, which use each session without a test.
    for (auto record = m_records.rbegin(); record != m_records.rend(); ++record)
        record->session.reset();
    Notebook1->setCurrentIndex(0);
    for (auto record = m_records.rbegin(); record != m_records.rend(); ++record) {
        // Deleting the page also removes it from Notebook1 and deletes the view inside it, so the
        // view needs no delete of its own.
        delete record->page;
        delete record->caption;
        delete record->button;
    }
    m_records.clear();
    m_current = nullptr;
    Notebook1->setCurrentIndex(0);
    Pl_jobs->setGeometry(0, 0, 0, kStripHeight);
    m_stripWidth = 0;
    m_buttonCount = 0;
    // Hides both arrows, as the strip is now at 0 with no width.
    MoveStrip(0);
}

// ---- Commands ----

void MainWindow::AddJob() {
    JobEditorDialog editor(m_jobs, JobEditorDialog::kNewJob, this);
    editor.exec();
    if (!editor.Result()) return;
    // The new job is looked for right behind the last known one. If the list has no job there,
    // nothing is added to the window.
    const int index = static_cast<int>(m_records.size());
    if (m_jobs.SyncTaskAt(index) == nullptr) return;
    // The page must come before the button, which AddJobButton gives to the first record without
    // one. Since the earlier records have theirs, it goes to the record just added, the one back()
    // returns below.
    AddJobPage(index);
    AddJobButtons({JobName(index)});
    SelectJob(m_records.back().button);
    // The strip scrolls only when the new job would be out of sight.
    BringJobIntoView(m_records.back().button);
    KeepJobs();
}

// Lets the user change the current job, then binds its session again to the edited job and its run
// state. A cancelled dialog leaves the session and the saved list as they were.
void MainWindow::EditJob() {
    const int index = CurrentIndex();
    if (index < 0) return;
    JobEditorDialog editor(m_jobs, index, this);
    editor.exec();
    if (!editor.Result()) return;
    Job* job = m_jobs.SyncTaskAt(index);
    JobRunState* run = m_jobs.RunStateAt(index);
    if (SessionHost* session = JobSessionAt(index); session && job && run)
        session->Session().Bind(*job, *run);
    KeepJobs();
}

// Marks the current job as deleted and hides its button and caption. Its record and page stay,
// because erasing them would shift the later positions that callbacks and Notebook1 rely on.
void MainWindow::DeleteJob() {
    const int index = CurrentIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) return;
    const auto position = static_cast<size_t>(index);
    JobRecord& record = m_records[position];
    if (SyncView(index) == nullptr) return;
    JobSession& session = record.session->Session();
    if (session.Busy()) {
        ShowWarningMessage(this,
                           QStringLiteral("\"%1\" is analysing or synchronising now. Cancel it or "
                                          "wait until it ends, then delete it.")
                               .arg(JobName(index)));
        return;
    }
    QMessageBox question(
        QMessageBox::NoIcon, QString::fromUtf16(kTitle),
        QStringLiteral("Are you going to delete ") + JobName(index) + QStringLiteral(" ? "),
        QMessageBox::Yes | QMessageBox::No, this);
    question.setTextFormat(Qt::PlainText);
    if (question.exec() != QMessageBox::Yes) return;
    // The session may have started a run while the question was open.
    if (session.Busy()) return;

    // The mark comes before the loop below, which asks JobLive and so passes over this job as well
    // as those deleted earlier.
    m_jobs.MarkSyncTaskDeleted(index);
    session.Disarm();
    record.button->hide();
    record.caption->hide();
    record.caption->clear();
    // Closes the gap: each live job behind the deleted one moves one button to the left. With A, B
    // and C at 0, 1 and 2 button widths, deleting B brings C to 1 and cuts the strip from 3 widths
    // to 2.
    for (size_t k = position; k < m_records.size(); ++k) {
        if (!JobLive(static_cast<int>(k))) continue;
        PictureButton* caption = m_records[k].caption;
        PictureButton* button = m_records[k].button;
        caption->move(caption->x() - kJobButtonWidth, caption->y());
        button->move(button->x() - kJobButtonWidth, button->y());
    }
    m_stripWidth -= kJobButtonWidth;
    Pl_jobs->resize(m_stripWidth, kStripHeight);
    KeepStripInView();
    // The first live job in the list becomes the current one, whichever neighbour the deleted job
    // had. With none left, the welcome page comes up.
    size_t live = 0;
    while (live < m_records.size() && !JobLive(static_cast<int>(live))) ++live;
    if (live < m_records.size()) {
        SelectJob(m_records[live].button);
        MoveStrip(0);
    } else {
        m_current = nullptr;
        Notebook1->setCurrentIndex(0);
    }
    KeepJobs();
}

// Replaces the whole task list with the one in a chosen file. Each dialog runs its own event loop,
// in which a period trigger can start a run, so AnyJobBusy is asked again after each of them.
void MainWindow::ImportJobs() {
    if (AnyJobBusy()) {
        ShowWarningMessage(this,
                           QStringLiteral("A job is analysing or synchronising now. Cancel it or "
                                          "wait until it ends, then import the task list."));
        return;
    }
    QFileDialog dialog(this, QString(), QString(), QString::fromLatin1(kTaskListFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = dialog.selectedFiles().constFirst().toStdString();
    if (AnyJobBusy()) return;

    // The file is read once on its own first, so a file that holds no job costs the user
    // neither the list nor the pages.
    JobList probe;
    const TaskListLoadResult trial = LoadTaskList(path, probe);
    if (!trial.fileFound || trial.jobsRead == 0) {
        const std::string why = LoadMessage(path, trial);
        ShowWarningMessage(
            this, why.empty() ? QStringLiteral("The file holds no job; nothing was imported.")
                              : FromStd(why));
        return;
    }
    // The jobs of the file take the place of the jobs here: the user says so first.
    if (const int live = static_cast<int>(LiveJobPositions().size()); live > 0) {
        QMessageBox question(
            QMessageBox::Question, QString::fromUtf16(kTitle),
            QStringLiteral("The %1 in Twinfold will be replaced by the %2 of\n%3\n\n"
                           "Replace them?")
                .arg(live == 1 ? QStringLiteral("job") : QStringLiteral("%1 jobs").arg(live),
                     trial.jobsRead == 1 ? QStringLiteral("job")
                                         : QStringLiteral("%1 jobs").arg(trial.jobsRead),
                     QString::fromStdString(path)),
            QMessageBox::Yes | QMessageBox::No, this);
        question.setObjectName(QStringLiteral("ImportQuestion"));
        question.setTextFormat(Qt::PlainText);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes || AnyJobBusy()) return;
    }
    // The pages and sessions go before the list is replaced, because the sessions were made from
    // jobs and run states that live in m_jobs.
    TearDownJobPages();
    // This reads the file a second time, after the trial, so its own result is what gets reported
    // to the user.
    const TaskListLoadResult result = ImportTaskList(path, m_jobs);
    BuildJobPages();
    if (const std::string why = ImportMessage(path, result); !why.empty()) {
        ShowWarningMessage(this, FromStd(why));
    }
    // Writes the imported jobs to the window's own task list file; the chosen file is only the
    // source.
    KeepJobs();
}

// Writes the list to a chosen file and leaves the window's own task list file as the place for
// later saves. Without a current job it does nothing.
void MainWindow::ExportJobs() {
    if (CurrentIndex() < 0) return;
    QFileDialog dialog(this, QString(), QString(), QString::fromLatin1(kTaskListFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const TaskListExportResult result =
        ExportTaskList(m_jobs, dialog.selectedFiles().constFirst().toStdString());
    if (const std::string why = ExportMessage(result); !why.empty()) {
        ShowWarningMessage(this, FromStd(why));
    }
}

void MainWindow::ShowOptions() {
    OptionsDialog options(this);
    options.exec();
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

// Uses the opener from the setup if there is one, and the desktop's handler otherwise. The result
// tells whether the address was taken.
bool MainWindow::OpenAddress(const QUrl& address) {
    return m_setup.openUrl ? m_setup.openUrl(address) : QDesktopServices::openUrl(address);
}

void MainWindow::OpenHelpGuide() {
    // The file is checked first, so a missing guide is not handed to the desktop at all. Both
    // cases end in the same message, which names the path.
    if (!QFileInfo(m_setup.helpGuide).isFile() ||
        !OpenAddress(QUrl::fromLocalFile(m_setup.helpGuide))) {
        ShowWarningMessage(this,
                           QStringLiteral("The help could not be opened: ") + m_setup.helpGuide);
    }
}

void MainWindow::OpenHomePage() {
    // Only web addresses are handed to the desktop: a file or another scheme in the settings
    // could otherwise start a program.
    QUrl address(RegistryInfo.HomePage.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"https" && scheme != u"http") || address.host().isEmpty())
        address = QUrl(QString::fromUtf16(kVendorHomePage));
    OpenAddress(address);
}

void MainWindow::CheckNewVersion() {
    // DM() can give null, and then the command does nothing.
    if (UpdateCheck* module = DM()) module->CheckForUpdate(true);
}

// The button's tag holds the state: 0 for normal, 1 for filling the screen. The window is sized to
// the available area, which leaves out the task bar, and Qt's own maximised state is not used.
// Going back gives the fixed restored size in the middle of the screen, not the place the window
// had before.
void MainWindow::SwitchMaximised() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    if (BigBtn->Tag() == 0) {
        setGeometry(available);
        BigBtn->SetTag(1);
        return;
    }
    BigBtn->SetTag(0);
    resize(kRestoredWidth, kRestoredHeight);
    move(available.x() + (available.width() - kRestoredWidth) / 2,
         available.y() + (available.height() - kRestoredHeight) / 2);
}

// ---- Start, handover and end ----

void MainWindow::StartHandedOver() {
    // A window that has closed and saved its jobs is on its way out and stays closed.
    if (m_saved) return;
    // show() alone would leave a minimised window minimised, so it is restored first.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // Comes after show(), because on a window that was not shown before it is the show event that
    // creates the sessions in m_records.
    for (JobRecord& record : m_records) record.session->Session().ApplyStartTriggers();
}

// Closes one modal dialog per pass and queues itself again. The dialog's exec() returns only when
// control goes back to its event loop, so closing the window in the same call would pull it away
// beneath code that is still running.
void MainWindow::CloseForShutdown() {
    // Dialogs over the window are closed first, each as its Cancel does; the window closes
    // once the last of them has returned.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        QPointer<MainWindow> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->CloseForShutdown();
            },
            Qt::QueuedConnection);
        return;
    }
    if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
    // Set just before close(), so that StopRunsToClose stops the runs without asking.
    m_closingForShutdown = true;
    close();
}

// Stopping comes before saving, and a No to the question keeps the window open with nothing
// written. Once m_saved is set, a further close goes straight through without asking or saving
// again.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_saved && !StopRunsToClose()) {
        event->ignore();
        return;
    }
    if (!m_saved) SaveJobs(true);
    event->accept();
}

// Saves after each change while the window stays open. It leaves m_saved alone, so the close still
// writes the list once more. The signal goes out before the warning, which blocks until the user
// answers it.
void MainWindow::KeepJobs() {
    const TaskListSaveResult result = SaveTaskList(m_jobs, m_setup.taskListPath);
    emit JobsKept(result.written);
    const std::string message = SaveMessage(m_setup.taskListPath, result);
    if (message.empty()) return;
    std::fprintf(stderr, "%s\n", message.c_str());
    ShowWarningMessage(
        this, result.written
                  ? FromStd(message)
                  : QStringLiteral("The jobs could not be saved.\n") + FromStd(message) +
                        QStringLiteral("\n\nThey stay in Twinfold while it runs; every change "
                                       "and the close try to save them again."));
}

// Returns false only when the user refuses to stop the runs; with nothing running it returns true
// at once.
bool MainWindow::StopRunsToClose() {
    if (!AnyJobBusy()) return true;
    if (!m_closingForShutdown) {
        QStringList running;
        for (size_t i = 0; i < m_records.size(); ++i) {
            const JobSession& session = m_records[i].session->Session();
            if (!session.Busy()) continue;
            running << JobName(static_cast<int>(i)) + (session.Synchronising()
                                                           ? QStringLiteral(" is synchronising")
                                                           : QStringLiteral(" is analyzing"));
        }
        // The list has at least one entry here, since AnyJobBusy was true above, and takeLast()
        // needs that. Taking the last one off also leaves the list empty exactly when one job
        // runs, which then picks "it" over "them". Three jobs read as "A is analyzing, B is
        // synchronising and C is analyzing".
        const QString last = running.takeLast();
        const QString who =
            running.isEmpty() ? last
                              : running.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        QMessageBox question(QMessageBox::Question, QString::fromUtf16(kTitle),
                             who + (running.isEmpty() ? QStringLiteral(". Stop it and close?")
                                                      : QStringLiteral(". Stop them and close?")),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setObjectName(QStringLiteral("StopRunsQuestion"));
        question.setTextFormat(Qt::PlainText);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes) return false;
    }
    const QString why = m_closingForShutdown ? QStringLiteral("the session ended")
                                             : QStringLiteral("the window was closed");
    // Each session is told, not just those named in the question, so a run that began while the
    // question was open is stopped too.
    for (JobRecord& record : m_records) record.session->StopRun(why);
    return true;
}

// Makes the last save, repeating it as long as it fails and the user picks Retry. Either way out
// sets m_saved and sends JobsWritten once, so the destructor does not try again after the user has
// given up.
bool MainWindow::SaveJobs(bool askOnFailure) {
    for (;;) {
        const TaskListSaveResult result = SaveTaskList(m_jobs, m_setup.taskListPath);
        const std::string message = SaveMessage(m_setup.taskListPath, result);
        if (result.written) {
            m_saved = true;
            // A message that comes with a successful write goes to stderr only, so it does not
            // hold up the close.
            if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
            emit JobsWritten(true);
            return true;
        }
        std::fprintf(stderr, "%s\n", message.c_str());
        if (!askOnFailure) break;
        QMessageBox box(QMessageBox::Warning, QString::fromUtf16(kTitle),
                        QStringLiteral("The jobs could not be saved.\n") + FromStd(message) +
                            QStringLiteral("\n\nFree some space or fix the folder, then retry."),
                        QMessageBox::Retry | QMessageBox::Discard, this);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Retry);
        // Discard, or closing the box in another way, ends the attempts.
        if (box.exec() != QMessageBox::Retry) break;
    }
    m_saved = true;  // given up: the file keeps what it held
    emit JobsWritten(false);
    return false;
}

}  // namespace twinfold
