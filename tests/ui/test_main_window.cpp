/*
 * Drives the main window as a user would, through its menus, buttons and dialogs, and checks the
 * job strip, the pages, the job list and the task list file against one another. A test usually
 * fills the program-wide job list, opens the window on it, sets a watch for the dialog to come and
 * then clicks. Job i has its button, caption and view at index i, and its page at i + 1, because
 * page 0 is the default page. Tests with running jobs hold the folder locks themselves, so that a
 * synchronisation stays waiting until it is stopped.
 */
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/RunLock.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateSettings.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LocalJob.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/SessionHost.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/SplashWindow.h"

namespace twinfold {
namespace {

using test::Click;
using test::LocalJob;
using test::TempDir;
using test::WhenShown;

// Root writes into any folder whatever its mode. To make a read-only folder hold for this
// thread (the one the window saves on), the rights to override file modes are set aside while
// the object lives.
class FileModesHold {
  public:
    // Without root, or when the rights cannot be read, the object does nothing and m_reduced stays
    // false. Header pid 0 means the calling thread, so other threads keep their rights.
    FileModesHold() {
        if (geteuid() != 0 || syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // The three rights have numbers below 32, so they all lie in the first of the two words.
        // Only the effective set is lowered; the permitted set stays as it was, which is what lets
        // the destructor raise them again.
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_reduced = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FileModesHold() {
        // Restores only what was really lowered; m_saved may hold nothing useful when the
        // constructor returned early.
        if (m_reduced) syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would give the rights back when it died, while the first object was still meant to
    // hold them down.
    FileModesHold(const FileModesHold&) = delete;
    FileModesHold& operator=(const FileModesHold&) = delete;

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface passes 64 bits as two 32-bit structures, so a single
    // one would be overrun by the call.
    __user_cap_data_struct m_saved[2]{};
    bool m_reduced = false;
};

// Reads the file back from the disk into a list of its own, so the result shows what was written
// and not what the window holds. The names keep the file's order; a file that yields no jobs gives
// an empty vector.
std::vector<std::string> NamesIn(const std::string& taskList) {
    JobList read;
    LoadTaskList(taskList, read);
    std::vector<std::string> names;
    for (int i = 0; i < read.Count(); ++i) names.push_back(read.SyncTaskAt(i)->SyncName);
    return names;
}

// Compares pixels rather than pixmap handles, with the expected picture loaded at the shown one's
// ratio so that both have the same size.
bool SamePicture(const QPixmap& shown, const char16_t* name) {
    return shown.toImage() == LoadPicture(name, u"JPG", shown.devicePixelRatio()).toImage();
}

// Gives each test an own temporary home, two job folders and an empty program-wide job list. Jobs
// and `taskList` must be set up before Open, because the window receives them when it is built.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::TestApp();
        // The job list outlives a test, so it is made anew both before and after one; jobs left by
        // a test would otherwise show up as buttons in the next.
        CreateSyncTaskList();
        test::MakeDirs(left);
        test::MakeDirs(right);
    }
    void TearDown() override { CreateSyncTaskList(); }

    // Names count from 1 and indexes from 0: "Job 1" is at index 0. A window that is already open
    // gets no button from this, so call it before Open.
    void AddStoredJobs(int count) {
        for (int i = 0; i < count; ++i) {
            SyncTaskList().AppendLoaded(
                std::make_unique<Job>(LocalJob("Job " + std::to_string(i + 1), left, right)));
        }
    }

    // Without `jobs` the window works on the program-wide list. A list passed in must outlive the
    // window, which keeps working on it.
    std::unique_ptr<MainWindow> Open(JobList* jobs = nullptr) {
        MainWindow::Setup setup;
        setup.jobs = jobs;
        setup.dataFolder = home / "data";
        setup.taskListPath = taskList;
        setup.helpGuide = QString::fromStdString(home / "help/index.html");
        // Addresses are recorded in `opened` instead of starting a browser, and true tells the
        // window that opening worked. The callback holds `this`, so the window must not outlive
        // the fixture.
        setup.openUrl = [this](const QUrl& address) {
            opened.append(address);
            return true;
        };
        auto window = std::make_unique<MainWindow>(setup);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Opens a menu by its button and clicks one of its entries.
    static void Choose(PictureButton* button, QMenu* menu, const char* entry) {
        // The ASSERTs below leave only this helper, not the test that called it; a failed choice
        // is therefore followed by failures in the caller.
        Click(button);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
        auto* action = menu->findChild<QAction*>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr) << entry;
        // The click goes to the middle of the entry's own rectangle, so a hidden entry, which has
        // none, cannot be chosen this way.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000));
    }

    // Adds a job with only a name through the job editor.
    static void AddThroughEditor(MainWindow& window, const QString& name) {
        // The watch is set before the click on the add button and goes away with this function, so
        // it cannot answer an editor opened later. The job gets no folders.
        const auto editor = WhenShown<JobEditorDialog>([name](JobEditorDialog* form) {
            QTest::keyClicks(form->edit_TaskName, name);
            Click(form->OkButton);
        });
        Click(window.bt_addtask);
    }

    // The position is relative to the strip, not to the window: when the strip scrolls, Pl_jobs
    // moves and this value stays.
    static int ButtonLeft(const MainWindow& window, size_t i) {
        return window.JobButtons()[i]->x();
    }

    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    TempDir home;
    // Not constant on purpose of use: a test may point it elsewhere, as long as it does so before
    // Open copies it into the setup.
    std::string taskList = home / "tasklist.tnd";
    std::string left = home / "left";
    std::string right = home / "right";
    QList<QUrl> opened;
};

TEST_F(MainWindowTest, FirstStartWithoutJobsShowsTheDefaultPageAndIgnoresJobCommands) {
    auto window = Open();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->size(), QSize(892, 759));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::white));
    // Even with no jobs the notebook holds one page, which is why a job's page number is its index
    // plus one.
    EXPECT_EQ(window->Notebook1->count(), 1);
    EXPECT_EQ(window->Notebook1->currentIndex(), 0);
    EXPECT_EQ(window->PageTitle(0), "Default");
    EXPECT_EQ(window->CurrentJobButton(), nullptr);
    EXPECT_EQ(window->JobStripWidth(), 0);

    // Edit, Delete and Export do nothing: no dialog comes.
    for (const char* entry : {"addnewjobFromTemplate1", "Delete1"})
        Choose(window->jobbutton, window->JobMenu, entry);
    // Nothing watches for a dialog here, so one that came up by mistake would be left unanswered
    // or be found by the check that follows.
    Choose(window->toolsbutton, window->ToolsMenu, "ExportTaskList1");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window->Notebook1->count(), 1);
}

