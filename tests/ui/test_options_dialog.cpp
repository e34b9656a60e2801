// The options dialog and the about box, driven offscreen through their controls, on a user
// configuration in a temporary folder.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "network/SmbAuth.h"
#include "schedule/ScheduleRows.h"
#include "schedule/ScheduledStarts.h"
#include "settings/AppSettings.h"
#include "settings/AutostartEntry.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateSettings.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/controls/PictureNames.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/dialogs/ScheduleDialog.h"

namespace twinfold {
namespace {

using schedule::TaskScheduler;
using test::Click;
using test::ModeOf;
using test::ReadFile;
using test::ScopedEnv;
using test::Tick;
using test::WhenShown;
using test::WriteFile;

// Takes the bytes as UTF-8, so the std::string paths of the sandbox can be handed to the Qt side
// unchanged.
QString Q(const std::string& text) { return QString::fromStdString(text); }

using test::NoManager;

// What a message box said, read while it showed.
struct SeenMessage {
    // Stays false when no box came up, so a test can assert silence as well as a message.
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onlyOk = false;
};

// Arms a watch for a box that is still to come, so it is called before the click that raises it.
// The returned timer must be kept until then, because destroying it ends the watch. It writes
// through a reference, so `seen` is declared first and outlives it.
std::unique_ptr<QTimer> AnswerNextMessage(SeenMessage& seen) {
    return WhenShown<QMessageBox>([&seen](QMessageBox* box) {
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // Equality, not a bit test: a box that offers Cancel beside OK gives false.
        seen.onlyOk = box->standardButtons() == QMessageBox::Ok;
        // The answer comes last, since the box need not live on after it and the fields above are
        // read from it.
        test::Answer(box, QMessageBox::Ok);
    });
}

// Each picture button shows "<name>1", and "<name>2" while the mouse is over it.
void ExpectHoverPictures(const std::vector<std::pair<PictureButton*, const char*>>& buttons) {
    for (const auto& [control, name] : buttons) {
        SCOPED_TRACE(name);
        // The expected pictures are loaded at the control's own pixel ratio; at another ratio the
        // images could differ in size and never compare equal.
        const qreal ratio = control->devicePixelRatioF();
        const QImage normal =
            LoadPicture(QString::fromLatin1(name) + u'1', u"JPG", ratio).toImage();
        const QImage hover = LoadPicture(QString::fromLatin1(name) + u'2', u"JPG", ratio).toImage();
        // Two null images compare equal, so without these checks a missing picture file would pass
        // the comparisons below.
        ASSERT_FALSE(normal.isNull());
        ASSERT_FALSE(hover.isNull());
        EXPECT_EQ(control->Picture().toImage(), normal);
        // The events are sent straight to the control, so no real pointer is needed and a button
        // on a page not showing can be tested too. sendEvent returns after the handler has run, so
        // the picture can be read at once.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(control, &enter);
        EXPECT_EQ(control->Picture().toImage(), hover);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
        EXPECT_EQ(control->Picture().toImage(), normal);
    }
}

// Gives each test a dialog on a sandbox of its own. A test usually prepares files through `store`,
// `scheduler` or `autostart`, calls Open() and ShowPage(), works the controls, and then checks
// both the widgets and the files. The members depend on their order: the paths come from
// `sandbox`, and `form` stands last so that it goes before what it was given.
class OptionsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This record outlives a single test, so it is reset before and after each one; otherwise
        // a CheckUpdate applied in one test would show up in the next.
        RegistryInfo = StoredSettings();
        test::WriteRecordingProgram(program.toStdString());
    }
    void TearDown() override {
        // The dialog goes first, while the record and the sandbox folder it works on are still
        // there.
        form.reset();
        RegistryInfo = StoredSettings();
    }

