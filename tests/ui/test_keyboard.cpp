// The program from the keyboard: picture buttons as buttons, the dialogs' Enter and Escape,
// the results tree's keys, the main window's shortcuts and job strip, and a whole job walked
// with key presses only.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/SyncRows.h"
#include "jobs/Job.h"
#include "tests/support/LocalJob.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/DialogKeys.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/WindowKeys.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/ResultsTreeView.h"
#include "ui/mainwindow/MainWindow.h"

namespace twinfold {
namespace {

using test::TempDir;
using test::WhenMenuShown;
using test::WhenShown;

// A new window gets the keyboard, as the window manager gives it. The offscreen platform gives
// it to no window when a dialog closes, or when a popup menu closes under a dialog that just
// opened, so the test asks for it where a window manager would not need to.
void TakesKeys(QWidget* window) {
    // The first wait returns as soon as the window is active, so the explicit request is made when
    // 200 ms pass without that. An ASSERT failing here ends this helper and not the test that
    // called it.
    if (QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 200)) return;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000));
}

// A key pressed where the keyboard focus is, as a user's key goes.
void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // After a dialog closes or opens there may be no active window at all. The modal dialog is
    // then woken first, because it is the one a user's keys would reach.
    if (QApplication::activeWindow() == nullptr) {
        if (QWidget* modal = QApplication::activeModalWidget()) TakesKeys(modal);
    }
    QWidget* target = QApplication::focusWidget();
    // A window can be active while none of its controls has the focus. The key then goes to the
    // window itself, and with neither present the test fails here instead of passing a null widget
    // to QTest.
    if (target == nullptr) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window takes keys";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

// Unlike Key, this has no fallback to the active window: text needs a field that already has the
// focus. The target is looked up once, so the whole string goes to that widget even if the focus
// moves while typing.
void Type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
}

// Tab until the control has the focus, as a user watching the focus frame would.
void TabTo(QWidget* control) {
    // A control that already has the focus takes no press. The limit of 60 turns a control missing
    // from the Tab order into a failed check below instead of an endless loop.
    for (int presses = 0; presses < 60 && QApplication::focusWidget() != control; ++presses)
        Key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
}

// Depth-first search that tests the row itself before its children and returns the first match, or
// null. It compares the bare name without the folder, so a test needs names that occur once in its
// tree. The pointer leads into the tree passed in and lives no longer than that.
SyncRow* FindRow(SyncRow& row, const std::string& name) {
    if (row.data.Name == name) return &row;
    for (const auto& child : row.children)
        if (SyncRow* found = FindRow(*child, name)) return found;
    return nullptr;
}

// Gives a test two empty folders and a task list of its own. Jobs go into the list with
// AddStoredJobs before Open builds the window, which is how the tests get a window that starts
// with job pages.
class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::TestApp();
        // The task list is reached through a global function and outlives the fixture, so it is
        // made anew before a test and again after it. Otherwise jobs stored by one test would turn
        // up in the next one's window and upset its indices.
        CreateSyncTaskList();
        test::MakeDirs(left);
        test::MakeDirs(right);
    }
    void TearDown() override { CreateSyncTaskList(); }

    // Returns the window already shown and active, owned by the caller. The activation is checked
    // with EXPECT because an ASSERT needs a function that returns void.
    std::unique_ptr<MainWindow> Open() {
        MainWindow::Setup setup;
        setup.dataFolder = home / "data";
        setup.taskListPath = home / "tasklist.tnd";
        setup.helpGuide = QString::fromStdString(home / "help.html");
        // Reports success without doing anything, so a test that reaches a link starts no browser.
        setup.openUrl = [](const QUrl&) { return true; };
        auto window = std::make_unique<MainWindow>(setup);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // Names count from one while list positions count from zero: "Job 3" is at position 2. The
    // jobs all share the same two folders.
    void AddStoredJobs(int count) {
        for (int i = 0; i < count; ++i) {
            SyncTaskList().AppendLoaded(
                std::make_unique<Job>(test::LocalJob("Job " + std::to_string(i + 1), left, right)));
        }
    }

    // Declared ahead of the two paths because members are initialised in this order and both paths
    // are built from it.
    TempDir home;
    std::string left = home / "left";
    std::string right = home / "right";
};