TEST_F(MainWindowTest, TheFrameAndItsControlsSitWhereTheyAreDrawn) {
    auto window = Open();
    EXPECT_EQ(window->imgHeader->geometry(), QRect(0, 0, 420, 111));
    EXPECT_EQ(window->Image4->geometry(), QRect(869, 0, 23, 111));
    const std::pair<PictureButton*, QRect> places[] = {
        {window->jobbutton, {512, 39, 75, 35}},  {window->actionbutton, {587, 39, 77, 35}},
        {window->viewbutton, {664, 39, 69, 35}}, {window->toolsbutton, {733, 39, 70, 35}},
        {window->HelpButton, {803, 39, 83, 35}}, {window->MinBtn, {821, 6, 22, 17}},
        {window->BigBtn, {843, 6, 22, 17}},      {window->CloseBtn, {865, 6, 22, 17}},
        {window->bt_addtask, {0, 111, 40, 28}},
    };
    for (const auto& [control, place] : places) {
        // The object name serves twice, as the label of a failure and as the stem of the picture
        // names: "jobbutton" has "jobbutton1" and, under the mouse, "jobbutton2".
        EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
        // Normal picture, hover picture under the mouse, normal again when it leaves.
        const QString name = control->objectName();
        EXPECT_EQ(control->Picture().toImage(), LoadPicture(name + u'1', u"JPG").toImage());
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(control, &enter);
        EXPECT_EQ(control->Picture().toImage(), LoadPicture(name + u'2', u"JPG").toImage());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
        EXPECT_EQ(control->Picture().toImage(), LoadPicture(name + u'1', u"JPG").toImage());
    }
    // The page area is the window less fixed margins: 892 - 29 = 863 wide and 759 - 163 = 596
    // high. The same margins hold when the window is maximised.
    EXPECT_EQ(window->Notebook1->geometry(), QRect(10, 139, 863, 596));
}

TEST_F(MainWindowTest, MenusHoldTheirEntriesWithTheHiddenOnesHidden) {
    auto window = Open();
    struct Entry {
        QMenu* menu;
        const char* name;
        const char* caption;
        bool visible;
    };
    // Entries are looked up by object name and their captions checked apart, since the two need
    // not agree: "addnewjobFromTemplate1" is the entry that edits the current job. Captions begin
    // with a blank.
    const Entry entries[] = {
        {window->JobMenu, "addnewjob1", " add new job", true},
        {window->JobMenu, "addnewjobFromTemplate1", " Edit this job", true},
        {window->JobMenu, "Delete1", " Delete job", true},
        {window->JobMenu, "SaveasTemplate2", " Save as Template", false},
        {window->JobMenu, "Exit1", " Exit", true},
        {window->ActionMenu, "Donotcopy1", " Do not copy", true},
        {window->ActionMenu, "RighttoLeft1", " Copy Left to Right", true},
        {window->ActionMenu, "ActionmoveRight1", " Copy Right to Left", true},
        {window->ViewMenu, "Log1", " Option", true},
        {window->ToolsMenu, "ExportTaskList1", " Export Task List", true},
        {window->ToolsMenu, "ImportTaskList1", " Import Task List", true},
        {window->HelpMenu, "QuickStart1", " Quick Start", true},
        {window->HelpMenu, "FerrylaneHome1", " Ferrylane Home", true},
        {window->HelpMenu, "checknewversion1", " Check new version", false},
        {window->HelpMenu, "About2", " About", true},
        {window->HelpMenu, "Exit2", " Exit", true},
    };
    for (const Entry& entry : entries) {
        auto* action = entry.menu->findChild<QAction*>(QString::fromLatin1(entry.name));
        // Stops the test on a missing entry, because the next lines use the pointer.
        ASSERT_NE(action, nullptr) << entry.name;
        EXPECT_EQ(action->text(), QString::fromLatin1(entry.caption)) << entry.name;
        EXPECT_EQ(action->isVisible(), entry.visible) << entry.name;
    }
    EXPECT_TRUE(window->JobMenu->findChild<QAction*>("N1")->isSeparator());
    EXPECT_TRUE(window->HelpMenu->findChild<QAction*>("N2")->isSeparator());

    // A menu opens under its button's bottom-left corner and gives the button its normal
    // picture back when it closes.
    Click(window->jobbutton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->JobMenu->isVisible(); }, 5000));
    // The 35 is the button's height, so the point is its bottom-left corner in screen coordinates,
    // the system a menu's position uses.
    EXPECT_EQ(window->JobMenu->pos(), window->jobbutton->mapToGlobal(QPoint(0, 35)));
    // The hover picture is put in by hand so that the return to the normal one can be seen;
    // otherwise a menu that did nothing on closing would pass too.
    window->jobbutton->SetPicture(LoadPicture(u"jobbutton2", u"JPG"));
    window->JobMenu->close();
    EXPECT_TRUE(SamePicture(window->jobbutton->Picture(), u"jobbutton1"));
}

TEST_F(MainWindowTest, ThreeJobsGetButtonsPagesAndViewsWithTheFirstCurrent) {
    AddStoredJobs(3);
    auto window = Open();
    ASSERT_EQ(window->JobButtons().size(), 3u);
    ASSERT_EQ(window->JobLabels().size(), 3u);
    ASSERT_EQ(window->SyncViews().size(), 3u);
    EXPECT_EQ(window->Notebook1->count(), 4);
    for (size_t i = 0; i < 3; ++i) {
        PictureButton* button = window->JobButtons()[i];
        // Buttons stand side by side without gaps, 126 pixels each: the third begins at 252 and
        // ends at 378, the strip's width.
        EXPECT_EQ(button->geometry(), QRect(int(i) * 126, 0, 126, 28));
        EXPECT_TRUE(SamePicture(button->Picture(), i == 0 ? u"IEB2" : u"IEB1"));
        EXPECT_EQ(button->toolTip(), JobButtonHint());
        PictureButton* label = window->JobLabels()[i];
        EXPECT_EQ(label->text(), QString("Job %1").arg(i + 1));
        // Centres the caption on its button. A caption 40 wide gives 126 - 166 / 2 = 43, leaving
        // 43 on both sides; with an odd width such as 41 the spare pixel falls on the left (43 and
        // 42).
        EXPECT_EQ(label->x(), int(i) * 126 + 126 - (label->width() + 126) / 2);
        EXPECT_EQ(label->y(), 10);
        EXPECT_EQ(label->height(), 20);
        EXPECT_EQ(window->PageTitle(int(i) + 1), label->text());
        // SyncView makes the view if the job has none yet, whereas SyncViews only lists them and
        // may hold null for a job whose page has not been shown.
        EXPECT_EQ(window->SyncView(int(i))->Edit_LeftPath->text().toStdString(), left);
    }
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[0]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 1);
    EXPECT_EQ(window->JobStripWidth(), 378);
    EXPECT_EQ(window->Pl_jobs->geometry(), QRect(0, 0, 378, 33));
    EXPECT_EQ(window->JobButtonCount(), 3);

    // A click on a caption selects as a click on its button does; clicking the current one
    // again keeps its page.
    Click(window->JobLabels()[2]);
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[2]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 3);
    // The button that was current must lose its highlight in the same step, or two jobs would look
    // selected.
    EXPECT_TRUE(SamePicture(window->JobButtons()[0]->Picture(), u"IEB1"));
    EXPECT_TRUE(SamePicture(window->JobButtons()[2]->Picture(), u"IEB2"));
    Click(window->JobButtons()[2]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 3);
    Click(window->JobButtons()[1]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 2);
}

