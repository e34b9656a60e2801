// A results tree that can be read, a job strip that shows every job it has room for, the
// welcome page, and a log that does not grow without end.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "tests/support/LocalJob.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/ResultsTreeView.h"
#include "ui/mainwindow/MainWindow.h"

namespace twinfold {
namespace {

using test::TempDir;

// The seconds are not zero, so a date shown without them can be told from the whole time in the
// tooltip.
constexpr time_t kWhen = 1710496934;  // 2024-03-15 10:02:14 UTC

// Gives each test two empty folders to compare and a private data and configuration folder, so
// that nothing is read from or written to the user's own settings. The folders are made after the
// paths are built as members.
class ReadableTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::TestApp();
        test::MakeDirs(left);
        test::MakeDirs(right);
        test::MakeDirs(home / "data");
        test::MakeDirs(home / "config");
    }

    // Every file gets the same fixed time, so dates in the tree are known in advance and sorting
    // is not affected by when the test ran.
    void Put(const std::string& path, const std::string& content = "x") {
        test::WriteFile(path, content);
        test::SetMTime(path, kWhen);
    }

    // Returns a page whose analysis has ended. The width matters to tests about columns; 863 is
    // the width at which they expect the designed layout.
    std::unique_ptr<JobPage> Analysed(Job& job, int width = 863) {
        auto page = std::make_unique<JobPage>(job, run, home / "data");
        page->resize(width, 596);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // The spy is attached before the button is pressed, so the signal cannot be missed however
        // soon the analysis ends.
        QSignalSpy ended(page.get(), &JobPage::AnalysisEnded);
        page->PressAnalyze();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
        return page;
    }

    // The names of a row's children as the tree shows them.
    static std::vector<std::string> Shown(const ResultsModel& model, const QModelIndex& parent) {
        // Walks the model's rows in their present order, so the result also reflects the sorting.
        std::vector<std::string> names;
        for (int row = 0; row < model.rowCount(parent); ++row)
            names.push_back(model.RowAt(model.index(row, 0, parent))->data.Name);
        return names;
    }

    // Has to stay the first member: left, right and config are all built from it.
    TempDir home;
    std::string left = home / "left";
    std::string right = home / "right";
    // Settings looked up by way of this variable land in the temporary folder for as long as the
    // fixture lives.
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    JobRunState run;
};

TEST_F(ReadableTreeTest, AnAnalysisShowsTheFoldersAndFilesItScannedOnEachSide) {
    Put(left + "/a/one.txt");
    Put(left + "/a/b/two.txt");
    Put(left + "/three.txt");
    Put(right + "/c/four.txt");
    Job job = test::LocalJob("Counted", left, right);
    // Built by hand and not with Analysed, which would return only after the end, while this test
    // also looks at the line right after the press.
    auto page = std::make_unique<JobPage>(job, run, home / "data");
    page->resize(863, 596);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QSignalSpy ended(page.get(), &JobPage::AnalysisEnded);
    page->PressAnalyze();
    // The line is there while the analysis runs, before any report of it came.
    EXPECT_TRUE(page->lb_Progress->isVisible());
    EXPECT_TRUE(page->lb_Progress->text().startsWith("Left: "))
        << page->lb_Progress->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
    // The compared folders themselves are not counted: on the left, a and a/b make 2 folders. A
    // count of 1 takes the singular, as the right side shows. The two escaped bytes are the middle
    // dot in UTF-8.
    const QString expected =
        QString::fromUtf8("Left: 2 folders, 3 files \xC2\xB7 Right: 1 folder, 1 file");
    EXPECT_EQ(page->lb_Progress->text(), expected);
    EXPECT_TRUE(page->lb_Progress->isVisible());
    const ScanFigures figures = page->Session().Scanned();
    EXPECT_EQ(figures.leftFolders, 2);
    EXPECT_EQ(figures.leftFiles, 3);
    EXPECT_EQ(figures.rightFolders, 1);
    EXPECT_EQ(figures.rightFiles, 1);
}