// ---- Picture buttons ----

TEST(PictureButtonKeys, SpaceAndEnterPressAButtonThatHasTheFocusAndNothingElseDoes) {
    test::TestApp();
    QWidget window;
    // Made before the button, so that Qt's default Tab order, which is the order of creation,
    // leads from the field to the button in one press.
    auto* before = new QLineEdit(&window);
    auto* button = new PictureButton(&window);
    button->setGeometry(0, 30, 60, 24);
    button->SetPressable(QStringLiteral("Analyze"));
    int presses = 0;
    QObject::connect(button, &PictureButton::OnClick, [&presses] { ++presses; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    // Tab reaches the button; the mouse does not take the focus from where the user types.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    Key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int pressesAfter;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, 1},      {Qt::Key_Return, Qt::NoModifier, 2},
        {Qt::Key_Enter, Qt::KeypadModifier, 3},  {Qt::Key_A, Qt::NoModifier, 3},
        {Qt::Key_Space, Qt::ControlModifier, 3},
    };
    // The count is a running total, so the order of the cases matters: Space, Return and keypad
    // Enter bring it to 1, 2 and 3, while the letter A and Ctrl+Space must leave it at 3.
    for (const auto& c : cases) {
        Key(c.key, c.modifiers);
        EXPECT_EQ(presses, c.pressesAfter) << c.key;
    }
    // Press is called directly, since a disabled widget cannot hold the focus and a key would not
    // get to it. The total stays at the 3 reached above.
    button->setEnabled(false);
    button->Press();
    EXPECT_EQ(presses, 3) << "a disabled button is not pressed";
}

TEST(PictureButtonKeys, TheFocusFrameShowsOnlyWhileTheButtonHasTheFocus) {
    test::TestApp();
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* button = new PictureButton(&window);
    // The picture is plain white and exactly as large as the button, 40 by 20, so a pixel of
    // another colour must come from something painted over it.
    QPixmap white(40, 20);
    white.fill(Qt::white);
    button->SetPicture(white);
    button->setGeometry(0, 30, 40, 20);
    button->SetPressable(QStringLiteral("OK"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto framed = [button] {
        const QImage shot = button->grab().toImage();
        int coloured = 0;
        // Scans one horizontal line just below the top edge. A single pixel that is not white
        // counts as a frame, so neither the colour nor the pattern of the frame is fixed by this
        // test.
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, 1) != QColor(Qt::white)) ++coloured;
        return coloured > 0;
    };
    other->setFocus();
    EXPECT_FALSE(framed());
    button->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(framed());
}

TEST(PictureButtonKeys, AScreenReaderHearsAPressableButtonByNameAndCanPressIt) {
    test::TestApp();
    QWidget window;
    // Two objects of the same class, of which the first is given SetPressable. The differences in
    // role and focus policy checked below therefore come from that call.
    auto* button = new PictureButton(&window);
    auto* picture = new PictureButton(&window);
    button->SetPressable(QStringLiteral("Sync"));
    int presses = 0;
    QObject::connect(button, &PictureButton::OnClick, [&presses] { ++presses; });
    // Qt keeps and owns the interface it returns, so it must not be deleted here.
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->role(), QAccessible::Button);
    EXPECT_EQ(said->text(QAccessible::Name), "Sync");
    ASSERT_NE(said->actionInterface(), nullptr);
    // Presses through the accessibility interface, with no key or mouse event involved. The count
    // of 1 shows that this way ends in the same OnClick signal.
    said->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
    // A picture that does nothing when clicked is no button.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picture)->role(), QAccessible::Graphic);
    EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
}

// ---- Dialogs ----