TEST_F(MainWindowTest, TwoJobsOfOneNameEachShowTheirOwnPage) {
    // The second job has the first one's name but swapped folders, so a window that looked pages
    // up by name would land on page 1 instead of 2.
    SyncTaskList().AppendLoaded(std::make_unique<Job>(LocalJob("Same", left, right)));
    SyncTaskList().AppendLoaded(std::make_unique<Job>(LocalJob("Same", right, left)));
    SyncTaskList().AppendLoaded(std::make_unique<Job>(LocalJob("", left, right)));
    auto window = Open();
    Click(window->JobButtons()[1]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 2);
    // A job without a name has a caption, empty and hidden, so the lists stay aligned.
    EXPECT_EQ(window->JobLabels().size(), 3u);
    EXPECT_TRUE(window->JobLabels()[2]->isHidden());
    // The button still works without a caption, and its page is found by position.
    Click(window->JobButtons()[2]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 3);
}

TEST_F(MainWindowTest, AddingJobsMakesEachCurrentAndScrollsTheStripOnlyWhenTheyDoNotFit) {
    auto window = Open();
    // The strip scrolls only once the buttons do not fit its 829 pixels: at the seventh, and
    // then just far enough to show it.
    const struct {
        int jobs;
        int stripLeft;
    } expected[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 829 - 7 * 126}};
    for (const auto& step : expected) {
        AddThroughEditor(*window, QString("Job %1").arg(step.jobs));
        ASSERT_EQ(int(window->JobButtons().size()), step.jobs);
        EXPECT_EQ(window->CurrentJobButton(), window->JobButtons().back());
        EXPECT_EQ(window->Notebook1->currentIndex(), step.jobs);
        EXPECT_EQ(window->PageTitle(step.jobs), QString("Job %1").arg(step.jobs));
        // Measured inside the strip, the seventh button is at 756 whatever the scrolling; only the
        // strip's own x tells what is in view.
        EXPECT_EQ(ButtonLeft(*window, size_t(step.jobs - 1)), 126 * (step.jobs - 1));
        // Six buttons take 756 of the 829 pixels and fit. Seven take 882, so the strip moves to
        // 829 - 882 = -53 and the last button ends exactly at the right edge.
        EXPECT_EQ(window->Pl_jobs->x(), step.stripLeft) << step.jobs << " jobs";
        EXPECT_EQ(window->JobStripWidth(), 126 * step.jobs);
    }
    // The wheel brings the first jobs back into view, and no further than the strip's start.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the strip's parent, the area the strip moves in, as the strip itself is what changes
    // place.
    QApplication::sendEvent(window->Pl_jobs->parentWidget(), &wheel);
    EXPECT_EQ(window->Pl_jobs->x(), 0);
    // A cancelled editor adds nothing.
    const auto cancel =
        WhenShown<JobEditorDialog>([](JobEditorDialog* form) { Click(form->CancelButton); });
    Click(window->bt_addtask);
    EXPECT_EQ(window->JobButtons().size(), 7u);
    // Button count and list count are compared apart, since a cancelled editor could leave a job
    // in the list without a button.
    EXPECT_EQ(SyncTaskList().Count(), 7);
}

TEST_F(MainWindowTest, EditingLocksTheNameAndApplyRebindsTheView) {
    test::WriteFile(left + "/a.txt", "a");
    AddStoredJobs(1);
    auto window = Open();
    // The first job's page is shown at the start, so its view already exists and the pointer is
    // not null.
    JobPage* view = window->SyncViews()[0];
    // The spy has to be there before the editor is applied, because the analysis that follows
    // could end before a later one was listening.
    QSignalSpy analysed(view, &JobPage::AnalysisEnded);
    const auto editor = WhenShown<JobEditorDialog>([](JobEditorDialog* form) {
        // The name is shown but locked while editing, unlike when a job is added.
        EXPECT_FALSE(form->edit_TaskName->isEnabled());
        EXPECT_EQ(form->edit_TaskName->text(), "Job 1");
        // The analysis options are on the page at index 2, so it is brought up before its box is
        // ticked.
        Click(form->PageButtons[2]);
        test::Tick(form->cb_StartAnalyze);
        Click(form->ApplyButton);
    });
    Choose(window->jobbutton, window->JobMenu, "addnewjobFromTemplate1");
    // The tick is stored as the number 1, not as a bool.
    EXPECT_EQ(SyncTaskList().SyncTaskAt(0)->StartAnalyze, 1);
    // The rebinding started the analysis at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.count() > 0; }, 30000));
    EXPECT_EQ(window->PageTitle(1), "Job 1");
}

// A folder changed in the editor and applied leaves no rows of the old folder to synchronise.
TEST_F(MainWindowTest, ApplyingAnotherFolderDropsTheResults) {
    test::WriteFile(left + "/a.txt", "a");
    const std::string elsewhere = home / "elsewhere";
    test::MakeDirs(elsewhere);
    AddStoredJobs(1);
    auto window = Open();
    JobPage* view = window->SyncViews()[0];
    QSignalSpy analysed(view, &JobPage::AnalysisEnded);
    // An analysis of the old folder comes first, so that there are rows to drop; the ASSERT on the
    // button proves that they could have been synchronised.
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.count() > 0; }, 30000));
    ASSERT_TRUE(view->BitBtn_Sync->isEnabled());
    // The watch for the inner dialog is made inside the editor's callback but owned out here, so
    // it does not end together with that callback.
    std::unique_ptr<QTimer> chooser;
    const auto editor = WhenShown<JobEditorDialog>([&](JobEditorDialog* form) {
        chooser = WhenShown<LocalFolderDialog>([&](LocalFolderDialog* choose) {
            choose->Edit_Address->setText(QString::fromStdString(elsewhere));
            Click(choose->OkButton);
        });
        Click(form->bt_BrowseLeft);
        Click(form->ApplyButton);
    });
    Choose(window->jobbutton, window->JobMenu, "addnewjobFromTemplate1");
    // If the new folder had not reached the job, the checks below would say nothing about dropped
    // results, so the test stops here.
    ASSERT_EQ(SyncTaskList().SyncTaskAt(0)->LFolder.FolerAllName, elsewhere);
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());
    EXPECT_EQ(view->lb_Status->text(), "Click Analyze to start");
    // The job's own row remains, without children: the tree is emptied of results but still has
    // its root.
    ASSERT_NE(view->Model().JobRow(), nullptr);
    EXPECT_TRUE(view->Model().JobRow()->children.empty());
    // The button is disabled, so the click must start nothing; a.txt would otherwise be copied
    // from the old left folder.
    QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
    EXPECT_FALSE(view->Busy());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(right + "/a.txt")));
}