TEST_F(ReadableTreeTest, RowsShowFoldersFirstInNaturalOrderAndAHeaderClickSortsByItsColumn) {
    // The sizes 10, 300 and 20 run against the order of the names, so sorting by size gives a
    // different order from sorting by name.
    Put(left + "/file10.txt", std::string(10, 'a'));
    Put(left + "/File2.txt", std::string(300, 'a'));
    Put(left + "/file1.txt", std::string(20, 'a'));
    Put(left + "/b-dir/x.txt");
    Put(left + "/A-dir/y.txt");
    Job job = test::LocalJob("Sorted", left, right);
    auto page = Analysed(job);
    ResultsModel& model = page->Model();
    // Checks the model's consistency on every change it signals and aborts on the first violation,
    // so it must be created before the header is clicked.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex jobIndex = model.index(0, 0);
    // Numbers inside names compare by value and letters without regard to case: 1, 2, 10, where
    // plain text order would put file10 before file2.
    EXPECT_EQ(Shown(model, jobIndex),
              (std::vector<std::string>{"A-dir", "b-dir", "file1.txt", "File2.txt", "file10.txt"}));
    // The current row stays the current row while the order changes.
    SyncRow* file1 = model.RowAt(model.index(2, 0, jobIndex));
    // Row 2 is file1.txt, the first row after the two folders. The pointer to its SyncRow is kept
    // because its row number changes with each sort.
    page->vst_Results->setCurrentIndex(model.IndexOf(file1));

    QHeaderView* header = page->vst_Results->header();
    const auto clickHeader = [header](int column) {
        // Ten pixels in from the left edge of the section, to keep off the border where a press
        // would start resizing the column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, 5));
    };
    clickHeader(kColLeftSize);  // smallest first, folders still first
    EXPECT_EQ(Shown(model, jobIndex),
              (std::vector<std::string>{"A-dir", "b-dir", "file10.txt", "file1.txt", "File2.txt"}));
    // The second click reverses the folders among themselves as well, but they stay above the
    // files.
    clickHeader(kColLeftSize);  // and again: largest first
    EXPECT_EQ(Shown(model, jobIndex),
              (std::vector<std::string>{"b-dir", "A-dir", "File2.txt", "file1.txt", "file10.txt"}));
    EXPECT_EQ(model.RowAt(page->vst_Results->currentIndex()), file1);
    // Directions pressed on a sorted tree reach the right rows.
    const QModelIndex big = model.index(2, kColLeftAttri, jobIndex);
    // With the largest first, row 2 is File2.txt with its 300 bytes. In the first order it was
    // file1.txt, so a model that ignored the sorting would change the wrong row.
    SyncRow* bigRow = model.RowAt(big);
    ASSERT_EQ(bigRow->data.Name, "File2.txt");
    model.ApplyDirection(*bigRow, DirectionCell::kDirect);
    EXPECT_EQ(bigRow->data.Direction, kDirectionNone);
}

TEST_F(ReadableTreeTest, CellsShowCompactDatesAZeroSizeAndTellTheWholeTimeAndPathOnHover) {
    Put(left + "/deep/empty.txt", "");
    Put(left + "/deep/nine.txt", "123456789");
    Job job = test::LocalJob("Cells", left, right);
    auto page = Analysed(job);
    ResultsModel& model = page->Model();
    // The top row stands for the job, its first child is the folder deep, and in there empty.txt
    // sorts before nine.txt.
    const QModelIndex deep = model.index(0, 0, model.index(0, 0));
    const QModelIndex empty = model.index(0, 0, deep);
    ASSERT_EQ(model.RowAt(empty)->data.Name, "empty.txt");
    const auto cell = [&](int column, int role = Qt::DisplayRole) {
        return model.data(empty.siblingAtColumn(column), role).toString();
    };
    // Converted to local time, and the expected texts are made from it, so the test holds in every
    // time zone.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(kWhen);
    EXPECT_EQ(cell(kColLeftDate), when.toString("yyyy-MM-dd HH:mm"));
    // An empty file shows the size 0, while the side that lacks the file says so in words; the two
    // must not look alike.
    EXPECT_EQ(cell(kColLeftSize), "0");
    EXPECT_EQ(cell(kColRightSize), "not present");
    EXPECT_EQ(cell(kColRightDate), "not seen before");
    // The whole time, seconds included, in the tooltip.
    const QString fullTime = cell(kColLeftDate, Qt::ToolTipRole);
    // Only minutes and seconds are compared, which leaves the tooltip free in how it writes the
    // rest. In a zone whole hours away from UTC this is ":02:14".
    EXPECT_TRUE(fullTime.contains(when.toString(":mm:ss"))) << fullTime.toStdString();
    EXPECT_TRUE(
        cell(kColItem, Qt::ToolTipRole).contains(QString::fromStdString(left + "/deep/empty.txt")));
    // The compact date fits its column in the default size.
    const QFontMetrics metrics(page->vst_Results->font());
    // The 8 pixels allow for the margins of the cell around the text.
    EXPECT_LE(metrics.horizontalAdvance(cell(kColLeftDate)) + 8,
              page->vst_Results->header()->sectionSize(kColLeftDate));
}

