/*
 * Drives a job page with mouse clicks, menu entries and hand-made timer ticks over real folders in
 * a temporary directory, then checks rows, captions, log text and the files on disk. The fixture
 * owns the folders, the job, its run state and a count of power-off requests, and the page works
 * on those same objects, so a test can change the job or read the run state while the page is
 * open. Runs happen on a worker and report back through the event loop, so the helpers click a
 * button and then spin the loop until the end signal arrives. Switching a filter or analysing
 * again builds new rows, so row pointers are looked up again by name afterwards. The tests at the
 * end feed the report queue directly, without a page.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"

#include "engine/JobSession.h"
#include "engine/MarkedActions.h"
#include "engine/ResultTree.h"
#include "engine/RunLock.h"
#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/jobpage/EngineReportQueue.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/PowerOff.h"
#include "ui/jobpage/PowerOffWarning.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/ResultsTreeView.h"

namespace twinfold {
namespace {

using test::MakeDirs;
using test::ReadFile;
using test::SetMTime;
using test::TempDir;
using test::WriteFile;

// The two times lie 100,000,000 seconds apart, so no rounding of file times can make an old file
// look as new as a new one.
constexpr time_t kOld = 1600000000;  // 2020
constexpr time_t kNew = 1700000000;  // 2023

// Counts the requests instead of switching anything off.
class CountingPowerOff final : public PowerOff {
  public:
    // The counter is borrowed and must outlive this object. An empty refusal means the request is
    // accepted silently; a text makes every request fail with that text.
    explicit CountingPowerOff(int* requests, QString refusal = {})
        : m_requests(requests), m_refusal(std::move(refusal)) {}
    // Counts before it refuses, so a refused request still shows up as one request in the tests.
    void Request(RefusedHandler refused) override {
        ++*m_requests;
        if (!m_refusal.isEmpty()) refused(m_refusal);
    }

  private:
    // Points into the fixture, because the page takes ownership of this object and the test keeps
    // no pointer to it.
    int* m_requests;
    QString m_refusal;
};

// Two folders that differ in every way a row can: left only, right only, left newer, right
// newer, the same, a changed file in a sub-folder whose own times are equal, and a sub-folder
// without changes.
struct Folders {
    // Must stay the first member: the three paths below are built from it, and members are
    // initialised in the order they are declared.
    TempDir root;
    std::string left = root / "left";
    std::string right = root / "right";
    // Handed to the page as its data folder. It outlives a single page, which lets a second page
    // find what the first one stored, and the tests that block a run take their lock in "locks"
    // beneath it.
    std::string data = root / "data";

    Folders() {
        MakeDirs(data);
        // The lengths of these texts matter as much as their times. The summary test adds 9, 8,
        // 12,345 and 0 bytes going right and 10 and 10 going left, so editing a text here changes
        // the totals expected there.
        Put(left + "/a.txt", "left only", kNew);
        Put(right + "/r.txt", "right only", kNew);
        Put(left + "/newer.txt", "new left", kNew);
        Put(right + "/newer.txt", "old right", kOld);
        Put(left + "/older.txt", "old left", kOld);
        Put(right + "/older.txt", "new right!", kNew);
        Put(left + "/same.txt", "same", kOld);
        Put(right + "/same.txt", "same", kOld);
        // 12,345 bytes need a thousands separator in the size cell and are enough to move the
        // summary from bytes to kB.
        Put(left + "/sub/b.dat", std::string(12345, 'b'), kNew);
        // An empty file tells a size of 0 apart from a side that has no file.
        Put(left + "/sub/empty.bin", "", kNew);
        Put(left + "/quiet/q.txt", "q", kOld);
        Put(right + "/quiet/q.txt", "q", kOld);
        MakeDirs(right + "/sub");
        // The folder times come last, because creating b.dat and empty.bin inside "sub" changes
        // that folder's own time. With both sides at kOld, only the content can mark "sub" as
        // changed.
        SetMTime(left + "/sub", kOld);
        SetMTime(right + "/sub", kOld);
    }
    // Sets the time after writing, since writing would move it to now. Callers pass paths whose
    // folders do not exist yet, so WriteFile has to create them.
    static void Put(const std::string& path, const std::string& content, time_t when) {
        WriteFile(path, content);
        SetMTime(path, when);
    }
};

// Builds a job with both sides local and leaves the remaining fields at their defaults. Tests then
// switch on single options, such as a period or a power-off, before the page reads them.
Job JobFor(const Folders& folders) {
    Job job;
    job.SyncName = "Job";
    job.SyncID = "1";
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = folders.left;
    job.RFolder.DeviceType = FolderSource::kLocal;
    job.RFolder.FolerAllName = folders.right;
    return job;
}

// Looks at the row itself and then depth first through its children, returning the first match, so
// a name must be unique in the tree to be found reliably. A null row gives null, and so does an
// unknown name. The pointer belongs to the model's tree and goes stale when the rows are rebuilt.
SyncRow* FindRow(SyncRow* row, const std::string& name) {
    if (!row) return nullptr;
    if (row->data.Name == name) return row;
    for (auto& child : row->children) {
        if (SyncRow* found = FindRow(child.get(), name)) return found;
    }
    return nullptr;
}

// Keeps processing events while it waits, which the worker's reports need to reach the page. Gives
// up after 30 seconds and returns false, so callers assert on the result.
bool WaitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

// Each test gets its own folders, job, run state and counter, so nothing done to the files in one
// test reaches the next.
class JobPageTest : public ::testing::Test {
  protected:
    // A widget cannot be built before there is a QApplication, so it is brought up before the test
    // body creates its page.
    void SetUp() override { test::TestApp(); }

    // Builds a page on the fixture's job and run state. Tests set job options before this call, or
    // call BindJob afterwards to make the page take them up.
    std::unique_ptr<JobPage> MakeView(bool show = true) {
        auto view = std::make_unique<JobPage>(job, run, folders.data);
        // Replaced before any run can start, so a finished run in a test adds to powerOffs and
        // does not reach the page's own way of switching off.
        view->SetPowerOff(std::make_unique<CountingPowerOff>(&powerOffs));
        view->SetPowerOffCountdown(kCountdownSeconds);
        view->resize(863, 596);
        if (show) {
            view->show();
            // The clicks aim at cell rectangles, which need a window that is laid out and on
            // screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        }
        return view;
    }

    // Returns once AnalysisEnded has arrived, which also happens when the folders could not be
    // reached or when a question about an emptied side is still open. It says nothing about
    // success, so callers check the rows or the log. A failed assertion here leaves just this
    // helper, and the test goes on.
    void Analyze(JobPage& view) {
        // The spy exists before the click, so a signal sent during the click is counted too.
        QSignalSpy ended(&view, &JobPage::AnalysisEnded);
        QTest::mouseClick(view.BitBtn_Analyze, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    }

    // Expects a run to start. With nothing to copy the page sends no SyncEnded, and this helper
    // would wait its full 30 seconds and fail; such tests click the button themselves.
    void Sync(JobPage& view) {
        QSignalSpy ended(&view, &JobPage::SyncEnded);
        QTest::mouseClick(view.BitBtn_Sync, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    }

    // Presses the middle of one cell as the user would. The row must be visible, because an
    // invalid rectangle stops the helper before the click and leaves the row as it was.
    static void ClickCell(JobPage& view, SyncRow& row, int column,
                          Qt::MouseButton button = Qt::LeftButton) {
        const QRect cell = view.vst_Results->CellRect(row, column);
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(view.vst_Results->viewport(), button, {}, cell.center());
    }

    // Opens the row menu and leaves it open. The entries are enabled for this row at that moment,
    // so it has to come before reading or triggering them.
    static void RightClick(JobPage& view, SyncRow& row) {
        const QRect cell = view.vst_Results->CellRect(row, kColItem);
        ASSERT_TRUE(cell.isValid());
        QWidget* viewport = view.vst_Results->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, cell.center());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, cell.center());
        // The press and release are delivered straight to the viewport, so the context menu event
        // that a window system would add is sent by hand.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, cell.center(),
                               viewport->mapToGlobal(cell.center()));
        QApplication::sendEvent(viewport, &menu);
    }

    // Lists the enabled state of the usual entries in menu order, then hides the menu so that the
    // next right click opens it afresh. In this list index 4 deletes the left file, 5 the right
    // one, 6 restores the left and 7 the right.
    static std::vector<bool> MenuEnables(JobPage& view) {
        std::vector<bool> enables;
        for (QAction* action : view.RowMenuActions) enables.push_back(action->isEnabled());
        view.pm_Row->hide();
        return enables;
    }

    // Needed where the number of entries matters: the log keeps growing over several runs, so
    // three analyses leave "Loading Files......" in it three times.
    static int Count(const QString& text, const QString& part) { return text.count(part); }

    // Lets the warning before a power-off count its seconds out, as its timer would.
    static void RunCountdownOut(JobPage& view) {
        // A warning must already be showing. Without one the helper fails at once and sends no
        // ticks.
        PowerOffWarning* countdown = view.PowerOffCountdown();
        ASSERT_NE(countdown, nullptr);
        // One call stands for one second: four ticks bring 5 down to 1, and the fifth asks for the
        // power-off or finds that a run forbids it.
        for (int i = 0; i < kCountdownSeconds; ++i) countdown->Tick();
    }

    // The tests spell this number out in the texts they expect, such as "in 5 seconds", so the two
    // have to change together.
    static constexpr int kCountdownSeconds = 5;

    // Declared before the job, whose initialiser reads the two paths from it.
    Folders folders;
    Job job = JobFor(folders);
    // Lives in the fixture and not in the page, so its Busy flag can still be read after the page
    // is destroyed.
    JobRunState run;
    int powerOffs = 0;
};

// The captions are compared letter for letter, capitals included, so a changed text in the page
// needs the same change here. The numbers are 0 because nothing has been analysed.
TEST_F(JobPageTest, StartsWithEveryControlInItsFirstState) {
    auto view = MakeView();
    EXPECT_EQ(view->Edit_LeftPath->text().toStdString(), folders.left);
    EXPECT_EQ(view->Edit_RightPath->text().toStdString(), folders.right);
    EXPECT_TRUE(view->Edit_LeftPath->isReadOnly());
    EXPECT_EQ(view->lb_Status->text(), "Click Analyze to start");
    EXPECT_EQ(view->lb_Elapsed->text(), "00:00:00");
    EXPECT_TRUE(view->lb_Elapsed->font().bold());
    EXPECT_FALSE(view->img_Loding->isVisible());
    EXPECT_EQ(view->gb_Filter->title(), "Results Filter");
    EXPECT_FALSE(view->gb_Filter->isEnabled());
    EXPECT_EQ(view->gb_Actions->title(), "Actions");
    EXPECT_EQ(view->rb_All->text(), "All(0)");
    EXPECT_EQ(view->rb_Changes->text(), "Changes(0)");
    EXPECT_TRUE(view->rb_Changes->isChecked());
    EXPECT_EQ(view->rb_Conflicts->text(), "conflicts(0)");
    EXPECT_EQ(view->rb_Errors->text(), "Errors(0)");
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());
    EXPECT_FALSE(view->BitBtn_cancel->isEnabled());
    EXPECT_FALSE(view->img_Direction->Picture().isNull());
    // The fresh job row alone.
    ASSERT_NE(view->Model().JobRow(), nullptr);
    EXPECT_EQ(view->Model().JobRow()->data.Name, "Job");
    // The index (0, 0) is the job row, and it has no children until an analysis fills them in.
    EXPECT_EQ(view->Model().rowCount(view->Model().index(0, 0)), 0);
    // The legend's texts, as the program writes them.
    QStringList legend;
    // Collects the text of every label on the page, so status and elapsed time are in the list as
    // well. The loop below therefore asks whether each legend text is present and not where it
    // stands.
    for (QLabel* label : view->findChildren<QLabel*>()) legend << label->text();
    for (const char* text :
         {"Move To Left(Right) ", "Can Move To Left(Right)", "Can't Move To Left(Right)",
          "Don't Move", "Can Move", "The Same Comtent"}) {
        EXPECT_TRUE(legend.contains(QString::fromLatin1(text))) << text;
    }
    // The picture is for looking at. Its result is not checked, so a folder that cannot be written
    // does not fail the test.
    view->grab().save(QStringLiteral("/tmp/tandem-new.png"));
}

TEST_F(JobPageTest, TheTreeHasItsTenColumns) {
    auto view = MakeView();
    const QHeaderView* header = view->vst_Results->header();
    const char* headers[] = {"Item",   "L Date",  "L Size",     "RtoL Count", "L attri",
                             "Direct", "R attri", "LtoR Count", "R Date",     "R Szie"};
    // In the same order as the headers above: both arrays are read by logical column number.
    const int widths[] = {240, 115, 70, 80, 20, 20, 20, 80, 115, 70};
    ASSERT_EQ(view->Model().columnCount(), 10);
    // The columns start at their designed widths; the room the page has beyond them goes to
    // the name and the two dates.
    int total = 0;
    for (int column = 0; column < 10; ++column) {
        EXPECT_EQ(view->Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  headers[column]);
        // The growing columns get a lower bound, as their share of the spare room depends on the
        // window; the other seven must match exactly.
        const bool grows = column == kColItem || column == kColLeftDate || column == kColRightDate;
        if (grows) {
            EXPECT_GE(header->sectionSize(column), widths[column]) << column;
        } else {
            EXPECT_EQ(header->sectionSize(column), widths[column]) << column;
        }
        total += header->sectionSize(column);
    }
    // 830 is the sum of the designed widths. A viewport of 850 would be filled exactly, with the
    // extra 20 shared by the three growing columns, while one of 800 leaves the total at 830.
    EXPECT_EQ(total, std::max(830, view->vst_Results->viewport()->width()));
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(view->Model().headerData(kColItem, Qt::Horizontal, Qt::ToolTipRole).toString(),
              "All items from the left folders and the right folders will be listed here.");
    EXPECT_EQ(view->Model().headerData(kColRightDate, Qt::Horizontal, Qt::ToolTipRole).toString(),
              "The created time of the file located at the right folders, if the file doesn't "
              "exit in the right folders, it will be displayed as \" not seen before\".");
    EXPECT_EQ(view->Model().headerData(kColLeftSize, Qt::Horizontal, Qt::ToolTipRole).toString(),
              "The size of files in the left folders, if the file doesn't exit in the left "
              "folders, it will be displayed as \" not present\".");
    EXPECT_EQ(view->vst_Results->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->vst_Results->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(JobPageTest, AnalyzeFillsTheRowsTheCaptionsAndTheLog) {
    auto view = MakeView();
    Analyze(*view);
    ResultsModel& model = view->Model();
    // Attached once the rows are in place, so it watches the two filter switches further down. In
    // warning mode an inconsistent model is reported without aborting the program.
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    SyncRow* jobRow = model.JobRow();
    ASSERT_NE(jobRow, nullptr);
    // Changes: the five changed files, the sub-folder that holds two; "quiet" and same.txt
    // stay hidden.
    EXPECT_EQ(jobRow->data.LeftChanges, 2);   // r.txt, older.txt
    EXPECT_EQ(jobRow->data.RightChanges, 4);  // a.txt, newer.txt, sub/b.dat, sub/empty.bin
    EXPECT_EQ(FindRow(jobRow, "same.txt"), nullptr);
    EXPECT_EQ(FindRow(jobRow, "quiet"), nullptr);
    ASSERT_NE(FindRow(jobRow, "sub"), nullptr);
    // The caption adds both directions: 2 files to the left and 4 to the right.
    EXPECT_EQ(view->rb_Changes->text(), "Changes(6)");
    // Taken from the result tree and not from the rows, because the Changes filter hides files
    // that still count towards All.
    EXPECT_EQ(view->rb_All->text(), QStringLiteral("All(%1)").arg(view->ResultTree()->FileCount));
    EXPECT_TRUE(view->rb_Changes->isChecked());
    EXPECT_TRUE(view->gb_Filter->isEnabled());
    EXPECT_EQ(view->lb_Status->text(), " Analyzing Done!");
    EXPECT_TRUE(view->BitBtn_Sync->isEnabled());
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    EXPECT_FALSE(view->BitBtn_cancel->isEnabled());
    EXPECT_FALSE(view->img_Loding->isVisible());
    const QString log = view->RichEdit_Log->Text();
    EXPECT_TRUE(log.contains("Loading Files......"));
    EXPECT_TRUE(log.contains("Start to analyze files , files total : "));
    // The text stops after the tens of seconds, so a loading time below ten seconds matches
    // whatever its last digit is.
    EXPECT_TRUE(log.contains("Files loading done , used time : 00:00:0"));
    EXPECT_TRUE(log.contains("Changed files in the left folders : 2"));
    EXPECT_TRUE(log.contains("Changed files in the right folders : 4"));
    // The whole tree is expanded.
    EXPECT_TRUE(view->vst_Results->isExpanded(model.IndexOf(FindRow(jobRow, "sub"))));

    // Cell texts of each kind of row.
    const auto text = [&](SyncRow* row, int column) {
        return model.data(model.IndexOf(row, column), Qt::DisplayRole).toString();
    };
    SyncRow* a = FindRow(jobRow, "a.txt");
    SyncRow* sub = FindRow(jobRow, "sub");
    EXPECT_EQ(text(jobRow, kColItem), "Job");
    EXPECT_EQ(text(jobRow, kColLeftDate), "");
    // The job row shows its LeftChanges here. On a row for a single file, such as a.txt below, the
    // count cell stays empty.
    EXPECT_EQ(text(jobRow, kColRtoLCount), "2");
    EXPECT_EQ(text(sub, kColLeftDate), "folder");
    EXPECT_EQ(text(sub, kColRightSize), "folder");
    EXPECT_EQ(text(sub, kColRtoLCount), "");  // no change towards the left: empty
    EXPECT_EQ(text(sub, kColLtoRCount), "2");
    EXPECT_EQ(text(a, kColRightDate), "not seen before");
    EXPECT_EQ(text(a, kColRightSize), "not present");
    EXPECT_EQ(text(a, kColLtoRCount), "");
    EXPECT_FALSE(text(a, kColLeftDate).isEmpty());
    EXPECT_EQ(text(FindRow(jobRow, "b.dat"), kColLeftSize), "12,345");
    // An empty file is there: its size is 0, and only a missing side is "not present".
    EXPECT_EQ(text(FindRow(jobRow, "empty.bin"), kColLeftSize), "0");
    EXPECT_EQ(text(FindRow(jobRow, "empty.bin"), kColRightSize), "not present");
    // The two sides of a.txt are told apart by colour: the side that holds the file is pale green,
    // the side that lacks it pale yellow, and the name stays white.
    EXPECT_EQ(
        model.data(model.IndexOf(a, kColLeftSize), Qt::BackgroundRole).value<QBrush>().color(),
        QColor(240, 255, 240));
    EXPECT_EQ(
        model.data(model.IndexOf(a, kColRightDate), Qt::BackgroundRole).value<QBrush>().color(),
        QColor(255, 255, 240));
    EXPECT_EQ(model.data(model.IndexOf(a, kColItem), Qt::BackgroundRole).value<QBrush>().color(),
              QColor(Qt::white));

    // "All" shows same.txt in state 0; "quiet" has no changes and stays hidden.
    QTest::mouseClick(view->rb_All, Qt::LeftButton);
    // The filter is applied inside the click, so the new rows can be read at once without waiting
    // for a signal.
    EXPECT_EQ(view->lb_Status->text(), "File loading done:");
    ASSERT_NE(FindRow(model.JobRow(), "same.txt"), nullptr);
    EXPECT_EQ(FindRow(model.JobRow(), "same.txt")->data.DirectImage, kPicSame);
    EXPECT_EQ(FindRow(model.JobRow(), "quiet"), nullptr);
    QTest::mouseClick(view->rb_Changes, Qt::LeftButton);
    EXPECT_EQ(FindRow(model.JobRow(), "same.txt"), nullptr);
    view->grab().save(QStringLiteral("/tmp/tandem-analysed.png"));
}

// Covers the four ways a file can move: left only, right only, newer on the left and newer on the
// right. In each the newer or sole copy ends up on both sides.
TEST_F(JobPageTest, SyncCopiesTheFilesMarksTheRowsAndLogsTheTotals) {
    auto view = MakeView();
    Analyze(*view);
    Sync(*view);
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
    EXPECT_EQ(ReadFile(folders.left + "/r.txt"), "right only");
    EXPECT_EQ(ReadFile(folders.right + "/newer.txt"), "new left");
    EXPECT_EQ(ReadFile(folders.left + "/older.txt"), "new right!");
    EXPECT_EQ(ReadFile(folders.right + "/sub/b.dat"), std::string(12345, 'b'));
    SyncRow* jobRow = view->Model().JobRow();
    for (const char* name : {"a.txt", "r.txt", "newer.txt", "older.txt", "b.dat", "empty.bin"}) {
        SyncRow* row = FindRow(jobRow, name);
        ASSERT_NE(row, nullptr) << name;
        // A copied row turns into a row of equal files in place, so the page shows the result
        // without a new analysis.
        EXPECT_EQ(row->data.DirectImage, kPicSame) << name;
        EXPECT_EQ(row->data.LeftImage, kPicEmpty) << name;
    }
    // The run's new target path reaches the row.
    EXPECT_EQ(FindRow(jobRow, "a.txt")->data.RightPath, folders.right + "/a.txt");
    // And the row shows what is there now on both sides.
    const auto cell = [&](const char* name, int column) {
        return view->Model()
            .data(view->Model().IndexOf(FindRow(jobRow, name), column), Qt::DisplayRole)
            .toString();
    };
    // "left only" has nine characters, and the size comes from the copy that has just been made.
    EXPECT_EQ(cell("a.txt", kColRightSize), "9");
    // Equal dates show that the copy takes over the time of its source. A copy dated now would
    // look newer at the next analysis.
    EXPECT_EQ(cell("a.txt", kColRightDate), cell("a.txt", kColLeftDate));
    EXPECT_EQ(cell("empty.bin", kColRightSize), "0");
    EXPECT_EQ(cell("r.txt", kColLeftSize), cell("r.txt", kColRightSize));
    const QString log = view->RichEdit_Log->Text();
    // The match ends at the day, so whatever the log writes after it is left open.
    EXPECT_TRUE(
        log.contains("Move the file a.txt : " + QString::fromStdString(folders.left) +
                     "/a.txt -> " + QString::fromStdString(folders.right) +
                     "/a.txt Succeeded,time: " + QDate::currentDate().toString("yyyyMMdd")));
    EXPECT_TRUE(log.contains("Sync Done , used time : 00:00:"));
    // The six files are the 2 to the left and the 4 to the right that the analysis counted.
    EXPECT_TRUE(
        log.contains("Total numbers of error files : 0; Total numbers of synched files : 6"));
    EXPECT_EQ(view->lb_Status->text(), "Sync Done!");
    EXPECT_EQ(view->Gauge->value(), view->Gauge->maximum());
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    // Sync goes off after a run because its rows have been dealt with; the next one needs a new
    // analysis.
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());
    EXPECT_FALSE(view->BitBtn_cancel->isEnabled());
    // The flag is already cleared when SyncEnded arrives, so a listener may start another run from
    // there.
    EXPECT_FALSE(run.Busy);
    EXPECT_EQ(powerOffs, 0);
}

TEST_F(JobPageTest, AnInvalidPairIsRefusedInRedAndLeavesTheViewIdle) {
    // Puts the right folder inside the left one. It is set before the page exists, so no change of
    // folder gets in the way of the refusal.
    job.RFolder.FolerAllName = folders.left + "/sub";
    auto view = MakeView();
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    // The pair is checked inside the click and no worker starts, which is why there is nothing to
    // wait for here.
    EXPECT_FALSE(view->Busy());
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("Cannot Analyze nested folders."));
    const QTextBlock last = view->RichEdit_Log->document()->lastBlock();
    EXPECT_EQ(last.text(), "Cannot Analyze nested folders.");
    // The colour belongs to the text fragment and not to the block, so it is read from the first
    // fragment of the last line.
    EXPECT_EQ(last.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    EXPECT_FALSE(view->BitBtn_cancel->isEnabled());
    EXPECT_FALSE(view->img_Loding->isVisible());
}

// A right side that held the last run's files and is empty now is asked about before any row
// is shown: No leaves the page without rows, Yes compares the folders as they are.
TEST_F(JobPageTest, AnEmptiedSideIsAskedAboutBeforeItIsCompared) {
    // With these ten files the right folder holds 18 after the sync: a.txt, r.txt, newer.txt,
    // older.txt, same.txt, two in "sub" and one in "quiet" make the other 8. The question below
    // names that number.
    for (int i = 0; i < 10; ++i)
        Folders::Put(folders.left + "/many/f" + std::to_string(i), "f", kOld);
    auto view = MakeView();
    Analyze(*view);
    Sync(*view);
    view.reset();  // its session stores the memory of the sync before it goes
    // The folder has to be there and empty. A missing one is refused as unreachable and would not
    // lead to the question.
    test::RemoveTree(folders.right);
    MakeDirs(folders.right);

    // A new page on the same data folder, so the number of files it names comes from what the
    // first page stored.
    view = MakeView();
    Analyze(*view);
    // The question does not block: the analysis has ended and the box is found as an open child of
    // the page, still waiting for its answer.
    auto* box = view->findChild<QMessageBox*>("EmptySideQuestionBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(
        box->text().startsWith("The right folder held 18 files at the last run and is "
                               "empty now; is the disk or share connected?"))
        << box->text().toStdString();
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("The right folder held 18 files"));
    EXPECT_TRUE(view->Model().JobRow()->children.empty());
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    QApplication::processEvents();  // lets the closed box delete itself
    EXPECT_TRUE(view->Model().JobRow()->children.empty());
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());

    Analyze(*view);
    box = view->findChild<QMessageBox*>("EmptySideQuestionBox");
    ASSERT_NE(box, nullptr);
    // The analysis that asked has already sent its signal. Yes leads to another AnalysisEnded once
    // the rows are there, and a new spy counts that one alone.
    QSignalSpy ended(view.get(), &JobPage::AnalysisEnded);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    EXPECT_EQ(view->findChild<QMessageBox*>("EmptySideQuestionBox"), nullptr);
    // f0 was on both sides after the sync. It shows under Changes now because the emptied right
    // side has lost it.
    EXPECT_NE(FindRow(view->Model().JobRow(), "f0"), nullptr);
}

TEST_F(JobPageTest, AnUnreachableFolderKeepsThePreviousRows) {
    auto view = MakeView();
    Analyze(*view);
    const SyncRow* before = view->Model().JobRow();
    test::RemoveTree(folders.right);
    Analyze(*view);
    // The same pointer means the model was not rebuilt at all, not merely filled with equal rows.
    EXPECT_EQ(view->Model().JobRow(), before);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("Cann't connect the right folder!"));
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    // The old rows stay for reading, but they no longer describe folders that can be reached, so
    // Sync is off until an analysis succeeds.
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());
}

TEST_F(JobPageTest, CancelDuringAnAnalysisLeavesTheJobRowAlone) {
    // 3,000 more files keep the worker busy long enough for the second click to find a run to
    // cancel.
    for (int i = 0; i < 3000; ++i) {
        Folders::Put(folders.left + "/many/f" + std::to_string(i), "x", kNew);
    }
    auto view = MakeView();
    QSignalSpy ended(view.get(), &JobPage::AnalysisEnded);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(view->BitBtn_cancel->isEnabled());
    QTest::mouseClick(view->BitBtn_cancel, Qt::LeftButton);
    // Goes off with the click, before the worker has stopped, so the same run cannot be cancelled
    // twice.
    EXPECT_FALSE(view->BitBtn_cancel->isEnabled());
    // A cancelled analysis ends with the same signal as a complete one, so listeners have to look
    // at the status to tell them apart.
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    ASSERT_NE(view->Model().JobRow(), nullptr);
    EXPECT_TRUE(view->Model().JobRow()->children.empty());
    // Nothing suggests two folders in step: the results are marked partial and Sync waits
    // for a complete analysis.
    EXPECT_EQ(view->lb_Status->text(), "Analyzing canceled");
    EXPECT_EQ(view->Model().JobRow()->data.Name, "Job (partial)");
    EXPECT_FALSE(view->RichEdit_Log->Text().contains("Analyzing Done!"));
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("Analyzing canceled , used time : "));
    EXPECT_FALSE(view->BitBtn_Sync->isEnabled());
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    // Filtering stays off too, since there are no results it could sort.
    EXPECT_FALSE(view->gb_Filter->isEnabled());
    EXPECT_FALSE(view->img_Loding->isVisible());
}

// A cancelled analysis owes nothing: neither the synchronisation the job asks for after an
// analysis nor the power-off.
TEST_F(JobPageTest, ACancelledAnalysisStartsNoFollowUp) {
    for (int i = 0; i < 3000; ++i) {
        Folders::Put(folders.left + "/many/f" + std::to_string(i), "x", kNew);
    }
    // StartSync without StartAnalyze makes BindJob note a synchronisation that is owed after the
    // next analysis. Together with the power-off below, two follow-ups are waiting when the cancel
    // comes.
    job.StartSync = 1;
    job.LogoffAnalyze = 1;
    auto view = MakeView();
    view->BindJob();
    ASSERT_TRUE(view->SyncAfterAnalysis());
    QSignalSpy ended(view.get(), &JobPage::AnalysisEnded);
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    QTest::mouseClick(view->BitBtn_cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    // Lets events already posted run. A follow-up started that way would show up here and not
    // after the test has ended.
    QTest::qWait(0);
    EXPECT_FALSE(view->Busy());
    EXPECT_EQ(synced.count(), 0);
    // The owed synchronisation is dropped, not postponed; otherwise the next analysis by hand
    // would set it off unexpectedly.
    EXPECT_FALSE(view->SyncAfterAnalysis());
    EXPECT_EQ(view->PowerOffCountdown(), nullptr);
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "The computer is not switched off: the analysis was canceled."));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/a.txt")));
}

// A Backup job copies only from left to right: the file newer on the right and the file only
// the right holds start as "Don't Move", and Sync leaves the left folder as it was.
TEST_F(JobPageTest, ABackupJobLeavesTheLeftFolderAlone) {
    // This value makes the job a Backup job. It has to be set before the analysis, which is where
    // the rows get their first directions.
    job.SyncDirection = 2;
    auto view = MakeView();
    Analyze(*view);
    SyncRow* jobRow = view->Model().JobRow();
    for (const char* name : {"older.txt", "r.txt"}) {
        SyncRow* row = FindRow(jobRow, name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->data.Direction, kDirectionNone) << name;
        EXPECT_EQ(row->data.DirectImage, kPicDontMove) << name;
    }
    EXPECT_EQ(FindRow(jobRow, "newer.txt")->data.Direction, kDirectionLeftToRight);
    // The counters and the summary say what Sync will do: nothing into the left folder.
    EXPECT_EQ(view->Totals().toLeft, 0);
    EXPECT_GT(view->Totals().toRight, 0);
    // Also while a filter hides the rows.
    QTest::mouseClick(view->rb_Conflicts, Qt::LeftButton);
    // The totals come from the planned directions of the whole comparison. Hiding rows with a
    // filter must not change what Sync is announced to do.
    EXPECT_EQ(view->Totals().toLeft, 0);
    QTest::mouseClick(view->rb_Changes, Qt::LeftButton);
    jobRow = view->Model().JobRow();
    Sync(*view);
    EXPECT_EQ(ReadFile(folders.left + "/older.txt"), "old left");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.left + "/r.txt")));
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
    EXPECT_EQ(ReadFile(folders.right + "/newer.txt"), "new left");
    EXPECT_EQ(ReadFile(folders.right + "/sub/b.dat"), std::string(12345, 'b'));

    // The copy into the left folder can still be chosen by hand.
    Analyze(*view);
    SyncRow* r = FindRow(view->Model().JobRow(), "r.txt");
    ASSERT_NE(r, nullptr);
    // A press on the left picture cell brings the right file over. The job's direction sets the
    // defaults and does not forbid a choice made on a single row.
    ClickCell(*view, *r, kColLeftAttri);
    EXPECT_EQ(r->data.Direction, kDirectionRightToLeft);
    Sync(*view);
    EXPECT_EQ(ReadFile(folders.left + "/r.txt"), "right only");
    // older.txt was not chosen by hand, so its default of no movement held for this run as well.
    EXPECT_EQ(ReadFile(folders.left + "/older.txt"), "old left");
}

TEST_F(JobPageTest, ARebuildStoppedByACancelCountsOnlyWhatItShows) {
    auto view = MakeView();
    Analyze(*view);
    EXPECT_EQ(view->rb_Changes->text(), "Changes(6)");
    // Set by hand on the shared run state. Building the rows for a filter looks at the same flag
    // as a run does, so the rebuild stops before it adds a row.
    run.StopRequested = true;  // as Cancel leaves it until the next run
    QTest::mouseClick(view->rb_All, Qt::LeftButton);
    EXPECT_TRUE(view->Model().JobRow()->children.empty());
    // The counts are made while the rows are built, so a rebuild that stopped early shows 0 and
    // not the 6 from before.
    EXPECT_EQ(view->rb_Changes->text(), "Changes(0)");
    EXPECT_EQ(view->Totals().notMoved, 0);
}

// A press changes the row in place, so the pointers fetched here stay valid for the whole test.
// Directions and pictures are checked together, because they must change as one.
TEST_F(JobPageTest, PressesOnThePictureCellsChangeDirections) {
    auto view = MakeView();
    Analyze(*view);
    ResultsModel& model = view->Model();
    SyncRow* jobRow = model.JobRow();
    SyncRow* a = FindRow(jobRow, "a.txt");  // left only
    SyncRow* r = FindRow(jobRow, "r.txt");  // right only
    SyncRow* newer = FindRow(jobRow, "newer.txt");

    // L attri of a left-only row changes nothing.
    ClickCell(*view, *a, kColLeftAttri);
    // There is no right file that could come to the left, so the press is ignored and the row
    // keeps its direction.
    EXPECT_EQ(a->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(a->data.LeftImage, kPicCantMove);
    // L attri of a left-newer row brings the right file to the left.
    ClickCell(*view, *newer, kColLeftAttri);
    EXPECT_EQ(newer->data.Direction, kDirectionRightToLeft);
    EXPECT_EQ(newer->data.LeftImage, kPicMoveLeft);
    EXPECT_EQ(newer->data.RightImage, kPicCanMoveRight);
    // Direct switches it off, and on again to its state's defaults.
    ClickCell(*view, *newer, kColDirect);
    EXPECT_EQ(newer->data.Direction, kDirectionNone);
    EXPECT_EQ(newer->data.DirectImage, kPicDontMove);
    EXPECT_EQ(newer->data.LeftImage, kPicEmpty);
    // Switching back on does not return to the direction chosen by hand. newer.txt was going left
    // before it was switched off and now goes right, as its newer left file asks.
    ClickCell(*view, *newer, kColDirect);
    EXPECT_EQ(newer->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(newer->data.LeftImage, kPicCanMoveLeft);
    EXPECT_EQ(newer->data.RightImage, kPicMoveRight);

    // R attri on the job row sends every file with a left copy to the right, one repaint
    // per run of neighbours; the right-only row stays.
    ClickCell(*view, *newer, kColLeftAttri);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ClickCell(*view, *jobRow, kColRightAttri);
    EXPECT_EQ(newer->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(r->data.Direction, kDirectionRightToLeft);
    // Only newer.txt changed, and the job row's counters with it.
    ASSERT_EQ(changed.count(), 2);
    // The first argument of the signal is the top left index of the changed range, which the model
    // turns back into its row.
    EXPECT_EQ(model.RowAt(changed[0][0].value<QModelIndex>()), newer);
    EXPECT_EQ(model.RowAt(changed[1][0].value<QModelIndex>()), jobRow);

    // Direct on a folder toggles each file row by its own direction.
    SyncRow* sub = FindRow(jobRow, "sub");
    SyncRow* b = FindRow(sub, "b.dat");
    SyncRow* empty = FindRow(sub, "empty.bin");
    // With b.dat off and empty.bin on, a toggle of the folder has to swap the two. Setting both to
    // one common value would fail one of the checks.
    ClickCell(*view, *b, kColDirect);
    ASSERT_EQ(b->data.Direction, kDirectionNone);
    ClickCell(*view, *sub, kColDirect);
    EXPECT_EQ(b->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(empty->data.Direction, kDirectionNone);
}

// Guards against one signal per row, which would make a press on a large job slow to repaint. It
// checks both that there are few signals and that together they cover each changed row once.
TEST_F(JobPageTest, AJobRowPressRepaintsOneRangePerFolder) {
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 50; ++file) {
            Folders::Put(
                folders.left + "/many" + std::to_string(folder) + "/f" + std::to_string(file), "x",
                kNew);
        }
    }
    auto view = MakeView();
    Analyze(*view);
    ResultsModel& model = view->Model();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ClickCell(*view, *model.JobRow(), kColDirect);
    // 1 000 rows in the "many" folders, a.txt/newer.txt/older.txt/r.txt beside them and the
    // two in "sub", then the counters of those 21 folders and of the job row: far fewer
    // signals than rows, and each one a run of neighbours.
    EXPECT_LE(changed.count(), 20 + 4 + 1 + 21 + 1);
    int rows = 0;
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex first = signal[0].value<QModelIndex>();
        const QModelIndex last = signal[1].value<QModelIndex>();
        // A range is valid only between neighbours under one parent. Across two parents the row
        // numbers in the next line could not be subtracted.
        EXPECT_EQ(first.parent(), last.parent());
        rows += last.row() - first.row() + 1;
    }
    // The exact sum shows that no row is left out and none is reported twice: 1,006 files, 21
    // folders and 1 job row give 1,028.
    EXPECT_EQ(rows, 1006 + 21 + 1);
}

TEST_F(JobPageTest, HoveringAPictureCellShowsItsHoverFormAndThePointingHand) {
    auto view = MakeView();
    Analyze(*view);
    ResultsModel& model = view->Model();
    SyncRow* a = FindRow(model.JobRow(), "a.txt");
    QWidget* viewport = view->vst_Results->viewport();
    // Fetches the picture anew at each call and turns it into an image, since images compare by
    // their pixels.
    const auto picture = [&] {
        return model.data(model.IndexOf(a, kColRightAttri), Qt::DecorationRole)
            .value<QPixmap>()
            .toImage();
    };
    const QImage normal = picture();
    QTest::mouseMove(viewport, view->vst_Results->CellRect(*a, kColRightAttri).center());
    // The row remembers which picture cell the mouse is over: 3 is the right one, 2 is Direct, and
    // 0 means none of them.
    EXPECT_EQ(a->data.HoverCell, 3);
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(picture(), normal);
    QTest::mouseMove(viewport, view->vst_Results->CellRect(*a, kColDirect).center());
    EXPECT_EQ(a->data.HoverCell, 2);
    QTest::mouseMove(viewport, view->vst_Results->CellRect(*a, kColItem).center());
    // Moving on to the name has to clear the mark, or the picture would stay in its hover form
    // after the mouse has left it.
    EXPECT_EQ(a->data.HoverCell, 0);
    EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(picture(), normal);
}

TEST_F(JobPageTest, TheRowMenuFollowsItsEnableTable) {
    // A previous version in the left __Save__ before the analysis, so that newer.txt is a row for
    // which a restore can be offered.
    Folders::Put(folders.left + "/__Save__/newer.txt", "previous", kOld);
    auto view = MakeView();
    Analyze(*view);
    SyncRow* jobRow = view->Model().JobRow();
    using V = std::vector<bool>;
    RightClick(*view, *FindRow(jobRow, "sub"));
    // Folder rows and the job row still open the menu, but all ten entries are off, because they
    // act on single files.
    EXPECT_EQ(MenuEnables(*view), V(10, false));
    RightClick(*view, *jobRow);
    EXPECT_EQ(MenuEnables(*view), V(10, false));
    // In this table the even entries belong to the left side and the odd ones to the right. A
    // left-only file turns on 0, 2 and 4; the right-only r.txt below turns on 1, 3 and 5.
    RightClick(*view, *FindRow(jobRow, "a.txt"));
    EXPECT_EQ(MenuEnables(*view),
              V({true, false, true, false, true, false, false, false, false, false}));
    RightClick(*view, *FindRow(jobRow, "r.txt"));
    EXPECT_EQ(MenuEnables(*view),
              V({false, true, false, true, false, true, false, false, false, false}));
    // Entries 6 and 8 are on here and off for older.txt. Both files exist on both sides, so the
    // difference comes from the saved left copy.
    RightClick(*view, *FindRow(jobRow, "newer.txt"));
    EXPECT_EQ(MenuEnables(*view),
              V({true, true, true, true, true, true, true, false, true, false}));
    RightClick(*view, *FindRow(jobRow, "older.txt"));
    EXPECT_EQ(MenuEnables(*view),
              V({true, true, true, true, true, true, false, false, false, false}));
    // The ten usual entries and two more actions that RowMenuActions does not hold. Later checks
    // use the same number to show that a plain row has no extra choices.
    EXPECT_EQ(view->pm_Row->actions().size(), 12);
}

TEST_F(JobPageTest, DeleteFromTheMenuAsksThenKeepsTheFileInSave) {
    auto view = MakeView();
    Analyze(*view);
    SyncRow* older = FindRow(view->Model().JobRow(), "older.txt");  // state 3
    // No leaves the file alone.
    RightClick(*view, *older);
    // Triggers the entry directly. The right click before it is what tells the page which row the
    // entry works on.
    view->RowMenuActions[4]->trigger();  // Delete Left File
    // The question stays open without blocking, so trigger returns and the box can be found by its
    // object name.
    auto* box = view->findChild<QMessageBox*>("DeleteQuestionBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Twinfold");
    EXPECT_TRUE(box->text().contains(QString::fromStdString(folders.left + "/older.txt")));
    EXPECT_TRUE(box->informativeText().contains(
        QString::fromStdString(folders.left + "/__Save__/older.txt")));
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    EXPECT_EQ(ReadFile(folders.left + "/older.txt"), "old left");
    QApplication::processEvents();  // lets the closed box delete itself

    RightClick(*view, *older);
    view->RowMenuActions[4]->trigger();
    box = view->findChild<QMessageBox*>("DeleteQuestionBox");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.left + "/older.txt")));
    // Deleting moves the file into __Save__ beside it, which is what makes a later restore
    // possible.
    EXPECT_EQ(ReadFile(folders.left + "/__Save__/older.txt"), "old left");
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(QString::fromStdString(
        "Deleting the file " + folders.left + "/older.txt succeeded; it is kept in " +
        folders.left + "/__Save__/older.txt")));
    // The row was in state 3 with both files there and is now in state 2, with the right one
    // alone. It is updated in place, so the pointer is still good.
    EXPECT_EQ(older->data.State, 2);
    const auto text = [&](int column) {
        return view->Model().data(view->Model().IndexOf(older, column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(text(kColLeftDate), "not seen before");
    EXPECT_EQ(text(kColLeftSize), "not present");
    // The right file would come back: the row does not move, and shows so.
    EXPECT_EQ(older->data.Direction, kDirectionNone);
    EXPECT_EQ(older->data.DirectImage, kPicDontMove);
    EXPECT_EQ(older->data.LeftImage, kPicEmpty);
    EXPECT_EQ(older->data.RightImage, kPicEmpty);
    // One of the six changes is gone, because the row no longer moves in either direction.
    EXPECT_EQ(view->rb_Changes->text(), "Changes(5)");
    QApplication::processEvents();  // lets the closed box delete itself

    // A file that is gone cannot be deleted: the box says so and the row stays.
    SyncRow* newer = FindRow(view->Model().JobRow(), "newer.txt");
    // The file goes behind the page's back. Its row still says there is a right file, so the menu
    // offers to delete it and the attempt itself has to fail.
    test::RemoveTree(folders.right + "/newer.txt");
    RightClick(*view, *newer);
    view->RowMenuActions[5]->trigger();  // Delete Right File
    box = view->findChild<QMessageBox*>("DeleteQuestionBox");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    auto* failed = view->findChild<QMessageBox*>("DeleteFailedBox");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->windowTitle(), "Twinfold");
    EXPECT_EQ(failed->text().toStdString(),
              "Deleting the file " + folders.right + "/newer.txt failed!");
    // A failed deletion leaves the state as the analysis set it, so the row can still be used.
    EXPECT_EQ(newer->data.State, 4);
    QTest::mouseClick(failed->button(QMessageBox::Ok), Qt::LeftButton);
}

// With a current file in place, a restore is an exchange: the saved version comes back and the
// current one takes its place in __Save__. Nothing is lost, and restoring again would undo it.
TEST_F(JobPageTest, RestoreFromTheMenuNamesTheFileAndKeepsTheReplacedOne) {
    Folders::Put(folders.left + "/__Save__/newer.txt", "previous", kOld);
    auto view = MakeView();
    Analyze(*view);
    SyncRow* newer = FindRow(view->Model().JobRow(), "newer.txt");
    // No leaves everything as it is.
    RightClick(*view, *newer);
    view->RowMenuActions[6]->trigger();
    auto* box = view->findChild<QMessageBox*>("RestoreQuestionBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("Are your still want to restore this file?"));
    EXPECT_TRUE(box->text().contains(QString::fromStdString(folders.left + "/newer.txt")));
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    EXPECT_EQ(ReadFile(folders.left + "/newer.txt"), "new left");
    QApplication::processEvents();  // lets the closed box delete itself
    RightClick(*view, *newer);
    view->RowMenuActions[6]->trigger();
    box = view->findChild<QMessageBox*>("RestoreQuestionBox");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    EXPECT_EQ(ReadFile(folders.left + "/newer.txt"), "previous");
    EXPECT_EQ(ReadFile(folders.left + "/__Save__/newer.txt"), "new left")
        << "the replaced file is the previous version now";
    const QString log = view->RichEdit_Log->Text();
    EXPECT_TRUE(log.contains("Restoring the left file succeeded!"));
    EXPECT_TRUE(log.contains(QString::fromStdString("The replaced file is kept in " + folders.left +
                                                    "/__Save__/newer.txt")));
    // The restored file is as old as the right one's: nothing to copy either way.
    EXPECT_EQ(newer->data.State, 0);
    EXPECT_EQ(newer->data.Direction, kDirectionNone);
}

// A file deleted from the menu must not come back through the other side, through a filter switch
// or through a press. Restoring it is the one step here that brings it back.
TEST_F(JobPageTest, DeleteThenSyncCopiesNothingBackAndRestoreBringsTheFileBack) {
    auto view = MakeView();
    Analyze(*view);
    // Fatal mode aborts at the first inconsistency, so each row change from here on is checked as
    // it happens.
    QAbstractItemModelTester tester(&view->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    SyncRow* r = FindRow(view->Model().JobRow(), "r.txt");  // right only
    RightClick(*view, *r);
    view->RowMenuActions[5]->trigger();  // Delete Right File: the only copy
    auto* box = view->findChild<QMessageBox*>("DeleteQuestionBox");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/r.txt")));
    EXPECT_EQ(ReadFile(folders.right + "/__Save__/r.txt"), "right only");
    // Switching the filter back and forth keeps the deletion.
    QTest::mouseClick(view->rb_All, Qt::LeftButton);
    QTest::mouseClick(view->rb_Changes, Qt::LeftButton);
    // The two filter switches have built new rows, so the earlier pointer must not be used again.
    r = FindRow(view->Model().JobRow(), "r.txt");
    ASSERT_NE(r, nullptr);
    // The deletion is remembered outside the rows. If it were not, the rebuilt row would start
    // from what the analysis had seen and move to the left again.
    EXPECT_EQ(r->data.Direction, kDirectionNone);
    // The Direct cell cannot bring a copy that no longer exists.
    ClickCell(*view, *r, kColDirect);
    EXPECT_EQ(r->data.Direction, kDirectionNone);

    Sync(*view);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.left + "/r.txt")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/r.txt")));
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");  // the rest was copied

    // Restore finds it in __Save__ and puts it back.
    r = FindRow(view->Model().JobRow(), "r.txt");
    RightClick(*view, *r);
    // The entries look at the files as they are now: the deletion turned Restore on and Delete off
    // for the same side.
    EXPECT_TRUE(view->RowMenuActions[7]->isEnabled());   // Restore the right file
    EXPECT_FALSE(view->RowMenuActions[5]->isEnabled());  // nothing to delete
    view->RowMenuActions[7]->trigger();
    box = view->findChild<QMessageBox*>("RestoreQuestionBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(folders.right + "/r.txt")));
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    EXPECT_EQ(ReadFile(folders.right + "/r.txt"), "right only");
    // No current file was there to exchange with, so the saved copy is moved back and __Save__ no
    // longer holds it.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/__Save__/r.txt")));
    EXPECT_EQ(r->data.RightPath, folders.right + "/r.txt");
    // With its file back the row is an ordinary right-only row again and takes that state's
    // default direction.
    EXPECT_EQ(r->data.Direction, kDirectionRightToLeft);
}

// Each filter click builds new rows, so choices made by hand have to be stored elsewhere and put
// back. The test makes choices under both filters and checks them after switching in both
// directions.
TEST_F(JobPageTest, DirectionsSurviveSwitchingBetweenAllAndChanges) {
    auto view = MakeView();
    Analyze(*view);
    QAbstractItemModelTester tester(&view->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ClickCell(*view, *FindRow(view->Model().JobRow(), "newer.txt"), kColLeftAttri);
    ClickCell(*view, *FindRow(view->Model().JobRow(), "b.dat"), kColDirect);
    QTest::mouseClick(view->rb_All, Qt::LeftButton);
    SyncRow* jobRow = view->Model().JobRow();
    EXPECT_EQ(FindRow(jobRow, "newer.txt")->data.Direction, kDirectionRightToLeft);
    EXPECT_EQ(FindRow(jobRow, "b.dat")->data.DirectImage, kPicDontMove);
    // This choice is made under All, so the switch back to Changes has to carry it the other way.
    ClickCell(*view, *FindRow(jobRow, "a.txt"), kColDirect);
    QTest::mouseClick(view->rb_Changes, Qt::LeftButton);
    jobRow = view->Model().JobRow();
    EXPECT_EQ(FindRow(jobRow, "newer.txt")->data.Direction, kDirectionRightToLeft);
    EXPECT_EQ(FindRow(jobRow, "newer.txt")->data.LeftImage, kPicMoveLeft);
    EXPECT_EQ(FindRow(jobRow, "b.dat")->data.Direction, kDirectionNone);
    EXPECT_EQ(FindRow(jobRow, "a.txt")->data.Direction, kDirectionNone);
    EXPECT_EQ(FindRow(jobRow, "r.txt")->data.Direction, kDirectionRightToLeft);
    // The counters follow: to the left r.txt, older.txt, newer.txt; to the right only
    // empty.bin, in "sub".
    EXPECT_EQ(jobRow->data.LeftChanges, 3);
    EXPECT_EQ(jobRow->data.RightChanges, 1);
    EXPECT_EQ(FindRow(jobRow, "sub")->data.RightChanges, 1);
    // Three files to the left and one to the right. a.txt and b.dat are still listed but do not
    // count, because they are switched off.
    EXPECT_EQ(view->rb_Changes->text(), "Changes(4)");
    // A new analysis starts from the defaults again.
    Analyze(*view);
    EXPECT_EQ(FindRow(view->Model().JobRow(), "newer.txt")->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(view->rb_Changes->text(), "Changes(6)");
}

TEST_F(JobPageTest, TheSummaryLineSaysWhatSyncCopies) {
    auto view = MakeView();
    EXPECT_TRUE(view->lb_Summary->text().isEmpty());
    Analyze(*view);
    // a.txt (9) newer.txt (8) b.dat (12 345) empty.bin (0) go right; r.txt (10) and
    // older.txt (10) go left.
    EXPECT_EQ(view->lb_Summary->text(),
              QStringLiteral("4 files (12.4 kB) \u2192 right, 2 files (20 bytes) \u2190 left, "
                             "0 not moved"));
    // It changes with every press: b.dat stays, newer.txt comes from the right instead.
    ClickCell(*view, *FindRow(view->Model().JobRow(), "b.dat"), kColDirect);
    ClickCell(*view, *FindRow(view->Model().JobRow(), "newer.txt"), kColLeftAttri);
    // a.txt and empty.bin make 9 bytes to the right. The left now gets r.txt, older.txt and the 9
    // bytes of the old right newer.txt, which gives 29.
    EXPECT_EQ(view->lb_Summary->text(),
              QStringLiteral("2 files (9 bytes) \u2192 right, 3 files (29 bytes) \u2190 left, "
                             "1 not moved"));
    // Kept as a copy from before the run, since the page's totals go down to 0 once the files are
    // copied.
    const RowTotals before = view->Totals();
    QSignalSpy copied(view.get(), &JobPage::SyncEnded);
    Sync(*view);
    // What was copied is exactly what the line said.
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "Total numbers of error files : 0; Total numbers of synched files : 5"));
    EXPECT_EQ(before.toRight + before.toLeft, 5);
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/sub/b.dat")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folders.right + "/sub/empty.bin")));
    // The choice made by hand wins over the times: the older right file replaces the newer left
    // one.
    EXPECT_EQ(ReadFile(folders.left + "/newer.txt"), "old right");
    EXPECT_EQ(ReadFile(folders.left + "/older.txt"), "new right!");
    EXPECT_EQ(ReadFile(folders.left + "/r.txt"), "right only");
    // Afterwards nothing is left to copy.
    EXPECT_EQ(view->lb_Summary->text(),
              QStringLiteral("0 files (0 bytes) \u2192 right, 0 files (0 bytes) \u2190 left, "
                             "1 not moved"));
}

// The choices of a marked row in its menu, by their texts: those it offers, in order.
std::vector<QString> OfferedChoices(JobPage& view) {
    std::vector<QString> offered;
    // Turns true at the last of the usual entries. That entry itself and the separators are
    // skipped, so a menu without extra choices gives an empty list. The menu must have been opened
    // for the row first.
    bool afterUsual = false;
    for (QAction* action : view.pm_Row->actions()) {
        if (action == view.RowMenuActions.back()) afterUsual = true;
        if (afterUsual && !action->isSeparator() && action != view.RowMenuActions.back()) {
            offered.push_back(action->text());
        }
    }
    return offered;
}

// Gives null when the open menu has no entry with exactly this text. The tests ask for a choice
// after checking that OfferedChoices lists it.
QAction* ChoiceNamed(JobPage& view, const QString& text) {
    for (QAction* action : view.pm_Row->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// A pair of one time and two sizes: its row shows the conflict's mark and says why, the
// filter caption and the summary count it, and only a choice from its menu decides it.
TEST_F(JobPageTest, AConflictIsMarkedCountedAndDecidedFromTheRowMenu) {
    // Placed in "quiet", which has no other change, so the row can appear only if a conflict is
    // reason enough to show its folder.
    Folders::Put(folders.left + "/quiet/n.txt", "short", kOld);
    Folders::Put(folders.right + "/quiet/n.txt", "much longer", kOld);
    auto view = MakeView();
    Analyze(*view);
    EXPECT_EQ(view->rb_Conflicts->text(), "conflicts(1)");
    EXPECT_TRUE(view->lb_Summary->text().endsWith(", 1 conflict to decide"))
        << view->lb_Summary->text().toStdString();
    SyncRow* row = FindRow(view->Model().JobRow(), "n.txt");
    ASSERT_NE(row, nullptr) << "a conflict shows under Changes, in a folder without changes too";
    // The mark and the reason both belong to the name cell, so the same index serves the tooltip
    // and the picture.
    const QModelIndex item = view->Model().IndexOf(row, kColItem);
    // The first line of the tooltip is the reason. Further lines may follow and are left open
    // here.
    EXPECT_EQ(view->Model().data(item, Qt::ToolTipRole).toString().section(u'\n', 0, 0),
              "same time, different size");
    const QPixmap mark = qvariant_cast<QPixmap>(view->Model().data(item, Qt::DecorationRole));
    EXPECT_EQ(mark.toImage(), LoadPicture(u"MarkConflict", u"PNG").toImage());
    // With equal times neither file is newer, so the row gets no direction and Sync would leave it
    // until the user decides.
    EXPECT_EQ(row->data.Direction, kDirectionNone);
    EXPECT_EQ(row->data.DirectImage, kPicDontMove) << "two contents are never shown as the same";

    // The usual entries keep their places; the choices follow them.
    RightClick(*view, *row);
    EXPECT_EQ(OfferedChoices(*view),
              (std::vector<QString>{"Keep left", "Keep right", "Keep both"}));
    ChoiceNamed(*view, "Keep both")->trigger();
    view->pm_Row->hide();
    // The choice is stored as the row's action, apart from its direction, because keeping both
    // files is more than a copy to one side.
    EXPECT_EQ(row->data.Action, kActionKeepBoth);
    EXPECT_FALSE(view->lb_Summary->text().contains("conflict to decide"));
    // A row without marks offers no choice.
    RightClick(*view, *FindRow(view->Model().JobRow(), "a.txt"));
    EXPECT_TRUE(OfferedChoices(*view).empty());
    EXPECT_EQ(view->pm_Row->actions().size(), 12);
    view->pm_Row->hide();

    Sync(*view);
    // Builds the expected name with the function the program provides for it, from the file name,
    // the side it came from and that file's time. The left version keeps the plain name; the right
    // one gets this name on both sides.
    const std::string kept =
        "/quiet/" + KeptVersionName("n.txt", "right", DosDateTimeFromUnix(kOld));
    for (const std::string& side : {folders.left, folders.right}) {
        EXPECT_EQ(ReadFile(side + "/quiet/n.txt"), "short");
        EXPECT_EQ(ReadFile(side + kept), "much longer");
    }
    // The row shows what both sides hold under its name now.
    EXPECT_EQ(row->data.RightSize, 5);
    EXPECT_EQ(row->data.LeftSize, 5);
    EXPECT_EQ(view->rb_Conflicts->text(), "conflicts(0)");
}

// A file deleted on one side since the last run: held back, counted, and carried over into
// the other side's __Save__ only when the user chooses it.
TEST_F(JobPageTest, AHeldBackDeletionGoesIntoSaveWhenChosen) {
    auto view = MakeView();
    Analyze(*view);
    // The memory of the last run would say r.txt was on both sides; set here as it would.
    auto* tree = const_cast<FileNode*>(view->Session().ResultTree());
    // Searches just the top level, where r.txt lies.
    for (const auto& node : tree->Children) {
        if (node->Name == "r.txt") {
            node->Marks = std::make_unique<ItemMarks>();
            node->Marks->deleted = DeletedSince::kLeft;
        }
    }
    // The rows were built before the mark was set. Rebuilding them from the tree is what brings
    // the mark into the row and the summary.
    view->Session().Rebuild(kFilterChanges);
    // Leaves Sync with no file to copy, so the run further down can have just one reason to start.
    ClickCell(*view, *view->Model().JobRow(), kColDirect);  // every other row off
    SyncRow* row = FindRow(view->Model().JobRow(), "r.txt");
    ASSERT_NE(row, nullptr);
    // The same press must not switch the held-back row on, which would copy the deleted file back
    // to the left.
    EXPECT_EQ(row->data.Direction, kDirectionNone) << "not copied back";
    EXPECT_TRUE(view->lb_Summary->text().endsWith(", 1 deletion held back"))
        << view->lb_Summary->text().toStdString();
    const QModelIndex item = view->Model().IndexOf(row, kColItem);
    EXPECT_EQ(view->Model().data(item, Qt::ToolTipRole).toString().section(u'\n', 0, 0),
              "deleted on the left since the last run");
    RightClick(*view, *row);
    EXPECT_EQ(OfferedChoices(*view), (std::vector<QString>{"Put the other copy into __Save__"}));
    ChoiceNamed(*view, "Put the other copy into __Save__")->trigger();
    view->pm_Row->hide();
    EXPECT_FALSE(view->lb_Summary->text().contains("held back"));
    // The chosen move has a place of its own in the summary, as it is neither a copy to the right
    // nor one to the left.
    EXPECT_TRUE(view->lb_Summary->text().contains(", 1 into __Save__"));
    // The move alone is something to do: Sync runs for it.
    Sync(*view);
    // The right copy goes into __Save__ and the left stays without the file, so the deletion has
    // been carried over and can still be undone.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/r.txt")));
    EXPECT_EQ(ReadFile(folders.right + "/__Save__/r.txt"), "right only");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.left + "/r.txt")));
}

TEST_F(JobPageTest, SyncWithNothingToCopySaysSoAndDoesNotRun) {
    auto view = MakeView();
    Analyze(*view);
    ClickCell(*view, *view->Model().JobRow(), kColDirect);  // every row off
    EXPECT_EQ(view->rb_Changes->text(), "Changes(0)");
    QSignalSpy ended(view.get(), &JobPage::SyncEnded);
    // Clicked directly, because the Sync helper waits for an end signal that does not come when no
    // run starts.
    QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
    EXPECT_FALSE(view->Busy());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(view->lb_Status->text(), "Nothing to copy");
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("Nothing to copy: 0 files (0 bytes)"));
    // Unlike after a finished run, Sync stays on: the comparison still holds, and switching a row
    // on makes it useful again.
    EXPECT_TRUE(view->BitBtn_Sync->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.right + "/a.txt")));
    // One row back on, and Sync runs.
    ClickCell(*view, *FindRow(view->Model().JobRow(), "a.txt"), kColDirect);
    Sync(*view);
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
    // r.txt was left switched off, so the run copied what was switched on and nothing else.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.left + "/r.txt")));
}

TEST_F(JobPageTest, AFileFacingAFolderIsAnErrorRowThatSyncLeavesAlone) {
    // One name is a file on the left and a folder on the right. Copying either way would have to
    // remove the other, so the row is an error and not a conflict.
    Folders::Put(folders.left + "/quiet/clash", "a file", kNew);
    Folders::Put(folders.right + "/quiet/clash/inside.txt", "in a folder", kOld);
    auto view = MakeView();
    Analyze(*view);
    ResultsModel& model = view->Model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SyncRow* clash = FindRow(model.JobRow(), "clash");
    ASSERT_NE(clash, nullptr) << "shown under Changes with its folder";
    EXPECT_EQ(model.data(model.IndexOf(clash, kColDirect), Qt::ToolTipRole).toString(),
              "a folder stands where the file must go");
    EXPECT_EQ(model.data(model.IndexOf(clash, kColRightDate), Qt::DisplayRole).toString(),
              "folder");
    EXPECT_EQ(clash->data.Direction, kDirectionNone);
    EXPECT_EQ(view->rb_Errors->text(), "Errors(1)");
    EXPECT_EQ(view->rb_Conflicts->text(), "conflicts(0)");
    // "Errors" shows it alone, with its folder.
    QTest::mouseClick(view->rb_Errors, Qt::LeftButton);
    // The job row has one child, "quiet", and inside it the clash alone. Folders appear under
    // Errors just to hold such rows.
    ASSERT_EQ(model.rowCount(model.index(0, 0)), 1);
    EXPECT_EQ(FindRow(model.JobRow(), "quiet")->children.size(), 1u);
    EXPECT_EQ(FindRow(model.JobRow(), "a.txt"), nullptr);
    view->grab().save(QStringLiteral("/tmp/tandem-clash.png"));
    // Presses do nothing; the menu opens both sides but deletes and restores nothing.
    clash = FindRow(model.JobRow(), "clash");
    ClickCell(*view, *clash, kColRightAttri);
    EXPECT_EQ(clash->data.Direction, kDirectionNone);
    RightClick(*view, *clash);
    // The first four entries are on for both sides, while deleting and restoring are off, since
    // they work on a pair of files.
    EXPECT_EQ(MenuEnables(*view), std::vector<bool>({true, true, true, true, false, false, false,
                                                     false, false, false}));
    // Sync shows the rows it copies and never touches the clash.
    Sync(*view);
    // Sync switches the filter back to Changes, so the rows being copied are in view even when it
    // was started from Errors.
    EXPECT_TRUE(view->rb_Changes->isChecked());
    EXPECT_EQ(ReadFile(folders.right + "/quiet/clash/inside.txt"), "in a folder");
    EXPECT_EQ(ReadFile(folders.left + "/quiet/clash"), "a file");
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
}

TEST_F(JobPageTest, AFailedCopyIsAnErrorRowWithItsReason) {
    auto view = MakeView();
    Analyze(*view);
    // After the analysis a file takes the name of the folder b.dat must go into.
    test::RemoveTree(folders.right + "/sub");
    Folders::Put(folders.right + "/sub", "in the way", kOld);
    Sync(*view);
    // b.dat and empty.bin both had to go into "sub", so each fails for itself and the other files
    // are still copied.
    EXPECT_EQ(view->rb_Errors->text(), "Errors(2)");
    QTest::mouseClick(view->rb_Errors, Qt::LeftButton);
    ResultsModel& model = view->Model();
    SyncRow* b = FindRow(model.JobRow(), "b.dat");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(FindRow(model.JobRow(), "empty.bin"), nullptr);
    EXPECT_EQ(FindRow(model.JobRow(), "a.txt"), nullptr);
    const QString reason = model.data(model.IndexOf(b, kColItem), Qt::ToolTipRole).toString();
    // The reason names the full path of the target, so the user can see which side the copy failed
    // on.
    EXPECT_TRUE(reason.contains(QString::fromStdString(folders.right + "/sub/b.dat")))
        << reason.toStdString();
    EXPECT_EQ(b->data.DirectImage, kPicWarning);
    // Back under "Changes", the copied rows are still marked copied.
    QTest::mouseClick(view->rb_Changes, Qt::LeftButton);
    // The results of the run are kept through the two filter switches, although these rows are
    // new.
    EXPECT_EQ(FindRow(model.JobRow(), "a.txt")->data.DirectImage, kPicSame);
}

TEST_F(JobPageTest, ConflictsShowsPairsOfOneTimeAndTwoSizes) {
    Folders::Put(folders.left + "/quiet/twin.txt", "short", kOld);
    Folders::Put(folders.right + "/quiet/twin.txt", "much longer", kOld);
    auto view = MakeView();
    Analyze(*view);
    EXPECT_EQ(view->rb_Conflicts->text(), "conflicts(1)");
    QTest::mouseClick(view->rb_Conflicts, Qt::LeftButton);
    ResultsModel& model = view->Model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SyncRow* twin = FindRow(model.JobRow(), "twin.txt");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);  // "quiet" alone
    EXPECT_EQ(FindRow(model.JobRow(), "q.txt"), nullptr);
    // Deleting one side of it in this view leaves a one-sided row that Sync does not copy.
    RightClick(*view, *twin);
    // Entry 4 deletes the left file, which leaves the right one without a partner and so without a
    // conflict.
    view->RowMenuActions[4]->trigger();
    auto* box = view->findChild<QMessageBox*>("DeleteQuestionBox");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    EXPECT_EQ(view->rb_Conflicts->text(), "conflicts(0)");
    QTest::mouseClick(view->rb_Changes, Qt::LeftButton);
    // The file is gone from Conflicts and has to appear somewhere else. Under Changes it shows as
    // a row that does not move, so Sync does not copy the deleted side back.
    twin = FindRow(model.JobRow(), "twin.txt");
    ASSERT_NE(twin, nullptr) << "the changed row shows under Changes";
    EXPECT_EQ(twin->data.Direction, kDirectionNone);
}

// The timer is active, but the test calls the tick itself, so that minutes do not have to pass.
// Each tick has to start a run of its own.
TEST_F(JobPageTest, APeriodOfZeroAnalysesOnEveryTick) {
    job.PeriodAnalyze = 1;
    job.Hours = 0;
    job.minutes = 0;
    auto view = MakeView();
    view->BindJob();
    EXPECT_TRUE(view->PeriodTimerActive());
    for (int tick = 0; tick < 3; ++tick) {
        // A new spy for each round counts from 0, so an earlier end cannot pass for this one.
        QSignalSpy ended(view.get(), &JobPage::AnalysisEnded);
        view->PeriodTick();
        // The run starts within the tick. Waiting for its end also makes the page idle again,
        // without which the next tick would only be counted.
        ASSERT_TRUE(view->Busy()) << tick;
        ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    }
    EXPECT_EQ(Count(view->RichEdit_Log->Text(), "Loading Files......"), 3);
}

TEST_F(JobPageTest, HoursMinusOneNeverAnalyses) {
    job.PeriodAnalyze = 1;
    // The minutes alone would fall due after 30 ticks, and -1 * 60 + 30 = -30 would be overdue at
    // once. 200 ticks without a run rule out both readings.
    job.Hours = -1;
    job.minutes = 30;
    auto view = MakeView();
    view->BindJob();
    EXPECT_TRUE(view->PeriodTimerActive());
    for (int tick = 0; tick < 200; ++tick) view->PeriodTick();
    EXPECT_FALSE(view->Busy());
    EXPECT_FALSE(view->RichEdit_Log->Text().contains("Loading Files......"));
}

// Periods that never fall due within the ticks a test can give: an empty minutes box (-1),
// and a number of hours whose minutes do not fit 32 bits (71582789 * 60 wraps to 44).
TEST_F(JobPageTest, PeriodsThatAreEmptyOrHugeNeverAnalyseEarly) {
    struct Case {
        int32_t hours, minutes;
    };
    // Each case would fire within 200 ticks if it were added up carelessly: 1 * 60 - 1 is 59, the
    // second wraps to 44, and INT32_MAX * 60 + 59 wraps to -1 in 32 bits.
    for (const Case c : {Case{1, -1}, Case{71582789, 0}, Case{INT32_MAX, 59}}) {
        job.PeriodAnalyze = 1;
        job.Hours = c.hours;
        job.minutes = c.minutes;
        // A new page for each case, so its tick count starts from 0.
        auto view = MakeView();
        view->BindJob();
        for (int tick = 0; tick < 200; ++tick) view->PeriodTick();
        EXPECT_FALSE(view->Busy()) << c.hours << ":" << c.minutes;
        EXPECT_FALSE(view->RichEdit_Log->Text().contains("Loading Files......"))
            << c.hours << ":" << c.minutes;
    }
}

// A tick that falls due during a run must not start a second one and must not be lost either: the
// count stays past the period, and the next idle tick acts on it.
TEST_F(JobPageTest, ABusyViewOnlyCountsItsTicks) {
    job.PeriodAnalyze = 1;
    job.PeriodSync = 1;
    job.Hours = 0;
    job.minutes = 2;
    auto view = MakeView();
    view->BindJob();
    // First tick of two, so the period is not yet over.
    view->PeriodTick();
    EXPECT_FALSE(view->Busy());
    QSignalSpy ended(view.get(), &JobPage::AnalysisEnded);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    view->PeriodTick();  // due, but busy: only counts
    EXPECT_EQ(view->PeriodTickCount(), 2);
    EXPECT_FALSE(view->SyncAfterPeriodic());
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    view->PeriodTick();  // the first idle tick analyses, and a synchronisation follows
    // The count is reset when the analysis starts, and the next period runs from there.
    EXPECT_EQ(view->PeriodTickCount(), 0);
    EXPECT_TRUE(view->SyncAfterPeriodic());
    ASSERT_TRUE(WaitUntil([&] { return synced.count() > 0; }));
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
}

TEST_F(JobPageTest, StartAnalyzeAndStartSyncAnalyseThenSynchroniseOnce) {
    job.StartAnalyze = 1;
    job.StartSync = 1;
    auto view = MakeView();
    // Set up before BindJob, because BindJob itself starts the analysis.
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    view->BindJob();
    EXPECT_TRUE(view->Busy());
    ASSERT_TRUE(WaitUntil([&] { return synced.count() > 0; }));
    // The owed synchronisation is used up by the first run. This is what keeps the later analysis
    // by hand from copying files unasked.
    EXPECT_FALSE(view->SyncAfterAnalysis());
    EXPECT_EQ(ReadFile(folders.right + "/a.txt"), "left only");
    // A later analysis by hand is not followed by another synchronisation.
    Analyze(*view);
    QTest::qWait(0);
    EXPECT_EQ(synced.count(), 1);
    EXPECT_EQ(Count(view->RichEdit_Log->Text(), "Sync Done , used time"), 1);
}

TEST_F(JobPageTest, StartSyncAloneWaitsForTheNextAnalysis) {
    job.StartSync = 1;
    auto view = MakeView();
    // Without StartAnalyze, binding the job starts nothing. The wish to synchronise is kept until
    // an analysis ends, whoever starts it.
    view->BindJob();
    EXPECT_FALSE(view->Busy());
    EXPECT_TRUE(view->SyncAfterAnalysis());
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return synced.count() > 0; }));
    EXPECT_EQ(ReadFile(folders.left + "/r.txt"), "right only");
}

TEST_F(JobPageTest, LogoffSyncAsksThePowerOffOnce) {
    job.LogoffSync = 1;
    auto view = MakeView();
    Analyze(*view);
    // LogoffSync is tied to the end of a synchronisation, so an analysis alone leads to no
    // request.
    EXPECT_EQ(powerOffs, 0);
    Sync(*view);
    // First the warning, naming the job and counting down; the system is asked at its end.
    PowerOffWarning* countdown = view->PowerOffCountdown();
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->isVisible());
    EXPECT_TRUE(countdown->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(countdown->size(),
              QSize(PowerOffWarning::kClientWidth, PowerOffWarning::kClientHeight));
    EXPECT_EQ(countdown->lb_Message->text(), "\"Job\" has finished.");
    // The line stays empty when no file failed, so it catches the eye only when there is something
    // to say.
    EXPECT_TRUE(countdown->lb_Outcome->text().isEmpty());
    EXPECT_EQ(countdown->lb_Seconds->text(), "The computer will be switched off in 5 seconds.");
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "\"Job\" asks to switch the computer off in 5 seconds."));
    // Starts at 1 and so ticks four times, bringing the display from 5 to 1 with no request made
    // yet.
    for (int i = 1; i < kCountdownSeconds; ++i) countdown->Tick();
    EXPECT_EQ(countdown->lb_Seconds->text(), "The computer will be switched off in 1 seconds.");
    EXPECT_EQ(powerOffs, 0);
    countdown->Tick();
    EXPECT_EQ(powerOffs, 1);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("Switching the computer off......"));
    // The warning still exists here and may be ticked once more before it closes. The request must
    // not be repeated then.
    countdown->Tick();  // once only
    EXPECT_EQ(powerOffs, 1);
    // The warning goes away through the event loop and not inside its last tick, so the test has
    // to wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->PowerOffCountdown() == nullptr; }, 5000));
}

// The warning's Cancel button, its close image and Esc each stop the power-off for good.
TEST_F(JobPageTest, TheCountdownsButtonStopsThePowerOff) {
    job.LogoffAnalyze = 1;
    auto view = MakeView();
    // Each way to stop is a function on the warning, so the same checks run for all three.
    const std::function<void(PowerOffWarning*)> stops[] = {
        [](PowerOffWarning* c) { QTest::mouseClick(c->CancelButton, Qt::LeftButton); },
        [](PowerOffWarning* c) { QTest::mouseClick(c->SMCLoseBtn, Qt::LeftButton); },
        [](PowerOffWarning* c) { QTest::keyClick(c, Qt::Key_Escape); },
    };
    int stopped = 0;
    for (const auto& stop : stops) {
        Analyze(*view);
        // A guarded pointer, because stopping the warning leads to its deletion and the checks
        // below still ask about it.
        QPointer<PowerOffWarning> countdown = view->PowerOffCountdown();
        ASSERT_NE(countdown, nullptr);
        countdown->Tick();
        stop(countdown);
        ++stopped;
        // The log is not emptied between the rounds, so the number of such lines must equal the
        // rounds done so far.
        EXPECT_EQ(Count(view->RichEdit_Log->Text(),
                        "Switching the computer off was stopped by the user."),
                  stopped);
        // Sends the remaining ticks for as long as the object exists. A late tick from its timer
        // must not bring the stopped request back.
        for (int i = 0; countdown && i < kCountdownSeconds; ++i) countdown->Tick();
        EXPECT_EQ(powerOffs, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return countdown.isNull(); }, 5000));
        EXPECT_EQ(view->PowerOffCountdown(), nullptr);
    }
    EXPECT_FALSE(view->RichEdit_Log->Text().contains("Switching the computer off......"));
}

// A run that starts while the warning counts down, on this page or another job's, is never
// cut short: the computer then stays on.
TEST_F(JobPageTest, ThePowerOffWaitsForNoRunAndCutsNoneShort) {
    job.LogoffSync = 1;
    auto view = MakeView();
    Analyze(*view);
    Sync(*view);
    QSignalSpy analysed(view.get(), &JobPage::AnalysisEnded);
    // Sync with nothing to copy does not run: each Sync below gets a file of its own.
    Folders::Put(folders.left + "/second.txt", "second", kNew);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(view->Busy());
    // The warning from the sync is still counting while the new analysis runs. At its end the page
    // looks for running jobs and gives the power-off up instead of putting it off.
    RunCountdownOut(*view);
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "The computer is not switched off: \"Job\" is running."));
    ASSERT_TRUE(WaitUntil([&] { return analysed.count() > 0; }));

    // Another job of the program synchronises.
    CreateSyncTaskList();
    Job other = job;
    other.SyncName = "Other";
    SyncTaskList().AppendLoaded(std::make_unique<Job>(other));
    // Only the flag is set and nothing really runs. It is enough, because the check before a
    // power-off asks the listed jobs whether they are busy.
    SyncTaskList().RunStateAt(0)->Busy = true;
    Folders::Put(folders.left + "/third.txt", "third", kNew);
    Analyze(*view);
    Sync(*view);
    RunCountdownOut(*view);
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "The computer is not switched off: \"Other\" is running."));
    // The list is shared by the whole program. Emptying it again keeps the busy "Other" from
    // holding back the power-offs of later tests.
    CreateSyncTaskList();
}

// Files that failed do not hold the power-off back; the warning says so.
TEST_F(JobPageTest, ARunWithFailedFilesStillPowersOffWhenLeftAlone) {
    job.LogoffSync = 1;
    auto view = MakeView();
    Analyze(*view);
    // The analysis has planned this copy, so the missing file turns up as a failed copy during the
    // sync and not as a changed row.
    std::remove((folders.left + "/a.txt").c_str());  // gone before it is read
    Sync(*view);
    PowerOffWarning* countdown = view->PowerOffCountdown();
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->lb_Outcome->text(), "1 file(s) could not be copied.");
    RunCountdownOut(*view);
    EXPECT_EQ(powerOffs, 1);
}

// A synchronisation the user cancels is not followed by a power-off.
TEST_F(JobPageTest, ACancelledSyncDoesNotPowerOff) {
    job.LogoffSync = 1;
    auto view = MakeView();
    Analyze(*view);
    // Another run holds the folders: the synchronisation waits until it is cancelled.
    RunLock other;
    std::string busy;
    // The lock must name the same folders and use the same lock folder as the page, or the page's
    // run would not have to wait for it.
    ASSERT_EQ(other.TryLock({folders.left, folders.right}, folders.data + "/locks", busy),
              kErrorSuccess);
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
    // The page counts as busy while it waits for the lock, which is why Cancel works before a
    // single file has been copied.
    ASSERT_TRUE(view->Busy());
    QTest::mouseClick(view->BitBtn_cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return synced.count() > 0; }));
    EXPECT_EQ(view->lb_Status->text(), "Sync canceled");
    EXPECT_EQ(view->PowerOffCountdown(), nullptr);
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "The computer is not switched off: the synchronisation was canceled."));
}

// A run stopped from outside (the window closes, the session ends) says where it stopped and
// is followed by nothing.
TEST_F(JobPageTest, AStoppedRunLogsWhereItStoppedAndOwesNothing) {
    job.LogoffSync = 1;
    auto view = MakeView();
    Analyze(*view);
    RunLock other;
    std::string busy;
    // Holds the synchronisation at its start, so the place where it stopped is known: before the
    // first file.
    ASSERT_EQ(other.TryLock({folders.left, folders.right}, folders.data + "/locks", busy),
              kErrorSuccess);
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
    ASSERT_TRUE(view->Synchronising());
    view->StopRun(QStringLiteral("the window was closed"));
    // StopRun returns when the run is over, so the page is idle in the very next line and nothing
    // has to be waited for.
    EXPECT_FALSE(view->Busy());
    EXPECT_FALSE(run.Busy);
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "Synchronising \"Job\" was stopped (the window was closed) before its first file."));
    EXPECT_TRUE(view->BitBtn_Analyze->isEnabled());
    // Gives a late end report of the stopped worker the chance to arrive. It must not lead to
    // SyncEnded or to a warning.
    QTest::qWait(0);
    EXPECT_EQ(synced.count(), 0);
    EXPECT_EQ(view->PowerOffCountdown(), nullptr);
    EXPECT_EQ(powerOffs, 0);

    // The option is set with the page open, to show that a stopped analysis owes no power-off
    // either.
    job.LogoffAnalyze = 1;
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(view->Busy());
    ASSERT_FALSE(view->Synchronising());
    view->StopRun(QStringLiteral("the session ended"));
    EXPECT_TRUE(view->RichEdit_Log->Text().contains(
        "Analyzing \"Job\" was stopped (the session ended) before the folders were compared "
        "completely."));
    QTest::qWait(0);
    EXPECT_EQ(view->PowerOffCountdown(), nullptr);
    view->StopRun(QStringLiteral("again"));  // nothing runs: nothing is logged
    EXPECT_FALSE(view->RichEdit_Log->Text().contains("(again)"));
}

TEST_F(JobPageTest, LogoffAnalyzeWaitsForTheOwedSynchronisationAndHappensOnce) {
    job.StartAnalyze = 1;
    job.StartSync = 1;
    job.LogoffAnalyze = 1;
    job.LogoffSync = 1;
    auto view = MakeView();
    QSignalSpy analysed(view.get(), &JobPage::AnalysisEnded);
    QSignalSpy synced(view.get(), &JobPage::SyncEnded);
    view->BindJob();
    // Both power-off options are set. At the end of the analysis the page still owes a
    // synchronisation, so warning now would count down over a run.
    ASSERT_TRUE(WaitUntil([&] { return analysed.count() > 0; }));
    EXPECT_EQ(view->PowerOffCountdown(), nullptr);  // the synchronisation runs first
    ASSERT_TRUE(WaitUntil([&] { return synced.count() > 0; }));
    // One warning stands for both options, and the request is made once.
    RunCountdownOut(*view);
    EXPECT_EQ(powerOffs, 1);
}

TEST_F(JobPageTest, ARefusedPowerOffIsLogged) {
    job.LogoffAnalyze = 1;
    auto view = MakeView();
    // Replaces the accepting one from MakeView with one that refuses; both count into the same
    // variable.
    view->SetPowerOff(std::make_unique<CountingPowerOff>(&powerOffs, "Access denied"));
    Analyze(*view);
    RunCountdownOut(*view);
    // The request was made and answered with a refusal, so the count is 1 although the computer
    // stays on.
    EXPECT_EQ(powerOffs, 1);
    EXPECT_TRUE(
        view->RichEdit_Log->Text().contains("The computer was not switched off: Access denied"));
}

TEST_F(JobPageTest, ARequestWhileBusyIsDropped) {
    job.StartAnalyze = 1;
    auto view = MakeView();
    QSignalSpy ended(view.get(), &JobPage::AnalysisEnded);
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(view->Busy());
    // The request is dropped and not queued. If it were kept, a second analysis would follow the
    // first, and the wait below would reveal it.
    view->BindJob();  // asks for an analysis while one runs
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    QTest::qWait(0);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(Count(view->RichEdit_Log->Text(), "Loading Files......"), 1);
}

TEST_F(JobPageTest, TheViewOfADeletedJobNeverStartsARun) {
    job.PeriodAnalyze = 1;
    job.minutes = 0;
    auto view = MakeView();
    view->BindJob();
    // The page stays open although its job is marked as deleted in the list. From here on neither
    // the timer nor BindJob may start a run.
    job.ListState = Job::kDeleted;
    view->PeriodTick();
    EXPECT_FALSE(view->Busy());
    // The tick that finds the job deleted also stops the timer, so no further ticks follow.
    EXPECT_FALSE(view->PeriodTimerActive());
    job.StartAnalyze = 1;
    view->BindJob();
    EXPECT_FALSE(view->Busy());
}

TEST_F(JobPageTest, ClosingTheViewMidRunStopsTheWorker) {
    // Enough files, of 4,096 bytes each, that both the analysis and the copying are still going on
    // when the page is destroyed.
    for (int i = 0; i < 2000; ++i) {
        Folders::Put(folders.left + "/many/f" + std::to_string(i), std::string(4096, 'x'), kNew);
    }
    {
        auto view = MakeView();
        QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
        ASSERT_TRUE(run.Busy);
    }
    EXPECT_FALSE(run.Busy);
    {
        // The second round destroys the page during a sync with reports already flowing, so some
        // of them may still be in the queue when it goes.
        auto view = MakeView();
        Analyze(*view);
        QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
        ASSERT_TRUE(run.Busy);
        // Some reports are handled, then the page goes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->RichEdit_Log->LineCount() > 10; }, 5000));
    }
    EXPECT_FALSE(run.Busy);
}

TEST_F(JobPageTest, TheClockCountsHoursMinutesAndSeconds) {
    auto view = MakeView();
    QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
    // 3,725 seconds are 1 * 3,600 + 2 * 60 + 5. The loop runs no events, so the page's own timer
    // cannot add a second in between.
    for (int i = 0; i < 3725; ++i) view->ClockTick();
    EXPECT_EQ(view->lb_Elapsed->text(), "01:02:05");
}

TEST_F(JobPageTest, BrowseAsksTheChooserForTheSideAndShowsTheChosenFolder) {
    auto view = MakeView();
    std::vector<int> kinds;
    // Stands in for the dialog: it notes the kind it was asked for, changes the folder and returns
    // true for accepted. In these tests kind 1 is a folder on this computer and kind 2 a network
    // folder.
    view->SetFolderChooser([&](QWidget*, FolderSource& source, int kind) {
        kinds.push_back(kind);
        source.FolerAllName = folders.root / "chosen";
        return true;
    });
    {
        // The helper must be ready before the click and live until it returns, because the click
        // does not come back until the menu is closed.
        const auto menu = test::WhenMenuShown(
            [](QMenu* shown) { test::ClickEntry(shown, "Folder on this computer..."); });
        QTest::mouseClick(view->bt_RightBrowse, Qt::LeftButton);
    }
    EXPECT_EQ(view->Edit_RightPath->text().toStdString(), folders.root / "chosen");
    EXPECT_EQ(job.RFolder.FolerAllName, folders.root / "chosen");
    // The left Browse acts only for a local left folder.
    job.LFolder.DeviceType = FolderSource::kNetwork;
    QTest::mouseClick(view->bt_LeftBrowse, Qt::LeftButton);
    // One entry means that the left Browse did not call the chooser at all; the single call came
    // from the right side.
    EXPECT_EQ(kinds, std::vector<int>({1}));
}

TEST_F(JobPageTest, BrowseOpensTheProgramsChoosersByDefault) {
    auto view = MakeView();
    QString opened;
    // The click blocks in the dialog's own loop, so closing it has to be scheduled beforehand. A
    // timer of 0 fires inside that loop, when the dialog is the active modal widget.
    const auto closeChooser = [&] {
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                static_cast<QDialog*>(modal)->reject();
            }
        });
    };
    closeChooser();
    QTest::mouseClick(view->bt_LeftBrowse, Qt::LeftButton);
    EXPECT_EQ(opened, "twinfold::LocalFolderDialog");
    EXPECT_EQ(job.LFolder.FolerAllName, folders.left);  // cancelled: unchanged
    job.RFolder.DeviceType = FolderSource::kNetwork;
    job.RFolder.FolerAllName = "\\\\server\\share";
    for (const char* entry : {"Network folder...", "Folder on this computer..."}) {
        opened.clear();
        // Both helpers are set up before the click: first the menu opens and one entry is chosen,
        // then that entry opens a dialog, all before the click returns.
        const auto menu =
            test::WhenMenuShown([entry](QMenu* kinds) { test::ClickEntry(kinds, entry); });
        const auto chooser = test::WhenShown<QDialog>([&](QDialog* modal) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            modal->reject();
        });
        QTest::mouseClick(view->bt_RightBrowse, Qt::LeftButton);
        // One side is made a std::string so that the texts are compared and not the addresses of
        // two literals.
        EXPECT_EQ(opened, entry == std::string("Network folder...")
                              ? "twinfold::NetworkFolderDialog"
                              : "twinfold::LocalFolderDialog");
        EXPECT_EQ(job.RFolder.FolerAllName, "\\\\server\\share");  // cancelled: unchanged
        // Opening the local chooser and cancelling it must leave the side a network folder; the
        // kind changes only with a path.
        EXPECT_EQ(job.RFolder.DeviceType, FolderSource::kNetwork);
    }
}

// The right folder may be of either kind: its Browse asks which, ticks the present one, and
// the side takes the kind of the path it ends with.
TEST_F(JobPageTest, RightBrowseOffersBothKindsAndKeepsTheKindOfThePath) {
    auto view = MakeView();
    std::vector<int> kinds;
    std::string next;
    // Returns whatever path "next" holds at the time of the call, so a single chooser serves every
    // step that accepts.
    view->SetFolderChooser([&](QWidget*, FolderSource& source, int kind) {
        kinds.push_back(kind);
        source.FolerAllName = next;
        return true;
    });
    // Sets the path to be chosen, then clicks Browse and the named entry. If a list is given, the
    // ticked entries are noted before the click, as the menu closes with it.
    const auto choose = [&](const char* entry, std::string path, QStringList* ticked = nullptr) {
        next = std::move(path);
        const auto menu = test::WhenMenuShown([&](QMenu* m) {
            if (ticked != nullptr) {
                for (QAction* action : m->actions()) {
                    if (action->isChecked()) ticked->push_back(action->text());
                }
            }
            test::ClickEntry(m, entry);
        });
        QTest::mouseClick(view->bt_RightBrowse, Qt::LeftButton);
    };
    QStringList ticked;
    // The tick shows the kind the side has before the choice, so the first round still ticks the
    // local entry.
    choose("Network folder...", "\\\\nas\\backup", &ticked);
    EXPECT_EQ(ticked, QStringList{"Folder on this computer..."});
    EXPECT_EQ(job.RFolder.DeviceType, FolderSource::kNetwork);
    EXPECT_EQ(view->Edit_RightPath->text(), "\\\\nas\\backup");
    ticked.clear();
    // A folder on this computer typed into the network chooser is a local folder.
    choose("Network folder...", folders.right, &ticked);
    EXPECT_EQ(ticked, QStringList{"Network folder..."});
    // The kind follows the path and not the menu entry. Both calls asked the network chooser, as
    // the two 2s below show, yet the second side ends up local.
    EXPECT_EQ(job.RFolder.DeviceType, FolderSource::kLocal);
    EXPECT_EQ(kinds, (std::vector<int>{2, 2}));
    // Closing the menu chooses nothing.
    {
        const auto menu = test::WhenMenuShown([](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); });
        QTest::mouseClick(view->bt_RightBrowse, Qt::LeftButton);
    }
    // The number of calls is still two, so Esc ended the matter before any chooser was opened.
    EXPECT_EQ(kinds.size(), 2u);
    EXPECT_EQ(job.RFolder.FolerAllName, folders.right);
    // The network chooser keeps a server double-clicked in it even when it is cancelled: the
    // side then is that network folder, and the page shows it.
    view->SetFolderChooser([&](QWidget*, FolderSource& source, int) {
        source.FolerAllName = "\\\\SERVER";
        return false;
    });
    choose("Network folder...", "");
    EXPECT_EQ(job.RFolder.DeviceType, FolderSource::kNetwork);
    EXPECT_EQ(view->Edit_RightPath->text(), "\\\\SERVER");
}

// Rows compared for other folders are never synchronised: a new folder from Browse, an edit
// applied to the job (folders or filters) or one made behind the view's back drops them.
TEST_F(JobPageTest, AChangedFolderOrFilterMeansANewAnalysis) {
    const std::string other = folders.root / "other";
    MakeDirs(other);
    auto view = MakeView();
    view->SetFolderChooser([&](QWidget*, FolderSource& source, int) {
        source.FolerAllName = other;
        return true;
    });
    // Checks everything that could still offer the old comparison: rows, tree, Sync, filter,
    // status and counts. The text says which step failed. A failed assertion inside ends the
    // lambda and not the test.
    const auto expectDropped = [&](const char* how) {
        ASSERT_NE(view->Model().JobRow(), nullptr) << how;
        EXPECT_TRUE(view->Model().JobRow()->children.empty()) << how;
        EXPECT_EQ(view->ResultTree(), nullptr) << how;
        EXPECT_FALSE(view->BitBtn_Sync->isEnabled()) << how;
        EXPECT_FALSE(view->gb_Filter->isEnabled()) << how;
        EXPECT_EQ(view->lb_Status->text(), "Click Analyze to start") << how;
        EXPECT_EQ(view->rb_Changes->text(), "Changes(0)") << how;
    };

    Analyze(*view);
    {
        const auto menu = test::WhenMenuShown(
            [](QMenu* shown) { test::ClickEntry(shown, "Folder on this computer..."); });
        QTest::mouseClick(view->bt_RightBrowse, Qt::LeftButton);
    }
    expectDropped("right Browse");
    EXPECT_TRUE(view->RichEdit_Log->Text().contains("click Analyze to compare them again"));

    // Puts the first folder back directly in the job. The analysis after it reads the job as it is
    // now, so the rows belong to the current pair again.
    job.RFolder.FolerAllName = folders.right;
    Analyze(*view);
    // No menu comes up here: the left side goes straight to its chooser.
    QTest::mouseClick(view->bt_LeftBrowse, Qt::LeftButton);
    expectDropped("left Browse");

    job.LFolder.FolerAllName = folders.left;
    Analyze(*view);
    job.ExcludeFilterr = {"b.dat"};
    // Binding compares the job with the one that was analysed. The changed filter could alter
    // which files take part, so the rows are dropped.
    view->BindJob();  // as the editor's Apply does
    expectDropped("a filter");

    Analyze(*view);
    job.RFolder.FolerAllName = other;  // changed without a rebinding
    // Nothing told the page about the change, so Sync has to compare the folders itself before it
    // starts. Without that the old rows would be copied into a folder that was not compared.
    QTest::mouseClick(view->BitBtn_Sync, Qt::LeftButton);
    EXPECT_FALSE(view->Busy());
    expectDropped("Sync after a change");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(other + "/a.txt")));

    // A change the comparison does not depend on keeps the rows.
    job.RFolder.FolerAllName = folders.right;
    Analyze(*view);
    job.StartSync = 0;
    job.LogoffSync = 0;
    // Binding again must not drop the rows by itself; just the fields a comparison depends on may
    // do that.
    view->BindJob();
    EXPECT_FALSE(view->Model().JobRow()->children.empty());
    EXPECT_TRUE(view->BitBtn_Sync->isEnabled());
    EXPECT_EQ(view->lb_Status->text(), " Analyzing Done!");
}

// The queue on its own: a worker that reports never waits, positions collapse to the
// latest, and the end of a run comes after its reports.
class RecordingHandler final : public EngineReportHandler {
  public:
    // Writes each event as a short text, for example "p10:0" for a total of 10 at position 0, so a
    // whole sequence can be compared in one line.
    void OnProgress(int64_t total, int64_t position) override {
        events.push_back("p" + std::to_string(total) + ":" + std::to_string(position));
    }
    // Keeps the side and leaves out the error code, which these tests do not look at.
    void OnNoConnect(int side, ErrorCode) override { events.push_back("n" + std::to_string(side)); }
    void OnStatus(const FileReport& report) override { events.push_back("s" + report.text); }
    void OnWriteError(const FileReport& report) override { events.push_back("w" + report.text); }
    void OnFolderNotListed(const std::string& path, ErrorCode) override {
        events.push_back("l" + path);
    }
    // Filled when the queue hands its reports on in the test's own thread, even those a worker has
    // posted, so it needs no lock.
    std::vector<std::string> events;
};

// Where a stopped run had got to is known even from reports that were never handled.
TEST(EngineReportQueue, RemembersTheLastFileReportUntilToldToForget) {
    test::TestApp();
    RecordingHandler handler;
    EngineReportQueue queue(handler);
    // Before the first report about a file there is nothing to give, and the result tests as
    // false.
    EXPECT_FALSE(queue.LastFileReport());
    FileReport waiting;
    waiting.kind = kStatusWaiting;
    waiting.text = "/busy";
    // A wait for a lock concerns no file. If it were remembered, a stopped run would name the busy
    // folder as the file it had got to.
    queue.EngineStatus(waiting);  // about no file
    EXPECT_FALSE(queue.LastFileReport());
    FileReport copied;
    copied.kind = kStatusCopied;
    copied.text = "a.txt";
    copied.item = 3;
    copied.handled = 4;
    queue.EngineStatus(copied);
    FileReport failed;
    failed.kind = kStatusWriteError;
    failed.text = "/R/b.txt";
    failed.item = 4;
    // An error report counts as progress too, and being the later one it replaces the copied
    // a.txt.
    queue.EngineWriteError(failed);
    // Throws the waiting reports away, yet the last file stays known. A page that stops a run can
    // drop its reports and still log where the run was.
    queue.Discard();
    ASSERT_TRUE(queue.LastFileReport());
    EXPECT_EQ(queue.LastFileReport()->text, "/R/b.txt");
    EXPECT_EQ(queue.LastFileReport()->item, 4u);
    // Called between runs, it keeps a new run from being described by the last file of the one
    // before.
    queue.ForgetLastFile();
    EXPECT_FALSE(queue.LastFileReport());
}

TEST(EngineReportQueue, KeepsOrderKeepsTheLatestPositionAndEndsLast) {
    test::TestApp();
    RecordingHandler handler;
    EngineReportQueue queue(handler);
    std::thread worker([&] {
        queue.EngineProgress(10, 0);
        // The thousand positions shrink into one waiting entry with the latest value, so a fast
        // worker cannot fill the queue.
        for (int i = 1; i <= 1000; ++i) queue.EngineProgress(0, i);
        FileReport report;
        report.text = "x";
        queue.EngineStatus(report);
        // The status report in between keeps this position apart from the thousand before it;
        // merging them would move it ahead of that report.
        queue.EngineProgress(0, 5);
        queue.PostEnd([&] { handler.events.push_back("end"); });
    });
    // No events have been processed yet, so a worker that waited for its reports to be handled
    // would hang here.
    worker.join();  // never waited for the UI thread, which has not run yet
    // The five are the first position with its total, the merged 1,000, the status report, the
    // later 5 and the end. "p10:0" is not merged, as it carries the total.
    EXPECT_EQ(queue.Pending(), 5u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handler.events.empty(); }, 5000));
    // The wait above ends as soon as one event is there, so this also requires that a single drain
    // hands on everything that was waiting.
    EXPECT_EQ(handler.events, std::vector<std::string>({"p10:0", "p0:1000", "sx", "p0:5", "end"}));
}

// A report alone in the queue is handed on as surely as one of many, and so is the first
// report after a drain emptied the queue.
TEST(EngineReportQueue, ALoneReportIsHandedOn) {
    test::TestApp();
    RecordingHandler handler;
    EngineReportQueue queue(handler);
    // The second round finds a queue that has just been emptied. Its report has to wake the event
    // loop anew, or the wait below would run out.
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        handler.events.clear();
        // Posts from another thread and joins it at once, so the report is already waiting before
        // the event loop gets to run.
        std::thread([&] { queue.PostEnd([&] { handler.events.push_back("end"); }); }).join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !handler.events.empty(); }, 5000));
        EXPECT_EQ(handler.events, std::vector<std::string>({"end"}));
        EXPECT_EQ(queue.Pending(), 0u);
    }
}

}  // namespace
}  // namespace twinfold