TEST_F(MainWindowTest, DeletingTheSecondOfThreeMovesTheThirdAndSelectsTheFirst) {
    AddStoredJobs(3);
    auto window = Open();
    Click(window->JobButtons()[1]);

    // No changes nothing.
    {
        const auto no = WhenShown<QMessageBox>([](QMessageBox* box) {
            // The question is compared in full, including the blank before the question mark and
            // the one after it.
            EXPECT_EQ(box->text(), "Are you going to delete Job 2 ? ");
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            test::Answer(box, QMessageBox::No);
        });
        Choose(window->jobbutton, window->JobMenu, "Delete1");
    }
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[1]);
    EXPECT_EQ(window->JobStripWidth(), 378);

    // A caption's place depends on the width of its text, so it is remembered here and only the
    // shift is checked later.
    const int thirdCaption = window->JobLabels()[2]->x();
    {
        const auto yes =
            WhenShown<QMessageBox>([](QMessageBox* box) { test::Answer(box, QMessageBox::Yes); });
        Choose(window->jobbutton, window->JobMenu, "Delete1");
    }
    // Deleting marks the job and leaves it in the list, so the indexes of the others do not
    // change: the third job is still at 2, with its button, caption and view.
    EXPECT_EQ(SyncTaskList().SyncTaskAt(1)->ListState, Job::kDeleted);
    EXPECT_TRUE(window->JobButtons()[1]->isHidden());
    EXPECT_TRUE(window->JobLabels()[1]->isHidden());
    // The third button moves from 252 to 126, into the room of the hidden one.
    EXPECT_EQ(ButtonLeft(*window, 2), 126);
    EXPECT_EQ(window->JobLabels()[2]->x(), thirdCaption - 126);
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[0]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 1);
    EXPECT_EQ(window->Pl_jobs->x(), 0);
    // Only the two visible buttons count: 2 * 126 = 252.
    EXPECT_EQ(window->JobStripWidth(), 252);
    // The deleted job's view stays, aligned and disarmed.
    EXPECT_EQ(window->SyncViews().size(), 3u);
    EXPECT_FALSE(window->SyncViews()[1]->PeriodTimerActive());

    // The list written at the close holds the two that are left.
    window->close();
    JobList written;
    LoadTaskList(home / "tasklist.tnd", written);
    // Jobs marked deleted are left out of the file, so its indexes close up: Job 3 is at 2 in the
    // window and at 1 in what was read.
    ASSERT_EQ(written.Count(), 2);
    EXPECT_EQ(written.SyncTaskAt(0)->SyncName, "Job 1");
    EXPECT_EQ(written.SyncTaskAt(1)->SyncName, "Job 3");
}

TEST_F(MainWindowTest, DeletingTheOnlyJobShowsDefaultAndANewJobBecomesCurrent) {
    AddStoredJobs(1);
    // The period is switched on before the window opens, so that the deletion has a running timer
    // to stop.
    SyncTaskList().SyncTaskAt(0)->PeriodAnalyze = 1;
    auto window = Open();
    EXPECT_TRUE(window->SyncViews()[0]->PeriodTimerActive());
    {
        const auto yes =
            WhenShown<QMessageBox>([](QMessageBox* box) { test::Answer(box, QMessageBox::Yes); });
        Choose(window->jobbutton, window->JobMenu, "Delete1");
    }
    EXPECT_EQ(window->CurrentJobButton(), nullptr);
    EXPECT_EQ(window->Notebook1->currentIndex(), 0);
    EXPECT_FALSE(window->SyncViews()[0]->PeriodTimerActive());
    EXPECT_EQ(window->JobStripWidth(), 0);

    AddThroughEditor(*window, "Fresh");
    // The deleted job keeps its slot, so the new one gets index 1 and page 2 although it is the
    // only one to be seen.
    ASSERT_EQ(window->JobButtons().size(), 2u);
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[1]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 2);
    EXPECT_EQ(window->PageTitle(2), "Fresh");
    // Hidden buttons take no room: the new button starts at the left edge in spite of its index.
    EXPECT_EQ(ButtonLeft(*window, 1), 0);
}