// A picture dialog with a field, OK and Cancel, as the program's dialogs are built.
struct SmallDialog {
    SmallDialog() {
        SetUpPictureDialog(&dialog, 300, 120, u"ChooseRoBack");
        // The close glyph is made first, so a Tab order left to creation would start with it. The
        // tests below expect the field first and the glyph last, which makes this order of
        // creation part of what they check.
        close = MakeHoverImage(&dialog, u"SMCLoseBtn", QRect(270, 6, 22, 17));
        field = new QLineEdit(&dialog);
        field->setGeometry(20, 40, 200, 22);
        ok = MakeHoverButton(&dialog, u"Ok", QRect(140, 80, 66, 25));
        cancel = MakeHoverButton(&dialog, u"Cancel", QRect(220, 80, 66, 25));
        QObject::connect(ok, &PictureButton::OnClick, &dialog, &QDialog::accept);
        QObject::connect(cancel, &PictureButton::OnClick, &dialog, &QDialog::reject);
        QObject::connect(close, &PictureButton::OnClick, &dialog, &QDialog::reject);
        // Enter is tied to OK and Escape to Cancel, each by way of a button whose click is already
        // connected to accept or reject.
        BindDialogKeys(&dialog, {ok}, cancel);
    }
    // The dialog is the parent of the four controls and deletes them, so the raw pointers are
    // valid exactly as long as this struct.
    QDialog dialog;
    PictureButton* close;
    QLineEdit* field;
    PictureButton* ok;
    PictureButton* cancel;
};

TEST(DialogKeys, EnterIsOkEscapeIsCancelAndAFocusedButtonTakesEnterItself) {
    test::TestApp();
    const struct {
        const char* what;
        std::function<void(SmallDialog&)> keys;
        int result;
    } cases[] = {
        {"Enter in the field", [](SmallDialog&) { Key(Qt::Key_Return); }, QDialog::Accepted},
        {"keypad Enter", [](SmallDialog&) { Key(Qt::Key_Enter, Qt::KeypadModifier); },
         QDialog::Accepted},
        {"Escape", [](SmallDialog&) { Key(Qt::Key_Escape); }, QDialog::Rejected},
        {"Enter on Cancel",
         [](SmallDialog& d) {
             // Return in the field accepts the dialog, as the first case shows. The same key must
             // reject it here, and the focus on Cancel is the one thing that differs.
             TabTo(d.cancel);
             Key(Qt::Key_Return);
         },
         QDialog::Rejected},
        {"Space on OK",
         [](SmallDialog& d) {
             TabTo(d.ok);
             Key(Qt::Key_Space);
         },
         QDialog::Accepted},
    };
    // A dialog is finished after one exec, so each case builds a fresh one. The keys have to be
    // arranged before exec, which blocks until the dialog closes; they are pressed from inside its
    // event loop.
    for (const auto& c : cases) {
        SmallDialog d;
        bool firstOnField = false;
        const auto act = WhenShown<QDialog>([&](QDialog*) {
            // The dialog opens on its field, not on the close glyph where Enter would close it.
            firstOnField = QApplication::focusWidget() == d.field;
            c.keys(d);
        });
        EXPECT_EQ(d.dialog.exec(), c.result) << c.what;
        EXPECT_TRUE(firstOnField) << c.what;
    }
}

TEST(DialogKeys, TabWalksTheControlsRowByRowFromTheTopLeft) {
    test::TestApp();
    SmallDialog d;
    std::vector<QWidget*> walked;
    const auto act = WhenShown<QDialog>([&](QDialog* dialog) {
        // Notes the focus before each Tab, so four rounds record four controls and the last press
        // is not looked at. By position the rows are the glyph at y 6, the field at y 40, then OK
        // and Cancel at y 80; starting from the field gives field, OK, Cancel, glyph.
        for (int i = 0; i < 4; ++i) {
            walked.push_back(QApplication::focusWidget());
            Key(Qt::Key_Tab);
        }
        // Tab closes nothing, so the dialog is rejected here to let exec return.
        dialog->reject();
    });
    d.dialog.exec();
    // The close glyph (top right) comes first on the wrap, the field, then OK left of Cancel.
    const std::vector<QWidget*> expected = {d.field, d.ok, d.cancel, d.close};
    EXPECT_EQ(walked, expected);
}

// ---- The main window ----