TEST_F(ReadableTreeTest, NamesAndDatesTakeTheRoomOfAWideWindowAndUserWidthsStayWithTheJob) {
    Put(left + "/a.txt");
    Job job = test::LocalJob("Widths", left, right);
    // The two pages of this job must be recognised as the same one, and the other job below as a
    // different one, so both get an identifier of their own.
    job.SyncID = "widths-1";
    // Declared outside the block, because the first page is destroyed at its end and the widths
    // are compared with those of the second.
    std::vector<int> set;
    {
        auto page = Analysed(job, 1400);
        ResultsTreeView* tree = page->vst_Results;
        QHeaderView* header = tree->header();
        // At 1400 pixels the spare room goes to the name and date columns; the size column keeps
        // its designed width.
        EXPECT_GT(header->sectionSize(kColItem), ResultsColumnWidth(kColItem));
        EXPECT_GT(header->sectionSize(kColLeftDate), ResultsColumnWidth(kColLeftDate));
        EXPECT_GT(header->sectionSize(kColRightDate), ResultsColumnWidth(kColRightDate));
        EXPECT_EQ(header->sectionSize(kColLeftSize), ResultsColumnWidth(kColLeftSize));
        EXPECT_FALSE(tree->UserWidths());
        // The user drags an edge: the width stays when the window changes and is kept.
        header->resizeSection(kColLeftSize, 133);
        // A resize that does not come from the tree's own layout marks the widths as the user's,
        // and from then on the window's size no longer changes them.
        EXPECT_TRUE(tree->UserWidths());
        page->resize(1000, 596);
        EXPECT_EQ(header->sectionSize(kColLeftSize), 133);
        // Taken after the window was resized, so this is the state that is to be found again.
        set = tree->ColumnWidths();
        QTest::qWait(700);  // the widths are written once the dragging has settled
    }
    // 900 differs from both earlier widths, so equal columns can only come from what was stored
    // and not from fitting them to the window.
    auto again = Analysed(job, 900);
    EXPECT_EQ(again->vst_Results->ColumnWidths(), set);
    // Another job starts from the designed widths.
    Job other = test::LocalJob("Other", left, right);
    other.SyncID = "other-1";
    auto fresh = Analysed(other, 863);
    EXPECT_FALSE(fresh->vst_Results->UserWidths());
}

TEST_F(ReadableTreeTest, TheIndentationShrinksSoTheDeepestNamesStillShow) {
    std::string deep = left;
    // Thirty nested folders: at 18 pixels a level they alone would take 540 pixels of the name
    // column.
    for (int level = 0; level < 30; ++level) deep += "/level" + std::to_string(level);
    Put(deep + "/the-file-at-the-bottom.txt");
    Job job = test::LocalJob("Deep", left, right);
    auto page = Analysed(job);
    ResultsTreeView* tree = page->vst_Results;
    EXPECT_LT(tree->indentation(), 18);
    // Each folder holds a single entry, so following the first child down leads to the file; the
    // name is checked to be sure.
    SyncRow* row = page->Model().JobRow();
    while (!row->children.empty()) row = row->children.front().get();
    ASSERT_EQ(row->data.Name, "the-file-at-the-bottom.txt");
    // In the tree's first column this rectangle starts after the indentation. It and columnRight
    // are both measured in the viewport, so their difference is the room left for the row's
    // content.
    const QRect name = tree->visualRect(page->Model().IndexOf(row));
    const int columnRight =
        tree->header()->sectionViewportPosition(kColItem) + tree->header()->sectionSize(kColItem);
    // Asks for 16 pixels for the picture plus ten characters of average width.
    EXPECT_GE(columnRight - name.left(), 16 + tree->fontMetrics().averageCharWidth() * 10)
        << "room for the picture and some of the name";
}