TEST_F(MainWindowTest, ImportReplacesEveryPageAndAFileWithoutJobsChangesNothing) {
    AddStoredJobs(3);
    auto window = Open();
    JobList other;
    other.AppendLoaded(std::make_unique<Job>(LocalJob("Photos", left, right)));
    other.AppendLoaded(std::make_unique<Job>(LocalJob("Music", right, left)));
    const std::string otherFile = home / "other.tnd";
    ASSERT_TRUE(SaveTaskList(other, otherFile).written);
    const std::string brokenFile = home / "broken.tnd";
    // The markup is unfinished and holds no job, which makes it a file the import has to refuse.
    test::WriteFile(brokenFile, "<TaskList><Tast>");

    auto import = [&](const std::string& file) {
        const auto choose = WhenShown<QFileDialog>([file](QFileDialog* dialog) {
            EXPECT_EQ(dialog->nameFilters(), QStringList{"tnd (*.tnd)"});
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            dialog->selectFile(QString::fromStdString(file));
            // accept is a protected member of QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Choose(window->toolsbutton, window->ToolsMenu, "ImportTaskList1");
    };

    {
        // The refusal has to be closed, or its modal box would hold up the test; only its coming
        // and the unchanged counts below matter here.
        const auto refused = WhenShown<QMessageBox>([](QMessageBox* box) { box->accept(); });
        import(brokenFile);
    }
    EXPECT_EQ(window->JobButtons().size(), 3u);
    EXPECT_EQ(SyncTaskList().Count(), 3);

    // The user is asked before the jobs are replaced; No keeps them.
    const auto answer = [](QMessageBox::StandardButton button) {
        // The returned watch lives in the caller's block, so the answer "No" is gone before the
        // watch for "Yes" is set. The numbers in the text are the three stored jobs and the two in
        // the file.
        return WhenShown<QMessageBox>([button](QMessageBox* box) {
            EXPECT_EQ(box->objectName(), "ImportQuestion");
            EXPECT_TRUE(box->text().contains("3 jobs in Twinfold will be replaced by the 2 jobs"))
                << box->text().toStdString();
            test::Answer(box, button);
        });
    };
    {
        const auto no = answer(QMessageBox::No);
        import(otherFile);
    }
    EXPECT_EQ(window->JobButtons().size(), 3u);
    EXPECT_EQ(SyncTaskList().Count(), 3);
    {
        const auto yes = answer(QMessageBox::Yes);
        import(otherFile);
    }
    // Unlike a deletion, an import keeps no hidden slots: two buttons and two views remain, and
    // three pages with the default one.
    ASSERT_EQ(window->JobButtons().size(), 2u);
    EXPECT_EQ(window->SyncViews().size(), 2u);
    EXPECT_EQ(window->Notebook1->count(), 3);
    EXPECT_EQ(window->PageTitle(0), "Default");
    EXPECT_EQ(window->PageTitle(1), "Photos");
    EXPECT_EQ(window->PageTitle(2), "Music");
    EXPECT_EQ(window->JobLabels()[1]->text(), "Music");
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[0]);
    EXPECT_EQ(window->Notebook1->currentIndex(), 1);
    EXPECT_EQ(window->JobStripWidth(), 252);
    EXPECT_EQ(window->JobButtonCount(), 2);
    // "Music" has the right folder on its left side, so this tells a view of the imported job from
    // one left over from the old list.
    EXPECT_EQ(window->SyncView(1)->Edit_LeftPath->text().toStdString(), right);
}

TEST_F(MainWindowTest, ExportWritesTheJobsTheWindowHoldsNowUnderTheChosenName) {
    AddStoredJobs(1);
    // The file starts out with one job and the second is added in the window, so file and window
    // can be told apart.
    ASSERT_TRUE(SaveTaskList(SyncTaskList(), taskList).written);
    auto window = Open();
    AddThroughEditor(*window, "Added now");
    // The file on the disk is not what an export copies: the jobs held now are written.
    test::WriteFile(taskList, "<TaskList></TaskList>");
    // The name is given without an extension; the file is looked for below with ".tnd" added.
    const std::string chosen = home / "Backup";
    const auto choose = WhenShown<QFileDialog>([chosen](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Choose(window->toolsbutton, window->ToolsMenu, "ExportTaskList1");
    // A plain copy of the emptied file would give no names at all.
    EXPECT_EQ(NamesIn(chosen + ".tnd"), (std::vector<std::string>{"Job 1", "Added now"}));
}

// Every change the window makes is on the disk when the command returns, so a killed program
// loses none of them.
TEST_F(MainWindowTest, EveryChangeOfTheJobsIsWrittenAtOnce) {
    AddStoredJobs(2);
    auto window = Open();
    // JobsKept carries whether the write succeeded, so the spy gives both the number of writes and
    // their results.
    QSignalSpy kept(window.get(), &MainWindow::JobsKept);

    AddThroughEditor(*window, "Added");
    EXPECT_EQ(NamesIn(taskList), (std::vector<std::string>{"Job 1", "Job 2", "Added"}));

    // Adding made the new job current, and the menu commands act on the current one, so the first
    // has to be selected again before the edit.
    Click(window->JobButtons()[0]);
    {
        const auto editor = WhenShown<JobEditorDialog>([](JobEditorDialog* form) {
            Click(form->PageButtons[2]);
            test::Tick(form->cb_PeriodAnalyze);
            Click(form->ApplyButton);
        });
        Choose(window->jobbutton, window->JobMenu, "addnewjobFromTemplate1");
    }
    {
        JobList read;
        LoadTaskList(taskList, read);
        ASSERT_EQ(read.Count(), 3);
        // Read from the file, not from the list in memory, where the change would be seen even if
        // it had not been written.
        EXPECT_EQ(read.SyncTaskAt(0)->PeriodAnalyze, 1);
    }

    Click(window->JobButtons()[1]);
    {
        const auto yes =
            WhenShown<QMessageBox>([](QMessageBox* box) { test::Answer(box, QMessageBox::Yes); });
        Choose(window->jobbutton, window->JobMenu, "Delete1");
    }
    // In memory Job 2 is only marked as deleted, but the file must lack it at once.
    EXPECT_EQ(NamesIn(taskList), (std::vector<std::string>{"Job 1", "Added"}));

    JobList other;
    other.AppendLoaded(std::make_unique<Job>(LocalJob("Imported", left, right)));
    const std::string otherFile = home / "other.tnd";
    ASSERT_TRUE(SaveTaskList(other, otherFile).written);
    {
        // Two watches are needed together, because choosing the file is followed by the question
        // whether to replace the jobs.
        const auto choose = WhenShown<QFileDialog>([otherFile](QFileDialog* dialog) {
            dialog->selectFile(QString::fromStdString(otherFile));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const auto yes =
            WhenShown<QMessageBox>([](QMessageBox* box) { test::Answer(box, QMessageBox::Yes); });
        Choose(window->toolsbutton, window->ToolsMenu, "ImportTaskList1");
    }
    EXPECT_EQ(NamesIn(taskList), std::vector<std::string>{"Imported"});

    // One write for each of the four changes: add, edit, delete and import. A second write for the
    // same change would show up here.
    ASSERT_EQ(kept.count(), 4);
    for (const QList<QVariant>& call : kept) EXPECT_TRUE(call[0].toBool());
    // A cancelled editor changes nothing and writes nothing.
    {
        const auto cancel =
            WhenShown<JobEditorDialog>([](JobEditorDialog* form) { Click(form->CancelButton); });
        Click(window->bt_addtask);
    }
    EXPECT_EQ(kept.count(), 4);
}

// A folder chosen with Browse on a job's page is a change of the job like an edit: on the disk
// at once, so a killed program does not go back to the old folder.
TEST_F(MainWindowTest, AFolderChosenOnTheJobsPageIsWrittenAtOnce) {
    AddStoredJobs(1);
    const std::string chosen = home / "chosen";
    test::MakeDirs(chosen);
    auto window = Open();
    QSignalSpy kept(window.get(), &MainWindow::JobsKept);
    Click(window->JobButtons()[0]);
    JobPage* view = window->SyncView(0);
    ASSERT_NE(view, nullptr);
    // Replaces the folder dialog by a function that puts the path into the source; returning true
    // says that a folder was chosen.
    view->SetFolderChooser([&](QWidget*, FolderSource& source, int) {
        source.FolerAllName = chosen;
        return true;
    });
    QTest::mouseClick(view->bt_LeftBrowse, Qt::LeftButton);
    // The signal is checked before the file is read, as nothing else in this test asks for a
    // write.
    ASSERT_EQ(kept.count(), 1);
    JobList read;
    LoadTaskList(taskList, read);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.SyncTaskAt(0)->LFolder.FolerAllName, chosen);
}

// A write that fails (a folder the user may not write into) says so over the window at once,
// with the reason; the job stays in the window and is written by the next change that can be.
TEST_F(MainWindowTest, AWriteThatFailsIsReportedAtOnceAndTheJobsStay) {
    // Changed before Open, which is when the window gets the path.
    taskList = home / "read-only/tasklist.tnd";
    test::MakeDirs(home / "read-only");
    // 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(::chmod((home / "read-only").c_str(), 0500), 0);
    auto window = Open();
    QSignalSpy kept(window.get(), &MainWindow::JobsKept);
    {
        // Kept to this block, so that the second attempt further down runs with the usual rights.
        // Without it the folder's mode would not stop a test run by root.
        const FileModesHold modesHold;
        QString said;
        const auto report = WhenShown<QMessageBox>([&said](QMessageBox* box) {
            said = box->text();
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            box->accept();
        });
        AddThroughEditor(*window, "Not lost");
        EXPECT_TRUE(said.startsWith("The jobs could not be saved.")) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromStdString(taskList))) << said.toStdString();
        // EACCES is the error for a refused permission; its system text must reach the user, not
        // just the fact that saving failed.
        EXPECT_TRUE(said.contains(QString::fromLatin1(std::strerror(EACCES))))
            << said.toStdString();
    }
    ASSERT_EQ(kept.count(), 1);
    // The signal comes for a failed write too, with false, so a listener can tell the two apart.
    EXPECT_FALSE(kept[0][0].toBool());
    EXPECT_FALSE(std::filesystem::exists(taskList));
    ASSERT_EQ(SyncTaskList().Count(), 1);
    EXPECT_EQ(SyncTaskList().SyncTaskAt(0)->SyncName, "Not lost");
    ASSERT_EQ(window->JobButtons().size(), 1u);
    EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[0]);

    // Makes the folder writable again, so that the next change can be stored.
    ASSERT_EQ(::chmod((home / "read-only").c_str(), 0700), 0);
    AddThroughEditor(*window, "Next");
    // A write covers the whole list, so the job whose own write failed gets into the file along
    // with the new one.
    EXPECT_EQ(NamesIn(taskList), (std::vector<std::string>{"Not lost", "Next"}));
}

// Views are made when they are needed: the page shown, a job that analyses at the start (at
// once), a job whose period falls due (when it does), any other when its page first shows.
// Every job's session, and with it the period trigger, exists from the start.
TEST_F(MainWindowTest, AJobsViewIsMadeWhenItsPageShowsOrWhenTheJobRunsByItself) {
    test::WriteFile(left + "/a.txt", "a");
    AddStoredJobs(4);
    SyncTaskList().SyncTaskAt(1)->StartAnalyze = 1;
    // One job for each case: index 0 is shown at once, 1 analyses at the start, 2 has a period of
    // three minutes, 3 has no reason to run.
    SyncTaskList().SyncTaskAt(2)->PeriodAnalyze = 1;
    SyncTaskList().SyncTaskAt(2)->Hours = 0;
    SyncTaskList().SyncTaskAt(2)->minutes = 3;
    auto window = Open();
    // Asked afresh at each use, because an entry turns from null into a view while the test goes
    // on.
    const auto views = [&window] { return window->SyncViews(); };
    ASSERT_EQ(views().size(), 4u);
    ASSERT_NE(views()[0], nullptr);
    ASSERT_NE(views()[1], nullptr);
    EXPECT_EQ(views()[3], nullptr);
    // The job that analyses at the start did so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()[1]->Busy(); }, 30000));
    EXPECT_TRUE(views()[1]->lb_Status->text().contains("Analyzing Done!"));

    // The periodic job's trigger runs without its view; the view is made when the period
    // falls due, at the third tick, and shows that analysis from its start.
    SessionHost* periodic = window->JobSessionAt(2);
    ASSERT_NE(periodic, nullptr);
    EXPECT_EQ(views()[2], nullptr);
    EXPECT_TRUE(periodic->Session().PeriodTimerActive());
    // Ticks are given by hand instead of waiting. A tick counts as one minute, so with a period of
    // 0 hours and 3 minutes the first two must not start anything and the third must.
    periodic->Session().PeriodTick();
    periodic->Session().PeriodTick();
    EXPECT_EQ(views()[2], nullptr);
    periodic->Session().PeriodTick();
    JobPage* made = views()[2];
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Busy());
    // The view sits inside a page widget, so the notebook knows its parent; job 2 belongs to page
    // 3.
    EXPECT_EQ(window->Notebook1->indexOf(made->parentWidget()), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !made->Busy(); }, 30000));
    EXPECT_TRUE(made->lb_Status->text().contains("Analyzing Done!"));
    // The first line of the analysis must be in the log, which shows that the view did not miss
    // what the session reported while it was being made.
    EXPECT_TRUE(made->RichEdit_Log->Text().contains("Loading Files......"));
    EXPECT_TRUE(made->BitBtn_Sync->isEnabled());

    Click(window->JobButtons()[3]);
    ASSERT_NE(views()[3], nullptr);
    EXPECT_EQ(window->Notebook1->currentWidget(), views()[3]->parentWidget());
    EXPECT_TRUE(views()[3]->isVisible());
    EXPECT_EQ(views()[3]->Edit_LeftPath->text().toStdString(), left);
    // Showing a page makes the view but does not start an analysis.
    EXPECT_FALSE(views()[3]->Busy());
}