TEST_F(KeyboardTest, MenusShowTheirKeysAndEveryMenuButtonOpensWithAltAndItsFirstLetter) {
    auto window = Open();
    const struct {
        const char* entry;
        QKeySequence key;
    } keyed[] = {{"addnewjob1", kNewJobKey},
                 {"addnewjobFromTemplate1", kEditJobKey},
                 {"Log1", kOptionsKey},
                 {"QuickStart1", kHelpKey}};
    for (const auto& k : keyed) {
        // Entries are looked up by object name, which does not depend on the caption the user
        // sees.
        auto* action = window->findChild<QAction*>(QString::fromLatin1(k.entry));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), k.key) << k.entry;
        EXPECT_TRUE(action->text().startsWith(u' ')) << "captions stay as they are";
    }
    const struct {
        Qt::Key letter;
        QMenu* menu;
    } menus[] = {{Qt::Key_J, window->JobMenu},
                 {Qt::Key_A, window->ActionMenu},
                 {Qt::Key_V, window->ViewMenu},
                 {Qt::Key_T, window->ToolsMenu},
                 {Qt::Key_H, window->HelpMenu}};
    for (const auto& m : menus) {
        Key(m.letter, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.menu->isVisible(); }, 5000))
            << m.menu->objectName().toStdString();
        EXPECT_NE(m.menu->activeAction(), nullptr) << "the first entry is ready for Enter";
        // The menu has to be gone before the next Alt key, because an open popup takes the
        // keyboard. Escape is sent to the menu itself and its hiding is waited for.
        QTest::keyClick(m.menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.menu->isVisible(); }, 5000));
    }
}

TEST_F(KeyboardTest, CtrlTabAndCtrlNumbersWalkTheLiveJobsAndWrapAround) {
    AddStoredJobs(4);
    // Marked before the window opens. Positions 0, 1 and 3 stay live, so the third live job is the
    // one at position 3.
    SyncTaskList().SyncTaskAt(2)->ListState = Job::kDeleted;
    auto window = Open();
    // The notebook has one page ahead of the job pages, so page 1 belongs to job 0.
    const auto current = [&window] { return window->Notebook1->currentIndex() - 1; };
    ASSERT_EQ(current(), 0);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int job;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 3},  // the deleted job is passed over
        {Qt::Key_Tab, Qt::ControlModifier, 0},  // and the last wraps to the first
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
        {Qt::Key_2, Qt::ControlModifier, 1},
        {Qt::Key_3, Qt::ControlModifier, 3},  // the third live job
        {Qt::Key_9, Qt::ControlModifier, 3},  // no ninth job: nothing changes
        {Qt::Key_1, Qt::ControlModifier, 0},
    };
    // Each step starts where the one before ended: from job 0 the walk goes 1, 3, 0, 3, 1, 3, 3,
    // 0. Positions count deleted jobs as well, and the list of job buttons is indexed the same
    // way.
    for (const auto& s : steps) {
        Key(s.key, s.modifiers);
        EXPECT_EQ(current(), s.job) << s.key;
        EXPECT_EQ(window->CurrentJobButton(), window->JobButtons()[size_t(s.job)]);
    }
}

TEST_F(KeyboardTest, TheJobStripBringsAJobChosenByKeyIntoView) {
    AddStoredJobs(12);
    auto window = Open();
    const auto shown = [&window](int job) {
        // The button's place is relative to the strip, and the strip itself moves, so the sum is
        // its place in the visible area. With a button at 1000 and the strip at -600 the edge is
        // 400, and the area must be at least 526 wide.
        const int edge = window->JobButtons()[size_t(job)]->x() + window->Pl_jobs->x();
        return edge >= 0 && edge + 126 <= window->StripAreaWidth();
    };
    // One step back from the first job wraps to the last, position 11, at the far end of the
    // strip. Ctrl+1 then has to bring the strip all the way back.
    Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown(11));
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(shown(0));
}

// ---- The results tree ----