    // Opens the dialog on the temporary configuration, as the program opens it.
    void Open() {
        // The program path, store, scheduler and clock are all set before show(), so what the
        // dialog displays comes from the sandbox and not from the user's own files.
        form = std::make_unique<OptionsDialog>();
        form->SetProgramPath(program);
        form->SetSettingsStore(store);
        form->SetScheduler(scheduler);
        // Reads `now` at each call instead of keeping a copy, so a test can move the time on while
        // the dialog is open.
        form->SetClock([this] { return now; });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void Reopen() {
        // The old dialog is destroyed before the new one is built, so what the new one shows was
        // read from the files and not left over in a widget. On the first call there is no old one
        // and this does nothing.
        form.reset();
        Open();
    }

    std::unique_ptr<SettingsKey> Key() {
        // Creates the key when it is missing, so a test can store values before the dialog has
        // saved anything. A test that needs the key absent must not call this.
        return store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    }

    // Changes the page as a user does, through its button. On the scheduling page it returns after
    // the listing has ended, so ListedNames() can be read right away. A test that wants to look at
    // the dialog during the listing clicks the button itself.
    void ShowPage(int page) {
        Click(form->PageButtons[size_t(page)].button);
        ASSERT_EQ(form->CurrentPage(), page);
        // The schedules are listed off the window's thread.
        if (page == OptionsDialog::kSchedulingPage) WaitForScheduleChange();
    }

    // Waits for the change a schedule button started.
    void WaitForScheduleChange() {
        // The spy is connected before the busy check, so a change that ends after the check is
        // still caught. When nothing is running there is no wait, since the signal would not come
        // again and the wait would run out after 30 seconds.
        QSignalSpy done(form.get(), &OptionsDialog::ScheduleChangeDone);
        if (form->ScheduleBusy()) {
            ASSERT_TRUE(done.wait(30000));
        }
        ASSERT_FALSE(form->ScheduleBusy());
    }

    // The names come in row order, so comparing them with a list checks the order of the rows as
    // well.
    QStringList ListedNames() const {
        QStringList names;
        for (int row = 0; row < form->ScheduleListView->rowCount(); ++row) {
            names << form->ScheduleListView->item(row, 0)->text();
        }
        return names;
    }

    void SelectRow(int row) {
        QTableWidget* list = form->ScheduleListView;
        // visualItemRect gives viewport coordinates, and the viewport is what receives the mouse,
        // so the click goes there and not to the table itself.
        const QRect place = list->visualItemRect(list->item(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
        ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    }

    // Looks at the timer file on disk and not at the list, because the two can differ: a row may
    // stay although its schedule is gone.
    bool HasUnits(const std::string& name) const {
        return access((sandbox.UnitFolder() + "/twinfold-" + name + ".timer").c_str(), F_OK) == 0;
    }

    // Qt needs the application object before a widget is made, hence the first place among the
    // members.
    QApplication& app = test::TestApp();  // before any widget
    test::ScheduleSandbox sandbox;        // XDG_CONFIG_HOME and no user manager
    // No Kerberos ticket, whatever the machine's user holds.
    ScopedEnv noTicket{"KRB5CCNAME", sandbox.dir() / "no-ticket-cache"};
    // The folder XDG_CONFIG_HOME names for these tests, so code that finds its own way, such as
    // SmbCredentialsPath(), ends up in the same place as `store` and `autostart`.
    std::string config = sandbox.dir() / "config";
    ConfigFileSettingsStore store{Q(config)};
    // Works on the same unit folder as the dialog, so tests can plant schedules for it to list and
    // read back those it made.
    TaskScheduler scheduler{sandbox.UnitFolder(), NoManager};
    AutostartEntry autostart{Q(config)};
    // A program that is there, since systemd loads no unit whose program is not.
    QString program = Q(sandbox.dir() / "Twin Fold/Twinfold");
    // Fixed, because schedules are named by it: 14:05:30 on 16 December 2026 gives
    // "12-16-2026_140530".
    QDateTime now{QDate(2026, 12, 16), QTime(14, 5, 30)};
    std::unique_ptr<OptionsDialog> form;
};

// General Settings.

TEST_F(OptionsDialogTest, OpensOnTheGeneralPageWithApplyAndWithoutTheScheduleButtons) {
    Open();
    EXPECT_EQ(form->size(), QSize(500, 385));
    EXPECT_EQ(form->CurrentPage(), OptionsDialog::kGeneralPage);
    // The buttons follow the page: the general page shows its own Apply and hides the schedule
    // buttons and the network page's Apply.
    EXPECT_TRUE(form->ApplyBtn->isVisible());
    EXPECT_FALSE(form->AddScheduleBtn->isVisible());
    EXPECT_FALSE(form->RemoveScheduleBtn->isVisible());
    EXPECT_FALSE(form->ClearAllBtn->isVisible());
    EXPECT_FALSE(form->NetworkApplyBtn->isVisible());
    EXPECT_EQ(form->PageButtons[0].label->text(), QStringLiteral("General Settings"));
    EXPECT_EQ(form->PageButtons[1].label->text(), QStringLiteral("Scheduling"));
    EXPECT_EQ(form->PageButtons[2].label->text(), QStringLiteral("Network"));
    // White lettering marks the page that is showing; the scheduling test checks that it moves
    // along.
    EXPECT_EQ(form->PageButtons[0].label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(form->ChkRun->text(), QStringLiteral("Run at windows startup"));
    EXPECT_EQ(form->cbCheckUpdate->text(),
              QStringLiteral("Check for Deskmirror update automatically"));
    // A fresh sandbox holds no autostart entry, so the box starts clear.
    EXPECT_FALSE(form->ChkRun->isChecked());
    // For a look by eye. The result of the save is not checked, so a folder that cannot be written
    // does not fail the test.
    form->grab().save(QStringLiteral("/tmp/options-general.png"));
}

TEST_F(OptionsDialogTest, ButtonsShowTheirSecondPictureUnderTheMouse) {
    Open();
    // Both Apply buttons share the "apply" pictures. The buttons of the other pages are hidden
    // here, which does not matter as the helper sends the events directly.
    ExpectHoverPictures({{form->CheckUpdateBtn, "CheckUpdateBtn"},
                         {form->OSMCLoseBtn, "OSMCLoseBtn"},
                         {form->ApplyBtn, "apply"},
                         {form->NetworkApplyBtn, "apply"},
                         {form->AddScheduleBtn, "AddScheduleBtn"},
                         {form->RemoveScheduleBtn, "RemoveScheduleBtn"},
                         {form->ClearAllBtn, "ClearAllBtn"}});
    AboutDialog about;
    ExpectHoverPictures({{about.OkBtn, "Ok"}, {about.RSMCLoseBtn, "RSMCLoseBtn"}});
}

// One state of the stored version and the label it must give. With `keyExists` false not even the
// settings folder is there, and `stored` is not looked at.
struct VersionCase {
    const char* name;
    bool keyExists;
    const char* stored;  // nullptr: no "Version" value
    const char* shown;
};

TEST_F(OptionsDialogTest, VersionLabelFallsBackToTheBuiltInVersion) {
    const VersionCase cases[] = {
        {"no settings key", false, nullptr, "Version: 1.0.8.0"},
        {"no Version value", true, nullptr, "Version: 1.0.8.0"},
        {"empty Version", true, "", "Version: 1.0.8.0"},
        {"blank Version", true, "   ", "Version: 1.0.8.0"},
        {"a Version", true, "1.0.9.3", "Version: 1.0.9.3"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away what the case before stored, so each case starts without a key.
        test::RemoveTree(config + "/Twinfold");
        if (c.keyExists) {
            // Opening the key is enough to create it, which is what sets "no Version value" apart
            // from "no settings key".
            auto key = Key();
            ASSERT_TRUE(key);
            if (c.stored != nullptr) {
                ASSERT_TRUE(key->WriteString(kVersionValue, c.stored));
            }
        }
        Reopen();
        EXPECT_EQ(form->LabelVer->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(OptionsDialogTest, ApplyWritesAndRemovesTheAutostartEntry) {
    Open();
    Tick(form->ChkRun);
    ASSERT_TRUE(form->ChkRun->isChecked());
    Click(form->ApplyBtn);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Read from the entry file by a separate object, so this proves what was written and not what
    // the dialog remembers.
    EXPECT_TRUE(autostart.StartsProgram(program));

    Reopen();
    // The new dialog has only the file to go by, so a ticked box shows that the entry was
    // recognised as this program's.
    EXPECT_TRUE(form->ChkRun->isChecked());
    Tick(form->ChkRun);
    Click(form->ApplyBtn);
    EXPECT_FALSE(QFileInfo::exists(autostart.FilePath()));

    // Cleared with no entry: nothing to do and nothing to say.
    Reopen();
    EXPECT_FALSE(form->ChkRun->isChecked());
    Click(form->ApplyBtn);
    EXPECT_FALSE(QFileInfo::exists(autostart.FilePath()));
    EXPECT_EQ(test::ShownMessage(), nullptr);
}

TEST_F(OptionsDialogTest, AnEntryForTheProgramInOtherLetterCaseIsNotOurs) {
    // An entry naming a path that is not `program` counts as somebody else's, so the box below
    // starts clear.
    ASSERT_TRUE(autostart.Write(QStringLiteral("/opt/twin fold/twinfold")));
    Open();
    EXPECT_FALSE(form->ChkRun->isChecked());
    Tick(form->ChkRun);
    Click(form->ApplyBtn);
    // There is one entry file, so applying the ticked box replaces the other program's path with
    // this one.
    EXPECT_EQ(autostart.ReadProgram(), program);
}

TEST_F(OptionsDialogTest, TheCloseImageAppliesNothing) {
    Open();
    // Both boxes are changed first, so there is something that closing could wrongly apply.
    Tick(form->ChkRun);
    Tick(form->cbCheckUpdate);
    Click(form->OSMCLoseBtn);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(QFileInfo::exists(autostart.FilePath()));
    EXPECT_FALSE(RegistryInfo.CheckUpdate);
    // Not even an empty settings file may appear: opening the dialog and closing it again leaves
    // the disk as it was.
    EXPECT_FALSE(QFileInfo::exists(Q(config + "/Twinfold/Twinfold.conf")));
}

TEST_F(OptionsDialogTest, CheckUpdateIsReadAndAppliedToTheSettingsAndTheRecord) {
    ASSERT_TRUE(Key()->WriteInteger(kCheckUpdateValue, 7));  // any nonzero number is on
    Open();
    EXPECT_TRUE(form->cbCheckUpdate->isChecked());
    Tick(form->cbCheckUpdate);
    // Set by hand to the opposite of what Apply must store. The record starts out false, so
    // without this line the check for false below would pass even if Apply never touched it.
    RegistryInfo.CheckUpdate = true;
    Click(form->ApplyBtn);
    EXPECT_EQ(Key()->ReadInteger(kCheckUpdateValue), 0);
    EXPECT_FALSE(RegistryInfo.CheckUpdate);

    Reopen();
    EXPECT_FALSE(form->cbCheckUpdate->isChecked());
    Tick(form->cbCheckUpdate);
    Click(form->ApplyBtn);
    // Ticked is stored as 1, whatever nonzero number, such as the 7 above, was there earlier.
    EXPECT_EQ(Key()->ReadInteger(kCheckUpdateValue), 1);
    EXPECT_TRUE(RegistryInfo.CheckUpdate);
}

TEST_F(OptionsDialogTest, TheUpdateButtonWithoutAnUpdateCheckDoesNothing) {
    // An update check left over from another test would make the click start a real check, so its
    // absence is made sure of first.
    ASSERT_EQ(DM(), nullptr);
    Open();
    Click(form->CheckUpdateBtn);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(test::ShownMessage(), nullptr);
}

TEST_F(OptionsDialogTest, TheUpdateButtonSaysThatTheServerCouldNotBeReached) {
    uint16_t closedPort = 0;
    {
        // Started only to learn a port number. The server ends with this block, so by the time of
        // the click nothing listens there and the connection fails at once.
        test::HttpTestServer gone;
        closedPort = gone.port();
    }
    ASSERT_TRUE(Key()->WriteString(kUpdateBaseUrlValue,
                                   QStringLiteral("http://127.0.0.1:%1/update/").arg(closedPort)));
    // Set before the update check is created, so that the data it keeps goes to the sandbox.
    const ScopedEnv dataHome("TWINFOLD_HOME", sandbox.dir() / "data");
    ASSERT_EQ(DM(), nullptr);
    // The dialog is not handed this object. It reaches it through DM(), which gave null a line
    // earlier.
    std::unique_ptr<UpdateCheck> dm(DataModuleCreate());
    ASSERT_NE(dm, nullptr);
    Open();
    // Connected before the click, so the end of the check cannot be missed however fast it comes.
    QSignalSpy ended(dm.get(), &UpdateCheck::CheckEnded);
    Click(form->CheckUpdateBtn);
    // The click only starts the check; the event loop, run by the waits below, carries it on.
    EXPECT_TRUE(dm->IsChecking());
    // The user asked, so the user is told; the check ends once the message is read.
    QMessageBox* told = test::WaitForMessage(30000);
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->text().contains("connect")) << told->text().toStdString();
    test::Answer(told, QMessageBox::Ok);
    // The signal may already have come while the message was being answered, and wait() returns
    // true only for a further one, so the count is asked first.
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    EXPECT_EQ(ended.first().first().value<UpdateCheckOutcome>(),
              UpdateCheckOutcome::kDownloadFailed);
    EXPECT_TRUE(form->isVisible());
    dm.reset();
}

TEST_F(OptionsDialogTest, OpensModallyOnTheUsersOwnSettingsWithOnlyAParent) {
    // Everything the program's own dialog reads follows XDG_CONFIG_HOME, here the test's.
    ASSERT_TRUE(AutostartEntry().Write(QCoreApplication::applicationFilePath()));
    // The key lies in the sandbox, yet the dialog below gets no store. That it shows this version
    // proves it finds the settings by itself.
    ASSERT_TRUE(Key()->WriteString(kVersionValue, QStringLiteral("1.0.9.0")));
    QWidget owner;
    OptionsDialog dialog(&owner);
    bool seen = false;
    // Armed before exec(), which does not return until the dialog is closed; the lambda runs
    // inside it and ends it by clicking Apply.
    auto act = WhenShown<OptionsDialog>([&](OptionsDialog* shown) {
        seen = true;
        EXPECT_TRUE(shown->ChkRun->isChecked());
        EXPECT_EQ(shown->LabelVer->text(), QStringLiteral("Version: 1.0.9.0"));
        Tick(shown->ChkRun);
        Click(shown->ApplyBtn);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(seen);
    // The box was ticked because of the entry written above, so the one Tick cleared it and Apply
    // removed the entry.
    EXPECT_FALSE(QFileInfo::exists(AutostartEntry().FilePath()));
}

// Scheduling.

TEST_F(OptionsDialogTest, TheSchedulingPageListsThisProgramsSchedulesOnly) {
    const std::string application = program.toStdString();
    // The number after the name selects the kind: 0 is listed as Daily and 2, in the next item, as
    // Monthly. The last two numbers are the hour and minute.
    ASSERT_EQ(scheduler.CreateWorkItem("12-16-2026_090000", 0, 3, 9, 30, application, {"-Scan"}),
              0);
    ASSERT_EQ(scheduler.CreateWorkItem("12-16-2026_090001", 2, 31, 23, 59, application, {"-Scan"}),
              0);
    // The same path in other letter case names no program here; nobody asks systemd of it.
    TaskScheduler unverified(sandbox.UnitFolder(), NoManager, test::NobodyVerifies);
    // Nothing exists at this path, and a scheduler that verifies would refuse to make the
    // schedule, hence the one above that does not ask.
    ASSERT_EQ(unverified.CreateWorkItem("other-case", 0, 1, 8, 0,
                                        sandbox.dir() / "twin fold/twinfold", {}),
              0);
    // A program that does exist, so this schedule is made and is left out of the list only because
    // it starts something else.
    ASSERT_EQ(scheduler.CreateWorkItem("other-program", 0, 1, 8, 0, "/bin/sh", {}), 0);
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    EXPECT_FALSE(form->ApplyBtn->isVisible());
    EXPECT_TRUE(form->AddScheduleBtn->isVisible());
    EXPECT_TRUE(form->RemoveScheduleBtn->isVisible());
    EXPECT_TRUE(form->ClearAllBtn->isVisible());
    EXPECT_EQ(form->PageButtons[1].label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_NE(form->PageButtons[0].label->palette().color(QPalette::WindowText), QColor(Qt::white));

    QTableWidget* list = form->ScheduleListView;
    const char* const headers[3] = {"Schedule", "Trigger Type", "Start Time"};
    const int widths[3] = {175, 100, 180};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), QString::fromLatin1(headers[column]));
        EXPECT_EQ(list->columnWidth(column), widths[column]);
    }
    // Four schedules lie in the folder; the two for other paths must not show, and the rest keep
    // this order.
    ASSERT_EQ(ListedNames(), (QStringList{"12-16-2026_090000", "12-16-2026_090001"}));
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Daily"));
    EXPECT_EQ(list->item(1, 1)->text(), QStringLiteral("Monthly"));
    EXPECT_FALSE(list->item(0, 0)->icon().isNull());
    EXPECT_FALSE(list->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_TRUE(list->showGrid());
    form->grab().save(QStringLiteral("/tmp/options-scheduling.png"));
}

TEST_F(OptionsDialogTest, AddNamesTheScheduleByTheTimeAndASecondInTheSameSecondGetsANameOfItsOwn) {
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    // The clock stands still between the two rounds, so both schedules ask for the name
    // "12-16-2026_140530" and the second has to become "12-16-2026_140530-2".
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The editor opens modally inside the click on Add, so what confirms it has to be armed
        // beforehand.
        auto confirm =
            WhenShown<ScheduleDialog>([](ScheduleDialog* editor) { Click(editor->OkButton); });
        SeenMessage seen;
        auto watch = AnswerNextMessage(seen);
        Click(form->AddScheduleBtn);
        WaitForScheduleChange();
        EXPECT_FALSE(seen.shown) << seen.text.toStdString();
    }
    ASSERT_EQ(ListedNames(), (QStringList{"12-16-2026_140530", "12-16-2026_140530-2"}));
    EXPECT_EQ(form->ScheduleListView->item(0, 1)->text(), QStringLiteral("Daily"));
    // CurrentWorkItem() gives the item activated last, so a name must be activated before its
    // details are read. The reference taken below is for that reason not used after the next
    // activation.
    ASSERT_EQ(scheduler.ActivateWorkItem("12-16-2026_140530"), 0);
    const schedule::WorkItem& item = *scheduler.CurrentWorkItem();
    EXPECT_EQ(item.application, program.toStdString());
    EXPECT_EQ(item.parameters, std::vector<std::string>{"-Scan"});
    // No command-line program beside this one: the service starts the window itself.
    EXPECT_TRUE(item.launcher.empty());

    // A weekly one a second later, on the days ticked in the editor.
    now = now.addSecs(1);
    auto weekly = WhenShown<ScheduleDialog>([](ScheduleDialog* editor) {
        // Down moves the box from its first entry, daily, to the next, weekly, which is kind 1.
        editor->comScheduleTask->setFocus();
        QTest::keyClick(editor->comScheduleTask, Qt::Key_Down);
        ASSERT_EQ(editor->Kind(), 1);
        Tick(editor->DayBoxes[2]);  // Wed beside Mon
        Click(editor->OkButton);
    });
    Click(form->AddScheduleBtn);
    WaitForScheduleChange();
    ASSERT_EQ(ListedNames(),
              (QStringList{"12-16-2026_140530", "12-16-2026_140530-2", "12-16-2026_140531"}));
    EXPECT_EQ(form->ScheduleListView->item(2, 1)->text(), QStringLiteral("Weekly"));
    ASSERT_EQ(scheduler.ActivateWorkItem("12-16-2026_140531"), 0);
    // Only Wednesday was ticked by the test; Monday comes from the editor's own starting choice.
    EXPECT_EQ(scheduler.CurrentWorkItem()->trigger.daysOfTheWeek,
              schedule::kMonday | schedule::kWednesday);
}

// A start of the window needs a display: with the command-line program beside the window
// program, the service goes through it and belongs to the graphical session.
TEST_F(OptionsDialogTest, AddStartsTheWindowThroughTheLauncherBesideIt) {
    // The same folder as `program`, since the launcher is looked for beside it. It is written
    // before the dialog opens.
    const std::string launcher = sandbox.dir() / "Twin Fold/twinfold-cli";
    test::WriteRecordingProgram(launcher);
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    auto confirm =
        WhenShown<ScheduleDialog>([](ScheduleDialog* editor) { Click(editor->OkButton); });
    Click(form->AddScheduleBtn);
    WaitForScheduleChange();
    ASSERT_EQ(ListedNames(), QStringList{"12-16-2026_140530"});
    ASSERT_EQ(scheduler.ActivateWorkItem("12-16-2026_140530"), 0);
    EXPECT_EQ(scheduler.CurrentWorkItem()->launcher, launcher);

    // The unit files carry the schedule's name between "twinfold-" and the suffix.
    const std::string service = sandbox.UnitFolder() + "/twinfold-12-16-2026_140530.service";
    const std::string text = ReadFile(service);
    EXPECT_NE(text.find("\nAfter=graphical-session.target\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPartOf=graphical-session.target\n"), std::string::npos) << text;
    // Reads the file by systemd's own rules. The folder "Twin Fold" has a blank in it, so the
    // comparison below also proves the quoting: each path must come back as one word.
    const test::SystemdReading read = test::ReadAsSystemd(service, sandbox.dir());
    ASSERT_EQ(read.status, 0) << read.log;
    ASSERT_EQ(read.starts.size(), 1u);
    EXPECT_EQ(read.starts.front(), (std::vector<std::string>{launcher, "schedule", "launch",
                                                             program.toStdString(), "-Scan"}));
}

// A schedule systemd does not load never runs: the list says so, and it can be removed.
TEST_F(OptionsDialogTest, TheListMarksAScheduleSystemdDoesNotLoad) {
    const std::string application = program.toStdString();
    ASSERT_EQ(scheduler.CreateWorkItem("good", 0, 1, 8, 0, application, {"-Scan"}), 0);
    // Made in the regular way first, so its timer and enabling link are there; then only the
    // service file is overwritten with one that systemd refuses.
    ASSERT_EQ(scheduler.CreateWorkItem("old", 0, 1, 9, 0, application, {"-Scan"}), 0);
    // What an older version wrote for an install folder with a quote in it.
    WriteFile(sandbox.UnitFolder() + "/twinfold-old.service",
              "[Service]\nExecStart=\"/opt/it's/Twinfold\" \"-Scan\"\n");
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    ASSERT_EQ(ListedNames(), (QStringList{"good", "old"}));
    QTableWidget* list = form->ScheduleListView;
    EXPECT_TRUE(list->item(0, 0)->toolTip().isEmpty());
    // The whole row is marked, so the reason shows wherever the mouse rests on it.
    for (int column = 0; column < 3; ++column) {
        const QString tip = list->item(1, column)->toolTip();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("systemd does not load this schedule")))
            << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("twinfold-old.service"))) << tip.toStdString();
        EXPECT_NE(list->item(1, column)->foreground().color(),
                  list->item(0, column)->foreground().color());
    }
    form->grab().save(QStringLiteral("/tmp/options-scheduling-refused.png"));
    // Selecting and removing must work on a refused row as on a good one, or the user could not
    // get rid of it.
    SelectRow(1);
    Click(form->RemoveScheduleBtn);
    WaitForScheduleChange();
    EXPECT_EQ(ListedNames(), QStringList{"good"});
    EXPECT_FALSE(HasUnits("old"));
}

TEST_F(OptionsDialogTest, AScheduleSystemdWouldNotLoadIsNotAddedAndTheUserIsTold) {
    // The program went away after the dialog opened.
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    // Removed after the page was listed, so the refusal comes from the check made when the
    // schedule is added.
    ASSERT_EQ(unlink(program.toStdString().c_str()), 0);
    auto confirm =
        WhenShown<ScheduleDialog>([](ScheduleDialog* editor) { Click(editor->OkButton); });
    SeenMessage seen;
    // Must stay alive through WaitForScheduleChange(), since the refusal is known only when the
    // change has run.
    auto watch = AnswerNextMessage(seen);
    Click(form->AddScheduleBtn);
    WaitForScheduleChange();
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(
        seen.text.startsWith(QStringLiteral("The schedule was not made: systemd does not "
                                            "load it.")))
        << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains(QStringLiteral("is not executable"))) << seen.text.toStdString();
    EXPECT_TRUE(ListedNames().isEmpty());
    // A refused schedule leaves no timer file behind.
    EXPECT_FALSE(HasUnits("12-16-2026_140530"));
}

// Listing asks systemd about every schedule, which can take long; the window goes on
// meanwhile. Broken files named like schedules are passed over, never waited on.
TEST_F(OptionsDialogTest, ListsOffTheWindowsThreadAndPassesOverBrokenFiles) {
    ASSERT_EQ(scheduler.CreateWorkItem("kept", 0, 1, 8, 0, program.toStdString(), {}), 0);
    // Opening a FIFO for reading blocks until somebody writes to it, so a listing that simply
    // opened it would hang.
    ASSERT_EQ(mkfifo((sandbox.UnitFolder() + "/twinfold-fifo.timer").c_str(), 0644), 0);
    // This file opens at once but never ends, so reading it to the end would not return.
    ASSERT_EQ(symlink("/dev/zero", (sandbox.UnitFolder() + "/twinfold-zero.timer").c_str()), 0);
    // Holds the listing back until the test lets go. The shared future is copied into the
    // scheduler's lambda, so it can be waited on from the other thread, and more than once.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Built here and not through Open(), because this dialog needs a scheduler that can be held
    // up.
    form = std::make_unique<OptionsDialog>();
    form->SetProgramPath(program);
    form->SetSettingsStore(store);
    form->SetScheduler(
        TaskScheduler(sandbox.UnitFolder(), [released](const std::vector<std::string>& a) {
            // Only "show" commands are held; other commands get the usual answer of a missing
            // manager without delay.
            if (a.front() == "show") released.wait();
            return NoManager(a);
        }));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // ShowPage() would wait for the end of the listing, which cannot come before the promise is
    // kept further down.
    Click(form->PageButtons[OptionsDialog::kSchedulingPage].button);
    // The listing waits on the service manager; the window still answers.
    EXPECT_TRUE(form->ScheduleBusy());
    bool ticked = false;
    // A timer of zero fires only when the event loop turns, so `ticked` proves that the window's
    // thread is not blocked by the listing.
    QTimer::singleShot(0, form.get(), [&ticked] { ticked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ticked, 30000);
    QTest::keyClick(form.get(), Qt::Key_Tab);
    EXPECT_TRUE(ListedNames().isEmpty());
    EXPECT_TRUE(form->ScheduleBusy());

    // Every message the listing shows is answered as it comes.
    QStringList texts;
    // A repeating timer, because a message comes for each broken file and the second may follow as
    // soon as the first is answered. It has to run before the listing is released.
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        texts << box->text();
        test::Answer(box, QMessageBox::Ok);
    });
    answerer.start();
    release->set_value();
    WaitForScheduleChange();
    EXPECT_EQ(ListedNames(), QStringList{"kept"});
    // One message for each broken file, saying in the system's words why it cannot be read.
    const QString unreadable = schedule::ActivateFailureMessage(EINVAL);
    // Both files fail with the same error, so the order in which they are met does not matter.
    EXPECT_EQ(texts, (QStringList{unreadable, unreadable}));
}

TEST_F(OptionsDialogTest, AddCancelledInTheEditorMakesNothing) {
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    auto cancel =
        WhenShown<ScheduleDialog>([](ScheduleDialog* editor) { Click(editor->CancelButton); });
    Click(form->AddScheduleBtn);
    // The click returns after the editor has closed, so this can be checked without waiting: no
    // change was even started.
    EXPECT_FALSE(form->ScheduleBusy());
    EXPECT_TRUE(ListedNames().isEmpty());
    EXPECT_FALSE(HasUnits("12-16-2026_140530"));
}

TEST_F(OptionsDialogTest, RemoveWithoutASelectionWarns) {
    ASSERT_EQ(scheduler.CreateWorkItem("kept", 0, 1, 8, 0, program.toStdString(), {}), 0);
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    ASSERT_EQ(ListedNames(), QStringList{"kept"});
    SeenMessage seen;
    auto watch = AnswerNextMessage(seen);
    Click(form->RemoveScheduleBtn);
    // No wait is needed, unlike after an Add that is refused: the missing selection is noticed
    // during the click itself.
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Twinfold"));
    EXPECT_EQ(seen.text, QStringLiteral("Please select the specific item for this operation!"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.onlyOk);
    EXPECT_FALSE(form->ScheduleBusy());
    EXPECT_EQ(ListedNames(), QStringList{"kept"});
    EXPECT_TRUE(HasUnits("kept"));
}

TEST_F(OptionsDialogTest, RemoveDeletesTheSelectedScheduleAndKeepsARowThatCannotBeDeleted) {
    const std::string application = program.toStdString();
    ASSERT_EQ(scheduler.CreateWorkItem("first", 0, 1, 8, 0, application, {}), 0);
    ASSERT_EQ(scheduler.CreateWorkItem("second", 0, 1, 9, 0, application, {}), 0);
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    SelectRow(1);
    Click(form->RemoveScheduleBtn);
    WaitForScheduleChange();
    EXPECT_EQ(ListedNames(), QStringList{"first"});
    EXPECT_FALSE(HasUnits("second"));
    EXPECT_TRUE(HasUnits("first"));

    // Another tool removed it meanwhile: the deletion fails and the row stays, silently.
    ASSERT_EQ(TaskScheduler(sandbox.UnitFolder(), NoManager).DeleteWorkItem("first"), 0);
    // The row still stands from the earlier listing, so it can be selected although its schedule
    // is gone.
    SelectRow(0);
    SeenMessage seen;
    auto watch = AnswerNextMessage(seen);
    Click(form->RemoveScheduleBtn);
    WaitForScheduleChange();
    // The list is not read again after a failed deletion, so the stale row remains.
    EXPECT_EQ(ListedNames(), QStringList{"first"});
    EXPECT_FALSE(seen.shown);
}

TEST_F(OptionsDialogTest, ClearAllKeepsEveryRowWhenOneDeletionFails) {
    const std::string application = program.toStdString();
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(scheduler.CreateWorkItem(name, 0, 1, 8, 0, application, {}), 0);
    }
    // Where "b"'s enabling link belongs stands a folder with a file in it, which a deletion
    // cannot take away.
    const std::string link = sandbox.UnitFolder() + "/timers.target.wants/twinfold-b.timer";
    // Succeeds only if creating the schedule made the link, so the test also notices when the
    // link's place changes.
    ASSERT_EQ(unlink(link.c_str()), 0);
    WriteFile(link + "/keep", "x");
    Open();
    ShowPage(OptionsDialog::kSchedulingPage);
    ASSERT_EQ(ListedNames(), (QStringList{"a", "b", "c"}));
    Click(form->ClearAllBtn);
    WaitForScheduleChange();
    EXPECT_EQ(ListedNames(), (QStringList{"a", "b", "c"}));
    // The failure at "b" does not stop the run: "c" after it is deleted too. All three rows stay
    // nevertheless, since the list is emptied only when every deletion succeeded.
    EXPECT_FALSE(HasUnits("a"));
    EXPECT_TRUE(HasUnits("b"));
    EXPECT_FALSE(HasUnits("c"));

    // Leaving the page and coming back lists the schedules anew, and now the rows agree with the
    // files.
    ShowPage(OptionsDialog::kGeneralPage);
    ShowPage(OptionsDialog::kSchedulingPage);
    EXPECT_EQ(ListedNames(), QStringList{"b"});

    // With the obstacle gone the same button can finish the job.
    test::RemoveTree(link);
    Click(form->ClearAllBtn);
    WaitForScheduleChange();
    EXPECT_TRUE(ListedNames().isEmpty());
    EXPECT_FALSE(HasUnits("b"));
}

// Network.

TEST_F(OptionsDialogTest, NetworkPageSavesThePrivateCredentialsFileAndNeverShowsThePassword) {
    Open();
    ShowPage(OptionsDialog::kNetworkPage);
    EXPECT_TRUE(form->NetworkApplyBtn->isVisible());
    EXPECT_FALSE(form->ApplyBtn->isVisible());
    EXPECT_FALSE(form->AddScheduleBtn->isVisible());
    EXPECT_EQ(form->edit_Password->echoMode(), QLineEdit::Password);
    // The fixture offers neither a ticket nor a saved logon, which leaves guest.
    EXPECT_EQ(form->LabelLogon->text(), QStringLiteral("In use now: guest."));

    QTest::keyClicks(form->edit_UserName, QStringLiteral("alice"));
    QTest::keyClicks(form->edit_Domain, QStringLiteral("OFFICE"));
    // The file holds "name=value" lines; a password with equals signs in it shows that the value
    // runs from the first one to the end of the line.
    QTest::keyClicks(form->edit_Password, QStringLiteral("s3cret=with=equals"));
    form->grab().save(QStringLiteral("/tmp/options-network.png"));
    Click(form->NetworkApplyBtn);
    const std::string path = config + "/Twinfold/smb-credentials";
    EXPECT_EQ(ReadFile(path), "username=alice\npassword=s3cret=with=equals\ndomain=OFFICE\n");
    // The password is stored as plain text, so the file must be readable by its owner alone.
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(SmbCredentialsPath(), path);
    const CredentialsFile read = ReadSmbCredentialsFile(path);
    ASSERT_EQ(read.status, CredentialsFile::kRead);
    EXPECT_EQ(read.logon.password, "s3cret=with=equals");
    // Once saved, the password does not stay in the field either.
    EXPECT_TRUE(form->edit_Password->text().isEmpty());
    EXPECT_EQ(form->LabelLogon->text(), QStringLiteral("In use now: OFFICE\\alice, saved here."));
    EXPECT_TRUE(form->isVisible());

    // Shown again: the names, never the password; saving without typing one keeps it.
    Reopen();
    ShowPage(OptionsDialog::kNetworkPage);
    EXPECT_EQ(form->edit_UserName->text(), QStringLiteral("alice"));
    EXPECT_EQ(form->edit_Domain->text(), QStringLiteral("OFFICE"));
    EXPECT_TRUE(form->edit_Password->text().isEmpty());
    // Only the domain changes, and the password field is left empty, which means "keep the saved
    // one" and not "no password".
    form->edit_Domain->clear();
    Click(form->NetworkApplyBtn);
    EXPECT_EQ(ReadFile(path), "username=alice\npassword=s3cret=with=equals\ndomain=\n");
    EXPECT_EQ(ModeOf(path), 0600);

    // No user name: no saved logon.
    form->edit_UserName->clear();
    Click(form->NetworkApplyBtn);
    EXPECT_FALSE(QFileInfo::exists(Q(path)));
    EXPECT_EQ(form->LabelLogon->text(), QStringLiteral("In use now: guest."));
}

TEST_F(OptionsDialogTest, NetworkPageRefusesValuesTheFileCannotHold) {
    const std::string path = config + "/Twinfold/smb-credentials";
    WriteFile(path, "username=bob\npassword=old\n");
    // The file counts only when others cannot read it; with a wider mode its name would not be
    // loaded into the page.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Open();
    ShowPage(OptionsDialog::kNetworkPage);
    // A value that would break the file's line format, the field it is typed into and a word the
    // refusal must contain.
    struct Case {
        QLineEdit* field;
        QString value;
        const char* message;
    };
    // Written out as it stands, the first value would add a second "username=" line to the file.
    // The last one starts with a blank.
    const Case cases[] = {
        {form->edit_Password, QStringLiteral("new\nusername=mallory"), "line break"},
        {form->edit_UserName, QStringLiteral("bob\rx"), "line break"},
        {form->edit_Domain, QStringLiteral("A\tB"), "control character"},
        {form->edit_Password, QStringLiteral(" padded"), "blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Put back at the end of the round, so that each case has exactly one bad value and the
        // message can only be about that one.
        const QString before = c.field->text();
        c.field->setText(c.value);
        SeenMessage seen;
        auto watch = AnswerNextMessage(seen);
        Click(form->NetworkApplyBtn);
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(seen.text.contains(QLatin1String(c.message))) << seen.text.toStdString();
        // The old content must survive byte for byte, so the values are checked before the file is
        // touched.
        EXPECT_EQ(ReadFile(path), "username=bob\npassword=old\n");
        c.field->setText(before);
    }
}

TEST_F(OptionsDialogTest, TheLogonLineFollowsTheTicketAndTheFile) {
    const std::string path = config + "/Twinfold/smb-credentials";
    WriteFile(path, "username=carol\npassword=pw\n");
    // Readable by group and others, which makes the dialog pass the file over.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    Open();
    ShowPage(OptionsDialog::kNetworkPage);
    // Others may read it: not used, so nothing of it is shown and it is said why.
    EXPECT_TRUE(form->edit_UserName->text().isEmpty());
    EXPECT_TRUE(form->LabelLogon->text().startsWith(
        QStringLiteral("In use now: guest. The saved logon file is not used: other users may")))
        << form->LabelLogon->text().toStdString();
    // Its password cannot be kept without being typed again.
    QTest::keyClicks(form->edit_UserName, QStringLiteral("carol"));
    SeenMessage seen;
    auto watch = AnswerNextMessage(seen);
    Click(form->NetworkApplyBtn);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("The saved password cannot be kept")));
    // The mode is unchanged because the refused save did not touch the file.
    EXPECT_EQ(ModeOf(path), 0644);