// The window works on the job list it is given: its pages, its runs and the file it writes
// are that list's, and the program's list is left alone.
TEST_F(MainWindowTest, WorksOnTheJobListItIsGiven) {
    test::WriteFile(left + "/a.txt", "a");
    // The program's list gets a job as well, so that a window reading the wrong list would be
    // noticed by its name.
    AddStoredJobs(1);
    // Declared before the window and therefore destroyed after it, since the window works on this
    // very list.
    JobList own;
    own.AppendLoaded(std::make_unique<Job>(LocalJob("Own 1", left, right)));
    own.AppendLoaded(std::make_unique<Job>(LocalJob("Own 2", left, right)));
    own.SyncTaskAt(1)->StartAnalyze = 1;
    auto window = Open(&own);
    ASSERT_EQ(window->JobButtons().size(), 2u);
    EXPECT_EQ(window->PageTitle(1), "Own 1");
    EXPECT_EQ(window->PageTitle(2), "Own 2");
    JobPage* started = window->SyncViews()[1];
    ASSERT_NE(started, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started->Busy(); }, 30000));
    EXPECT_TRUE(started->lb_Status->text().contains("Analyzing Done!"));
    EXPECT_FALSE(own.RunStateAt(1)->Busy.load());
    // Compares addresses: the session is bound to the job in the given list, not to a copy of it.
    EXPECT_EQ(&window->JobSessionAt(1)->Session().BoundJob(), own.SyncTaskAt(1));
    window->close();
    EXPECT_EQ(NamesIn(taskList), (std::vector<std::string>{"Own 1", "Own 2"}));
    ASSERT_EQ(SyncTaskList().Count(), 1);
    EXPECT_EQ(SyncTaskList().SyncTaskAt(0)->SyncName, "Job 1");
}

// The view of a job marked deleted, when it is made at all, shows the job and never runs it.
TEST_F(MainWindowTest, AViewMadeForADeletedJobNeverRunsIt) {
    test::WriteFile(left + "/a.txt", "a");
    AddStoredJobs(2);
    SyncTaskList().SyncTaskAt(1)->StartAnalyze = 1;
    SyncTaskList().SyncTaskAt(1)->PeriodAnalyze = 1;
    // Marked before the window opens, so the start and period settings are there to be ignored
    // from the beginning.
    SyncTaskList().MarkSyncTaskDeleted(1);
    auto window = Open();
    EXPECT_EQ(window->SyncViews()[1], nullptr);
    // Asks for the view outright, since neither the start nor the period makes one for this job.
    JobPage* view = window->SyncView(1);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->Busy());
    EXPECT_FALSE(view->PeriodTimerActive());
}

TEST_F(MainWindowTest, BigButtonMaximisesToTheAvailableAreaAndRestoresCentred) {
    auto window = Open();
    const QRect available = window->screen()->availableGeometry();
    Click(window->BigBtn);
    EXPECT_EQ(window->geometry(), available);
    EXPECT_EQ(window->BigBtn->Tag(), 1);
    // The menu and window buttons keep their distance from the right edge.
    EXPECT_EQ(window->CloseBtn->x(), available.width() - 27);
    EXPECT_EQ(window->Notebook1->size(), QSize(available.width() - 29, available.height() - 163));
    Click(window->BigBtn);
    EXPECT_EQ(window->BigBtn->Tag(), 0);
    // Restoring does not go back to the opening size of 892 by 759 but to a fixed 1004 by 743.
    EXPECT_EQ(window->size(), QSize(1004, 743));
    // Half of the spare room goes on either side: in an area 1920 wide the window starts (1920 -
    // 1004) / 2 = 458 from its left edge.
    EXPECT_EQ(window->pos(), QPoint(available.x() + (available.width() - 1004) / 2,
                                    available.y() + (available.height() - 743) / 2));
}

TEST_F(MainWindowTest, HelpOpensTheGuideAndHomeOpensOnlyWebAddresses) {
    auto window = Open();
    // The guide is written after the window opened, so it only has to exist when the entry is
    // chosen.
    test::MakeDirs(home / "help");
    test::WriteFile(home / "help/index.html", "<html></html>");
    Choose(window->HelpButton, window->HelpMenu, "QuickStart1");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(home / "help/index.html")));

    // RegistryInfo is shared by the whole program, so its home page is put back at the end for the
    // tests that follow.
    const QString saved = RegistryInfo.HomePage;
    // A web address, a local program and an empty setting: in all three cases exactly one address
    // is opened, and it must be an https one.
    for (const char* setting : {"https://example.org/twinfold", "file:///usr/bin/xterm", ""}) {
        RegistryInfo.HomePage = QString::fromLatin1(setting);
        opened.clear();
        Choose(window->HelpButton, window->HelpMenu, "FerrylaneHome1");
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].scheme(), "https") << setting;
    }
    RegistryInfo.HomePage = saved;
}