TEST_F(KeyboardTest, TheTreeKeysChangeTheCurrentRowAsTheCellsDoAndTheActionMenuToo) {
    test::WriteFile(left + "/a.txt", "a");
    test::WriteFile(left + "/both.txt", "left");
    test::WriteFile(right + "/both.txt", "right!");
    // The left copy is given the later time, which makes left to right the proposed direction. The
    // check before the first key relies on it.
    test::SetMTime(left + "/both.txt", 1700000000);
    test::SetMTime(right + "/both.txt", 1600000000);
    AddStoredJobs(1);
    auto window = Open();
    JobPage* page = window->SyncViews()[0];
    Key(Qt::Key_F5);
    // A page that has not begun its analysis is not busy either, so the wait also asks for a
    // result tree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->ResultTree(); }, 30000));
    SyncRow* jobRow = page->Model().JobRow();
    ASSERT_NE(jobRow, nullptr);
    SyncRow* both = FindRow(*jobRow, "both.txt");
    SyncRow* only = FindRow(*jobRow, "a.txt");
    ASSERT_TRUE(both && only);
    ResultsTreeView* tree = page->vst_Results;
    tree->setFocus(Qt::TabFocusReason);
    tree->setCurrentIndex(page->Model().IndexOf(both));
    ASSERT_EQ(both->data.Direction, kDirectionLeftToRight);

    // The keys are typed characters, whichever key a layout types them with.
    const struct {
        char typed;
        int32_t direction;
    } keys[] = {
        {'<', kDirectionRightToLeft}, {'0', kDirectionNone},
        {'0', kDirectionNone},         // "Don't Move" twice stays off
        {' ', kDirectionLeftToRight},  // back to its defaults, as a press on "Dir"
        {' ', kDirectionNone},         // and off again
        {'>', kDirectionLeftToRight},
    };
    // Each key works on the direction left by the one before, so the rows of the table cannot be
    // reordered. The second '0' shows that this key sets a state, while the two spaces show that
    // Space switches between the default and none.
    for (const auto& k : keys) {
        QTest::keyClick(tree, k.typed);
        EXPECT_EQ(both->data.Direction, k.direction) << k.typed;
    }
    // A left-only file cannot be brought to the left.
    tree->setCurrentIndex(page->Model().IndexOf(only));
    QTest::keyClick(tree, '<');
    EXPECT_EQ(only->data.Direction, kDirectionLeftToRight);

    // The Action menu acts on the current job's current row.
    tree->setCurrentIndex(page->Model().IndexOf(both));
    // The object names of the two direction entries read the opposite way to what they do: this
    // one sets right to left, and RighttoLeft1 below sets left to right. Go by the expected
    // direction when changing these lines.
    window->findChild<QAction*>(QStringLiteral("ActionmoveRight1"))->trigger();  // Right to Left
    EXPECT_EQ(both->data.Direction, kDirectionRightToLeft);
    window->findChild<QAction*>(QStringLiteral("Donotcopy1"))->trigger();
    EXPECT_EQ(both->data.Direction, kDirectionNone);
    window->findChild<QAction*>(QStringLiteral("RighttoLeft1"))->trigger();  // Left to Right
    EXPECT_EQ(both->data.Direction, kDirectionLeftToRight);

    // The menu key opens the current row's menu.
    const auto menu = WhenMenuShown([](QMenu* shown) { shown->close(); });
    QSignalSpy asked(tree, &ResultsTreeView::RowMenuRequested);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              tree->viewport()->mapToGlobal(QPoint(5, 5)));
    // The event goes to the viewport, where a scroll area receives its context menu events. Its
    // point lies near the corner, yet the signal must carry the current row, since a keyboard
    // request does not aim at a place.
    QApplication::sendEvent(tree->viewport(), &menuKey);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.front().front().value<SyncRow*>(), both);
}

// ---- A whole job from the keyboard ----