    QTest::keyClicks(form->edit_Password, QStringLiteral("pw2"));
    Click(form->NetworkApplyBtn);
    // With a password typed there is nothing to take from the old file, so the save goes through
    // and also narrows the mode from 0644 to 0600.
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(form->LabelLogon->text(), QStringLiteral("In use now: carol, saved here."));

    // An empty file is enough here: the line below already speaks of a ticket when the cache is
    // there.
    WriteFile(sandbox.dir() / "ticket-cache", "");
    // Takes the place of the fixture's setting, which names a cache that does not exist.
    const ScopedEnv ticket("KRB5CCNAME", "FILE:" + (sandbox.dir() / "ticket-cache"));
    // The line is worked out when the page is shown, so the page is left and entered again to pick
    // up the ticket.
    ShowPage(OptionsDialog::kGeneralPage);
    ShowPage(OptionsDialog::kNetworkPage);
    EXPECT_EQ(form->LabelLogon->text(),
              QStringLiteral("In use now: your Kerberos ticket, then carol if it is refused."));
}

// About box.

TEST(AboutBox, ShowsItsPictureAndClosesOnEachOfItsThreeClicks) {
    (void)test::TestApp();
    enum Target { kPicture, kOk, kClose };
    // A new box for each way of closing, since the first click already ends it.
    for (const Target target : {kPicture, kOk, kClose}) {
        SCOPED_TRACE(int(target));
        AboutDialog box;
        bool shown = false;
        auto act = WhenShown<AboutDialog>([&](AboutDialog* showing) {
            shown = true;
            EXPECT_EQ(showing->size(), QSize(490, 349));
            EXPECT_EQ(showing->windowTitle(), QStringLiteral("About "));
            EXPECT_EQ(showing->OkBtn->geometry(),
                      QRect(pictures::kAboutOkButton.left, pictures::kAboutOkButton.top, 66, 25));
            EXPECT_FALSE(showing->Picture->Picture().isNull());
            if (target == kPicture) {
                showing->grab().save(QStringLiteral("/tmp/about-box.png"));
                // A point inside the picture, halfway across the 490 wide box.
                QTest::mouseClick(showing->Picture, Qt::LeftButton, {}, QPoint(245, 220));
            } else {
                Click(target == kOk ? static_cast<QWidget*>(showing->OkBtn)
                                    : static_cast<QWidget*>(showing->RSMCLoseBtn));
            }
        });
        // Returns only once the box is closed, so a click that did not close it would leave the
        // test standing here and not at a failed check.
        box.exec();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(box.isVisible());
    }
}

}  // namespace
}  // namespace twinfold