TEST_F(MainWindowTest, ClosingWritesTheTaskListOnce) {
    AddStoredJobs(2);
    auto window = Open();
    QSignalSpy written(window.get(), &MainWindow::JobsWritten);
    Choose(window->jobbutton, window->JobMenu, "Exit1");
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(written.count(), 1);
    EXPECT_TRUE(written[0][0].toBool());
    // The spy keeps its records when the window is gone, so a second write made while it is being
    // destroyed would still be counted.
    window.reset();
    EXPECT_EQ(written.count(), 1);
    JobList read;
    EXPECT_EQ(LoadTaskList(home / "tasklist.tnd", read).jobsRead, 2);
}

TEST_F(MainWindowTest, DeleteAndImportAreRefusedWhileAJobRuns) {
    test::WriteFile(left + "/new.txt", "new");
    AddStoredJobs(2);
    auto window = Open();
    JobPage* view = window->SyncViews()[0];
    QSignalSpy analysed(view, &JobPage::AnalysisEnded);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    // The analysis has to finish first; its results are what gives the synchronisation something
    // to do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.count() > 0; }, 30000));
    // Another run holds the folders (in the lock folder of the window's data folder): the
    // synchronisation waits for them and the job stays busy.
    RunLock other;
    std::string busy;
    ASSERT_EQ(other.TryLock({left, right}, home / "data/locks", busy), kErrorSuccess);
    QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
    // Stops here if the job is not waiting, because the refusals below would then not come and the
    // job would really be deleted.
    ASSERT_TRUE(view->Busy());

    // Takes the words that set the two refusals apart; both have the same title and are closed the
    // same way.
    const auto refusal = [](const char* words) {
        return WhenShown<QMessageBox>([words](QMessageBox* box) {
            EXPECT_TRUE(box->text().contains(QLatin1String(words))) << box->text().toStdString();
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            box->accept();
        });
    };
    {
        const auto refused = refusal("then delete it");
        Choose(window->jobbutton, window->JobMenu, "Delete1");
    }
    {
        const auto refused = refusal("then import the task list");
        Choose(window->toolsbutton, window->ToolsMenu, "ImportTaskList1");
    }
    // The state is unchanged, so the job was not marked before the refusal was shown.
    EXPECT_EQ(SyncTaskList().SyncTaskAt(0)->ListState, Job::kFromFile);
    EXPECT_EQ(window->SyncViews().size(), 2u);
    EXPECT_TRUE(window->JobButtons()[0]->isVisible());

    QSignalSpy synced(view, &JobPage::SyncEnded);
    // The lock is still held, so the waiting run cannot finish by itself; cancelling ends it
    // before the window goes away.
    QTest::mouseClick(view->BitBtn_cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.count() > 0; }, 30000));
    EXPECT_FALSE(view->Busy());
}

// Both jobs start a synchronisation that waits for folders another run holds, so they stay
// busy until they are stopped.
class RunningJobsTest : public MainWindowTest {
  protected:
    // Needs a file in `left` that is missing in `right`, written beforehand, so that there is
    // something to synchronise. An ASSERT that fails here leaves only this helper.
    void StartWaitingSyncs(MainWindow& window) {
        ASSERT_EQ(other.TryLock({left, right}, home / "data/locks", busy), kErrorSuccess);
        // A job's view is made when it is first needed.
        for (int i = 0; i < static_cast<int>(window.SyncViews().size()); ++i) {
            JobPage* view = window.SyncView(i);
            ASSERT_NE(view, nullptr);
            QSignalSpy analysed(view, &JobPage::AnalysisEnded);
            QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.count() > 0; }, 30000));
            QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
            // Checked at once after the click: the run must count as synchronising while it waits
            // for the folders.
            ASSERT_TRUE(view->Synchronising());
        }
    }

    // Held as a member so that the lock lasts through the whole test body, in which the window is
    // destroyed; a local one in the helper would let the runs go on as soon as it returned.
    RunLock other;
    std::string busy;
};

TEST_F(RunningJobsTest, ClosingWhileJobsRunAsksFirst) {
    test::WriteFile(left + "/new.txt", "new");
    AddStoredJobs(2);
    auto window = Open();
    StartWaitingSyncs(*window);
    // The text names both jobs and says "them"; with one job left, further down, it says "it".
    const auto answer = [](QMessageBox::StandardButton button) {
        return WhenShown<QMessageBox>([button](QMessageBox* box) {
            EXPECT_EQ(box->text(),
                      "Job 1 is synchronising and Job 2 is synchronising. Stop them and close?");
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            Click(box->button(button));
        });
    };
    {
        const auto no = answer(QMessageBox::No);
        Choose(window->jobbutton, window->JobMenu, "Exit1");
    }
    EXPECT_TRUE(window->isVisible());
    // After No the window has neither closed nor written its list, and both runs are still
    // waiting.
    EXPECT_FALSE(window->JobsSaved());
    for (JobPage* view : window->SyncViews()) EXPECT_TRUE(view->Busy());

    // One job ends on its own; the question names the other one alone.
    QSignalSpy synced(window->SyncViews()[0], &JobPage::SyncEnded);
    QTest::mouseClick(window->SyncViews()[0]->BitBtn_cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.count() > 0; }, 30000));
    {
        const auto yes = WhenShown<QMessageBox>([](QMessageBox* box) {
            EXPECT_EQ(box->text(), "Job 2 is synchronising. Stop it and close?");
            Click(box->button(QMessageBox::Yes));
        });
        // This time through the close button, so both ways of closing are shown to ask.
        Click(window->CloseBtn);
    }
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->JobsSaved());
    JobPage* stopped = window->SyncViews()[1];
    EXPECT_FALSE(stopped->Busy());
    // The log gives the reason for the stop and how far the run had come: it was waiting for the
    // folders, so no file had been handled.
    EXPECT_TRUE(stopped->RichEdit_Log->Text().contains(
        "Synchronising \"Job 2\" was stopped (the window was closed) before its first file."));
    // The first job was cancelled on its page, so its log must not speak of a stop by the window.
    EXPECT_FALSE(window->SyncViews()[0]->RichEdit_Log->Text().contains("was stopped"));
}

TEST_F(RunningJobsTest, TheSessionsEndStopsRunningJobsWithoutAsking) {
    test::WriteFile(left + "/new.txt", "new");
    AddStoredJobs(1);
    auto window = Open();
    StartWaitingSyncs(*window);
    window->CloseForShutdown();
    // Checked right after the call: no question may be left open, as nobody could be expected to
    // answer it when the session ends.
    EXPECT_EQ(test::ShownMessage(), nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->JobsSaved());
    JobPage* view = window->SyncViews()[0];
    EXPECT_FALSE(view->Busy());
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "Synchronising \"Job 1\" was stopped (the session ended) before its first file."));
}