TEST_F(KeyboardTest, AWholeJobIsMadeAnalysedChangedAndSynchronisedWithKeysOnly) {
    test::WriteFile(left + "/to-right.txt", "from the left");
    test::WriteFile(right + "/kept-right.txt", "stays on the right");
    auto window = Open();
    // The keys start on the welcome page's button that makes the first job.
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "NewJobButton");

    // The Job menu by Alt+J, " add new job" with Enter, and the editor filled in from the
    // keyboard.
    const auto editor = WhenShown<JobEditorDialog>([this](JobEditorDialog* form) {
        TakesKeys(form);
        ASSERT_EQ(QApplication::focusWidget(), form->edit_TaskName)
            << QApplication::focusWidget()->objectName().toStdString();
        Type(QStringLiteral("Walked"));
        const auto chooseFolder = [](const std::string& folder) {
            return [folder](LocalFolderDialog* chooser) {
                TakesKeys(chooser);
                TabTo(chooser->Edit_Address);
                // Selects whatever address is already there, so that the typed folder replaces it
                // instead of being added to it.
                Key(Qt::Key_A, Qt::ControlModifier);
                Type(QString::fromStdString(folder));
                Key(Qt::Key_Return);
            };
        };
        {
            // The chooser's driver is set up before the key that opens the chooser, because the
            // key press may not return until the dialog closes. The braces end it before the right
            // side sets up another for the same dialog type.
            const auto chooser = WhenShown<LocalFolderDialog>(chooseFolder(left));
            TabTo(form->bt_BrowseLeft);
            Key(Qt::Key_Space);
        }
        {
            const auto chooser = WhenShown<LocalFolderDialog>(chooseFolder(right));
            const auto kind = WhenMenuShown([](QMenu* menu) {
                // Makes sure an entry is active, then moves up by at most three to the local
                // folder entry. Should it not be found, Return takes another entry and the folder
                // check further down fails.
                if (menu->activeAction() == nullptr) QTest::keyClick(menu, Qt::Key_Down);
                for (int i = 0; i < 3 && menu->activeAction() &&
                                menu->activeAction()->text() != "Folder on this computer...";
                     ++i)
                    QTest::keyClick(menu, Qt::Key_Up);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            TabTo(form->bt_BrowseRight);
            Key(Qt::Key_Return);
        }
        // Both paths are checked while the editor is still open, so a chooser that went wrong is
        // told apart from a job stored wrongly.
        EXPECT_EQ(form->edit_LeftFolder->text().toStdString(), left);
        EXPECT_EQ(form->edit_RightFolder->text().toStdString(), right);
        TabTo(form->OkButton);
        Key(Qt::Key_Return);
    });
    Key(Qt::Key_J, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->JobMenu->isVisible(); }, 5000));
    QTest::keyClick(window->JobMenu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->JobButtons().size() == 1; }, 10000));
    TakesKeys(window.get());
    JobPage* page = window->SyncViews()[0];
    ASSERT_NE(page, nullptr);

    // F5 analyses.
    Key(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->ResultTree(); }, 30000));
    ASSERT_TRUE(page->BitBtn_Sync->isEnabled());

    // Tab into the tree, down to the right-only file, and keep it from being copied.
    TabTo(page->vst_Results);
    SyncRow* kept = nullptr;
    // Walks down row by row instead of relying on a fixed position in the tree. An index without a
    // row gives null and is passed over; after ten presses the check below fails.
    for (int presses = 0; presses < 10 && !kept; ++presses) {
        Key(Qt::Key_Down);
        SyncRow* row = page->Model().RowAt(page->vst_Results->currentIndex());
        if (row && row->data.Name == "kept-right.txt") kept = row;
    }
    ASSERT_NE(kept, nullptr);
    Key(Qt::Key_0);
    EXPECT_EQ(kept->data.Direction, kDirectionNone);

    // Ctrl+Return synchronises.
    QSignalSpy synced(page, &JobPage::SyncEnded);
    // The spy is in place before the key is pressed, so a synchronisation that ends quickly is
    // still counted.
    Key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.count() > 0; }, 30000));
    // The two files show both halves of the result: the left-only file was copied by its default
    // direction, and the right-only one, switched off with 0, did not reach the left.
    EXPECT_EQ(test::ReadFile(right + "/to-right.txt"), "from the left");
    EXPECT_FALSE(std::filesystem::exists(left + "/kept-right.txt"));
}

}  // namespace
}  // namespace twinfold