TEST_F(ReadableTreeTest, TheLogKeepsTheLastTenThousandLines) {
    LogView log;
    // Every seventh line passes true as second argument, so lines of both kinds take part in the
    // trimming.
    for (int line = 0; line < 25000; ++line) log.AppendLine(QString::number(line), line % 7 == 0);
    EXPECT_EQ(log.LineCount(), 10000);
    const QString text = log.Text();
    // Of 25000 lines the first 15000 are gone, so the text runs from 15000 to 24999. The newline
    // in the comparison makes sure the whole first line is matched, and the last line has none
    // after it.
    EXPECT_TRUE(text.startsWith("15000\n")) << text.left(20).toStdString();
    EXPECT_TRUE(text.endsWith("24999"));
}

// ---- The main window ----

class StripTest : public ReadableTreeTest {
  protected:
    // The job list is shared by the whole program, so a new one is made before each test and again
    // after it. The windows are local to the test bodies and are gone by the time TearDown
    // replaces the list.
    void SetUp() override {
        ReadableTreeTest::SetUp();
        CreateSyncTaskList();
    }
    void TearDown() override { CreateSyncTaskList(); }

    std::unique_ptr<MainWindow> Open() {
        MainWindow::Setup setup;
        setup.dataFolder = home / "data";
        setup.taskListPath = home / "tasklist.tnd";
        setup.openUrl = [](const QUrl&) { return true; };
        auto window = std::make_unique<MainWindow>(setup);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    // All jobs compare the same two folders; only their names differ.
    void AddJobs(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            SyncTaskList().AppendLoaded(std::make_unique<Job>(test::LocalJob(name, left, right)));
    }
};

TEST_F(StripTest, WithoutJobsTheWelcomePageOffersTheFirstJob) {
    auto window = Open();
    ASSERT_EQ(window->Notebook1->currentIndex(), 0);
    EXPECT_EQ(window->PageTitle(0), "Default");
    auto* button = window->Notebook1->currentWidget()->findChild<QPushButton*>("NewJobButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    bool editorCame = false;
    // Set up before the click, since the check right after it expects the editor to have been
    // shown and dismissed by the time the click returns.
    const auto editor = test::WhenShown<JobEditorDialog>([&](JobEditorDialog* form) {
        editorCame = true;
        form->reject();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(editorCame);
}

TEST_F(StripTest, TheStripScrollsOnlyWhenItMustAndShowsArrowsTowardsHiddenJobs) {
    std::vector<std::string> names;
    for (int i = 1; i <= 6; ++i) names.push_back("Job " + std::to_string(i));
    AddJobs(names);
    auto window = Open();
    auto* leftArrow = window->findChild<QWidget*>("StripArrowLeft");
    auto* rightArrow = window->findChild<QWidget*>("StripArrowRight");
    ASSERT_TRUE(leftArrow && rightArrow);
    // Six buttons fit the strip of the designed window: nothing hides and nothing scrolls.
    EXPECT_EQ(window->Pl_jobs->x(), 0);
    EXPECT_FALSE(leftArrow->isVisible());
    EXPECT_FALSE(rightArrow->isVisible());

    // The window is closed before its job list is replaced. The arrows belonged to it, so they are
    // looked up again in the new window.
    window.reset();
    CreateSyncTaskList();
    names.clear();
    for (int i = 1; i <= 12; ++i) names.push_back("Job " + std::to_string(i));
    AddJobs(names);
    window = Open();
    leftArrow = window->findChild<QWidget*>("StripArrowLeft");
    rightArrow = window->findChild<QWidget*>("StripArrowRight");
    EXPECT_FALSE(leftArrow->isVisible());
    EXPECT_TRUE(rightArrow->isVisible());
    QTest::mouseClick(rightArrow, Qt::LeftButton);
    // A scrolled strip has a negative x: one click on the right arrow moves it 126 pixels to the
    // left, and one on the left arrow brings it back. Each arrow shows only while there is
    // something hidden on its side.
    EXPECT_EQ(window->Pl_jobs->x(), -126);
    EXPECT_TRUE(leftArrow->isVisible());
    QTest::mouseClick(leftArrow, Qt::LeftButton);
    EXPECT_EQ(window->Pl_jobs->x(), 0);
    EXPECT_FALSE(leftArrow->isVisible());
    // A maximised window shows them all, and the strip goes back to its start.
    window->resize(1800, 900);
    EXPECT_EQ(window->Pl_jobs->x(), 0);
    EXPECT_FALSE(rightArrow->isVisible());
}

TEST_F(StripTest, ALongJobNameIsCutWithItsWholeNameInTheTooltip) {
    const std::string longName = "Photographs of the whole family since 1998";
    AddJobs({"Short", longName});
    auto window = Open();
    PictureButton* caption = window->JobLabels()[1];
    // The cut is marked by the single ellipsis character, not by three dots.
    EXPECT_TRUE(caption->text().endsWith(QChar(0x2026))) << caption->text().toStdString();
    EXPECT_LE(caption->width(), 126);
    // Only the start is compared, as the tooltip may go on after the name. The button and its
    // caption both have to carry it, since the mouse may rest on either.
    EXPECT_TRUE(caption->toolTip().startsWith(QString::fromStdString(longName)));
    EXPECT_TRUE(window->JobButtons()[1]->toolTip().startsWith(QString::fromStdString(longName)));
    EXPECT_EQ(window->JobLabels()[0]->text(), "Short");
    // A name that fits is not repeated: its tooltip is the general hint alone.
    EXPECT_EQ(window->JobLabels()[0]->toolTip(), JobButtonHint());
}

TEST_F(StripTest, ASyncTellsFilesBytesAndTheFileAndShowsItsProgressInTheTitle) {
    // The sizes run from 2000 to 10000 bytes and add up to 30000, which divided by 1024 gives the
    // 29.3 KB expected below.
    for (int i = 0; i < 5; ++i)
        Put(left + "/file" + std::to_string(i) + ".bin", std::string(2000 * (i + 1), 'x'));
    AddJobs({"Copies"});
    auto window = Open();
    JobPage* page = window->SyncViews()[0];
    QSignalSpy analysed(page, &JobPage::AnalysisEnded);
    page->PressAnalyze();
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.count() > 0; }, 30000));
    QStringList titles;
    // Connected once the analysis is over, so the first title collected is one that the sync has
    // set.
    QObject::connect(window.get(), &QWidget::windowTitleChanged,
                     [&titles](const QString& title) { titles << title; });
    QSignalSpy synced(page, &JobPage::SyncEnded);
    page->PressSync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.count() > 0; }, 30000));
    // The bar is at its end, and the line says what was done.
    EXPECT_EQ(page->Gauge->value(), page->Gauge->maximum());
    EXPECT_TRUE(page->lb_Progress->isVisible());
    EXPECT_TRUE(page->lb_Progress->text().startsWith("5 of 5 files, 29.3 KB of 29.3 KB"))
        << page->lb_Progress->text().toStdString();
    // The title told the run's progress and is the program's name again after it.
    ASSERT_FALSE(titles.isEmpty());
    // The percentage in front depends on when the first report arrives, so only the rest of the
    // title is compared; the escape in it is an en dash.
    EXPECT_TRUE(titles.front().endsWith(QStringLiteral("% Copies \u2013 Twinfold")))
        << titles.front().toStdString();
    EXPECT_EQ(window->windowTitle(), "Twinfold");
}

}  // namespace
}  // namespace twinfold