TEST_F(MainWindowTest, ClosingForShutdownClosesAnOpenDialogFirstAndSavesTheJobs) {
    AddStoredJobs(1);
    auto window = Open();
    QSignalSpy written(window.get(), &MainWindow::JobsWritten);
    MainWindow* shown = window.get();
    const auto editor = WhenShown<JobEditorDialog>([shown](JobEditorDialog* form) {
        QTest::keyClicks(form->edit_TaskName, "Never stored");
        // Called while the editor is open, from within its own callback, so the dialog has to be
        // closed before the window can finish closing.
        shown->CloseForShutdown();
    });
    Click(window->bt_addtask);
    // The closing may go on after the click has returned, so the test waits for the write itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.count() > 0; }, 5000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->JobButtons().size(), 1u);
    JobList read;
    LoadTaskList(home / "tasklist.tnd", read);
    // The name typed into the editor was not confirmed and must be missing from the file.
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.SyncTaskAt(0)->SyncName, "Job 1");
}

TEST_F(MainWindowTest, CheckNewVersionReportsWhatTheCheckFoundOverTheWindow) {
    // A server is started only to get a port number and is gone again after the block, so the
    // update check meets a port where nobody answers.
    uint16_t closedPort = 0;
    {
        test::HttpTestServer gone;
        closedPort = gone.port();
    }
    // Both variables must be set before the settings are opened and the module is made, which
    // keeps them under the temporary home.
    const test::ScopedEnv config("XDG_CONFIG_HOME", home / "config");
    const test::ScopedEnv data("TWINFOLD_HOME", home / "data");
    auto key = ConfigFileSettingsStore(QString::fromStdString(home / "config"))
                   .OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteString(kUpdateBaseUrlValue,
                                 QStringLiteral("http://127.0.0.1:%1/update/").arg(closedPort)));
    // The test needs to be the one that makes the module; one left over from elsewhere would not
    // have read this test's settings.
    ASSERT_EQ(DM(), nullptr);
    std::unique_ptr<UpdateCheck> module(DataModuleCreate());
    auto window = Open();
    // Messages of the check get the window as their parent, which is tested on the box below.
    module->SetDialogParent(window.get());

    // The entry is hidden, so no click reaches it; its action is what a click would start.
    window->HelpMenu->findChild<QAction*>("checknewversion1")->trigger();
    QMessageBox* box = test::WaitForMessage(30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8(kDownloadFailedMessage));
    EXPECT_EQ(box->parentWidget(), window.get());
    box->accept();
    // Done by hand because the window, declared later, would otherwise be destroyed first, while
    // the module still has it as its dialog parent.
    module.reset();
}

TEST_F(MainWindowTest, OptionAndAboutOpenTheirDialogsOverTheWindow) {
    const test::ScopedEnv config("XDG_CONFIG_HOME", home / "config");
    auto window = Open();
    MainWindow* shown = window.get();
    // The checks sit in a callback that might not run at all; the flag makes a dialog that failed
    // to open a failure.
    bool optionsSeen = false;
    {
        const auto options = WhenShown<OptionsDialog>([&](OptionsDialog* dialog) {
            optionsSeen = true;
            EXPECT_EQ(dialog->parentWidget(), shown);
            EXPECT_EQ(dialog->size(), QSize(500, 385));
            EXPECT_EQ(dialog->CurrentPage(), OptionsDialog::kGeneralPage);
            // The dialog has to be closed here, since the menu choice below is followed directly
            // by the checks.
            Click(dialog->OSMCLoseBtn);
        });
        Choose(window->viewbutton, window->ViewMenu, "Log1");
    }
    EXPECT_TRUE(optionsSeen);
    bool aboutSeen = false;
    {
        const auto about = WhenShown<AboutDialog>([&](AboutDialog* box) {
            aboutSeen = true;
            EXPECT_EQ(box->parentWidget(), shown);
            EXPECT_EQ(box->size(), QSize(490, 349));
            Click(box->OkBtn);
        });
        Choose(window->HelpButton, window->HelpMenu, "About2");
    }
    EXPECT_TRUE(aboutSeen);
    // Both dialogs must be gone, not merely answered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, NamesAreShownAsWrittenNeverAsMarkup) {
    // Holds a tag, an ampersand and an image reference, each of which would look different if the
    // name were taken as rich text.
    const std::string name = "<b>Bold</b> & <img src=\"/etc/passwd\">";
    SyncTaskList().AppendLoaded(std::make_unique<Job>(LocalJob(name, left, right)));
    auto window = Open();
    PictureButton* caption = window->JobLabels()[0];
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    // Too long for its button, the name is cut, as written; the tooltip holds all of it.
    QString shown = caption->text();
    // U+2026 is the ellipsis that marks the cut. It is taken off below, and what is left must be a
    // plain beginning of the name.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    shown.chop(1);
    EXPECT_TRUE(QString::fromStdString(name).startsWith(shown)) << shown.toStdString();
    EXPECT_TRUE(caption->toolTip().startsWith(QString::fromStdString(name)));
    EXPECT_EQ(window->PageTitle(1).toStdString(), name);
    const auto no = WhenShown<QMessageBox>([&name](QMessageBox* box) {
        // The question about deleting puts the name into its text, so it must be plain text as
        // well.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text().toStdString(), "Are you going to delete " + name + " ? ");
        test::Answer(box, QMessageBox::No);
    });
    Choose(window->jobbutton, window->JobMenu, "Delete1");
    EXPECT_EQ(SyncTaskList().SyncTaskAt(0)->ListState, Job::kFromFile);
}

TEST_F(MainWindowTest, AHandedOverStartAppliesStartSettingsAgainUnlessTheWindowHasClosed) {
    test::WriteFile(left + "/a.txt", "a");
    AddStoredJobs(2);
    SyncTaskList().SyncTaskAt(1)->StartAnalyze = 1;
    auto window = Open();
    JobPage* plain = window->SyncViews()[0];
    // This view exists already, though its page is not shown, because the job analyses at the
    // start.
    JobPage* starting = window->SyncViews()[1];
    // The start's own analysis (it may have ended while the window was being shown).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !starting->Busy(); }, 30000));
    // The spies are made after the first analysis has ended, so they count only what the
    // handed-over start sets off.
    QSignalSpy plainEnded(plain, &JobPage::AnalysisEnded);
    QSignalSpy startingEnded(starting, &JobPage::AnalysisEnded);

    window->showMinimized();
    window->StartHandedOver();
    EXPECT_FALSE(window->isMinimized());
    // Exactly one analysis is expected from the job with the start setting, and none from the
    // other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return startingEnded.count() == 1; }, 30000));
    EXPECT_EQ(plainEnded.count(), 0);

    window->close();
    // On a closed window the call must neither show it again nor start the job.
    window->StartHandedOver();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(starting->Busy());
}

TEST(SplashWindowTest, IsABorderlessPictureAboveOtherWindowsCentredOnTheScreen) {
    test::TestApp();
    SplashWindow splash;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_EQ(splash.size(), QSize(450, 250));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Compared with the available area, which leaves out panels and docks, and not with the whole
    // screen.
    EXPECT_EQ(splash.geometry().center(), splash.screen()->availableGeometry().center());
    const auto pictures = splash.findChildren<PictureButton*>();
    // A single picture fills the window, so nothing else is drawn by a control of this kind.
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0]->geometry(), QRect(0, 0, 450, 250));
    EXPECT_EQ(pictures[0]->Picture().toImage(), LoadPicture(u"Splash", u"JPG").toImage());
}

}  // namespace
}  // namespace twinfold
