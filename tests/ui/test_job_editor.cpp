/*
 * Drives the job editor through its widgets, with simulated mouse and keys, and checks the Job
 * that OK or Apply leaves in a JobList. A typical test stores a job, opens the editor on it or on
 * a new job, changes something, presses a button and compares whole jobs with ExpectSameJob.
 * Message boxes, choosers and menus are answered during the click that opens them, so their
 * watchers must be set up before that click. A table of BoxCase entries pairs each user change
 * with its effect on the job; one test runs it from three starting jobs, another checks it against
 * the controls found in the dialog.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "settings/AppSettings.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/dialogs/NetworkFolderDialog.h"
#include "ui/dialogs/PeriodNumberBox.h"
#include "ui/jobpage/JobPage.h"

namespace twinfold {
namespace {

using test::Click;
using test::ClickEntry;
using test::Tick;
using test::WhenMenuShown;
using test::WhenShown;

// Entries of the menu that the right side's Browse opens. Tests choose an entry by this text and
// compare the ticked entry with it, so the wording must match the dialog's exactly.
const QString kLocalEntry = QStringLiteral("Folder on this computer...");
const QString kNetworkEntry = QStringLiteral("Network folder...");

// Every field of two jobs, compared as a whole.
void ExpectSameJob(const Job& a, const Job& b) {
    // Each side is reduced to a single bool, so a failure tells which folder differs but not which
    // of its fields.
    const auto sameSide = [](const FolderSource& x, const FolderSource& y) {
        return x.DeviceType == y.DeviceType && x.FolerAllName == y.FolerAllName &&
               x.validate == y.validate && x.UserName == y.UserName && x.PWD == y.PWD &&
               x.ActiveMode == y.ActiveMode && x.FactTime == y.FactTime &&
               x.PrivateKey == y.PrivateKey;
    };
    EXPECT_EQ(a.SyncName, b.SyncName);
    EXPECT_EQ(a.SyncID, b.SyncID);
    EXPECT_TRUE(sameSide(a.LFolder, b.LFolder));
    EXPECT_TRUE(sameSide(a.RFolder, b.RFolder));
    const auto numbers = [](const Job& j) {
        // The flags are 32-bit and the size bounds 64-bit; widening all of them to int64_t puts
        // them into one comparable list without cutting a size. A number added to Job must be
        // added here too, or a change to it passes unnoticed in the tests that compare whole jobs.
        return std::vector<int64_t>{j.SyncDirection,
                                    j.ForcedOrVerified,
                                    j.IsDeleteFile,
                                    j.SaveOldFile,
                                    j.UseTempFile,
                                    j.CheckNoChange,
                                    j.EstimateDiskSpace,
                                    j.ExcludeEmtpyFolder,
                                    j.ExcludeHiddenFile,
                                    j.ExcludeSystemFile,
                                    j.IncludeFileTimeMin,
                                    j.IncludeFileTimeMax,
                                    j.ExcludeFileTimeMin,
                                    j.ExcludeFileTimeMax,
                                    j.IncludeFileSizeMin,
                                    j.IncludeFileSizeMax,
                                    j.ExcludeFileSizeMin,
                                    j.ExcludeFileSizeMax,
                                    j.StartAnalyze,
                                    j.StartSync,
                                    j.ConnectAnalyze,
                                    j.ConnectSync,
                                    j.LogoffAnalyze,
                                    j.LogoffSync,
                                    j.PeriodAnalyze,
                                    j.PeriodSync,
                                    j.Hours,
                                    j.minutes,
                                    j.TSsync,
                                    j.TSanalyze,
                                    j.Conflicts,
                                    j.EnsureFolderTags,
                                    j.WhenBothChanged,
                                    j.ListState};
    };
    EXPECT_EQ(numbers(a), numbers(b));
    EXPECT_EQ(a.IncludeFilterr, b.IncludeFilterr);
    EXPECT_EQ(a.ExcludeFilterr, b.ExcludeFilterr);
    EXPECT_EQ(a.TaskScheduler, b.TaskScheduler);
}

// A job as read from a task-list file, with a value in every field.
Job StoredJob(const std::string& name) {
    // The numbers from validate to EnsureFolderTags run from 3 to 9 without a repeat, so a field
    // that is dropped or swapped with another of them shows up in ExpectSameJob. Flags, size and
    // time bounds, SyncDirection and WhenBothChanged keep Job's defaults; a test that needs them
    // set does so itself.
    Job job;
    job.SyncName = name;
    job.SyncID = "id-" + name;
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = "/data/left";
    job.RFolder.DeviceType = FolderSource::kNetwork;
    job.RFolder.FolerAllName = "\\\\server\\share\\right";
    job.RFolder.UserName = "alice";
    job.RFolder.PWD = "secret";
    job.RFolder.validate = 3;
    job.ForcedOrVerified = 4;
    job.CheckNoChange = 5;
    job.TSsync = 6;
    job.TSanalyze = 7;
    job.TaskScheduler = "work item";
    job.Conflicts = 8;
    job.EnsureFolderTags = 9;
    job.ExcludeFilterr = {"*.tmp", "\\cache"};
    job.IncludeFilterr = {"*.jpg"};
    job.Hours = 3;
    job.minutes = 15;
    return job;
}

class JobEditor : public ::testing::Test {
  protected:
    // Widgets cannot be built without the application object, so it is fetched before the body of
    // each test opens a dialog.
    void SetUp() override { test::TestApp(); }

    // The job is copied into the list, so the caller's own Job stays as it was and can serve as
    // the expected value after Apply. The index returned is that of the entry just appended.
    int AddStored(const Job& job) {
        list.AppendLoaded(std::make_unique<Job>(job));
        return list.Count() - 1;
    }

    // Opens the editor, shown the way the main window shows it.
    std::unique_ptr<JobEditorDialog> Open(int index) {
        // kNewJob as the index opens the editor for a job that is not in the list yet. The wait
        // matters because focus and key input need a window that is really on screen. It is an
        // EXPECT because the ASSERT macros return without a value, which a function with a result
        // does not allow.
        auto form = std::make_unique<JobEditorDialog>(list, index);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // The page number serves both as the index of the button and as the index in the stack. A
    // failed ASSERT leaves this helper only; the calling test runs on.
    void ShowPage(JobEditorDialog& form, int page) {
        Click(form.PageButtons[size_t(page)]);
        ASSERT_EQ(form.Pages->currentIndex(), page);
    }

    // Clicks a button that shows a message box, and returns the box's text after pressing OK.
    static QString MessageOf(QWidget* button) {
        // The box is answered while Click is still running, so the watcher has to exist before it.
        // If no box appears the text stays empty, which callers can test for. The handler writes
        // to a local variable, so the watcher must not outlive this function, and as a local it
        // does not.
        QString text;
        const auto watch1 = WhenShown<QMessageBox>([&text](QMessageBox* box) {
            text = box->text();
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            box->accept();
        });
        Click(button);
        return text;
    }

    // The editors work on this list by reference. Tests hold them in local variables, so they are
    // gone before the fixture and its list are destroyed. Each test gets a new fixture object and
    // so starts with an empty list.
    JobList list;
};

TEST_F(JobEditor, ANewJobAcceptedWithANameOnlyHasTheDefaults) {
    auto form = Open(JobEditorDialog::kNewJob);
    EXPECT_EQ(form->size(), QSize(570, 550));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A new job is finished with OK, an existing one with Apply; just one of the two buttons is
    // visible at a time.
    EXPECT_TRUE(form->OkButton->isVisible());
    EXPECT_FALSE(form->ApplyButton->isVisible());
    EXPECT_TRUE(form->rb_Synchronize->isChecked());
    EXPECT_TRUE(form->edit_TaskName->isEnabled());
    EXPECT_EQ(form->edit_TaskName->maxLength(), 50);

    QTest::keyClicks(form->edit_TaskName, "Photos");
    Click(form->OkButton);

    EXPECT_TRUE(form->Result());
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(list.Count(), 1);
    // Starts from a default Job and sets only what the editor adds: the name, a local left and a
    // network right side, a period of 2 hours 0 minutes and the state kAdded. All other compared
    // fields, SyncID included, must equal Job's own defaults.
    Job expected;
    expected.SyncName = "Photos";
    expected.LFolder.DeviceType = FolderSource::kLocal;
    expected.RFolder.DeviceType = FolderSource::kNetwork;
    expected.Hours = 2;
    expected.minutes = 0;
    expected.ListState = Job::kAdded;
    ExpectSameJob(*list.SyncTaskAt(0), expected);
}

TEST_F(JobEditor, AnEmptyNameIsRefusedSilentlyAndBlanksCountAsEmpty) {
    auto form = Open(JobEditorDialog::kNewJob);
    // Two tries are made, first with the edit empty and then with three blanks in it. Both must
    // leave the editor open, add nothing to the list and show no message, unlike a name that is
    // taken.
    bool messageShown = false;
    const auto watch2 = WhenShown<QMessageBox>([&messageShown](QMessageBox* box) {
        messageShown = true;
        box->accept();
    });
    Click(form->OkButton);
    QTest::keyClicks(form->edit_TaskName, "   ");
    Click(form->OkButton);
    QTest::qWait(50);  // room for a message box that must not come
    EXPECT_FALSE(messageShown);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Result());
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(JobEditor, NamesThatDifferByBlanksAreTakenAndByCaseAreNot) {
    // The stored name has a blank at either end and the typed one has two behind it; both come
    // down to "Photos", so the names clash.
    AddStored(StoredJob(" Photos "));
    list.MarkSyncTaskDeleted(0);  // a deleted job keeps its name for the run
    {
        auto form = Open(JobEditorDialog::kNewJob);
        QTest::keyClicks(form->edit_TaskName, "Photos  ");
        // Leaves the name's page first, so that the refusal can be seen to bring the user back to
        // it and put the focus into the name edit.
        ShowPage(*form, JobEditorDialog::kScheduling);
        EXPECT_EQ(MessageOf(form->OkButton), "The Job name exists, please rename the new job !!");
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Pages->currentIndex(), JobEditorDialog::kGeneral);
        EXPECT_EQ(form->focusWidget(), form->edit_TaskName);
        EXPECT_EQ(list.Count(), 1);
    }
    auto form = Open(JobEditorDialog::kNewJob);
    // A difference in case alone makes a new name. The deleted job still holds entry 0, so the new
    // one becomes entry 1 and the count rises to 2.
    QTest::keyClicks(form->edit_TaskName, "photos");
    Click(form->OkButton);
    EXPECT_TRUE(form->Result());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SyncTaskAt(1)->SyncName, "photos");
}

TEST_F(JobEditor, AnExistingJobIsShownAndAppliedBackUnchanged) {
    Job job = StoredJob("Music");
    job.SaveOldFile = 1;
    job.UseTempFile = 1;  // hidden boxes carry their values through
    job.IsDeleteFile = 1;
    job.ExcludeEmtpyFolder = 1;
    job.ExcludeHiddenFile = 1;
    job.StartAnalyze = 1;
    job.LogoffSync = 1;
    // One bound of each pair is set, the other keeps its default, so both an enabled and a
    // disabled edit can be checked. The seconds are 0 because the text of the edit has no place
    // for them; the first day of 1980 is the earliest date the DOS format can hold.
    job.ExcludeFileTimeMin = PackDosDateTime({2024, 12, 31, 23, 59, 0});
    job.IncludeFileTimeMax = PackDosDateTime({1980, 1, 1, 0, 0, 0});
    // Both sizes survive being shown and read back: 1024 appears as 1024 B and 1048576 as 1024 KB.
    // A size such as 1536 would come back as 1024 and spoil the comparison of the whole job at the
    // end.
    job.ExcludeFileSizeMax = 1024;
    job.IncludeFileSizeMin = 1048576;
    const int index = AddStored(job);

    auto form = Open(index);
    EXPECT_FALSE(form->OkButton->isVisible());
    EXPECT_TRUE(form->ApplyButton->isVisible());
    EXPECT_FALSE(form->edit_TaskName->isEnabled());
    EXPECT_EQ(form->edit_TaskName->text(), "Music");
    EXPECT_EQ(form->edit_LeftFolder->text(), "/data/left");
    EXPECT_EQ(form->edit_RightFolder->text(), "\\\\server\\share\\right");
    EXPECT_TRUE(form->Excluded.timeMin.box->isChecked());
    EXPECT_EQ(form->Excluded.timeMin.time->text(), "12-31-2024 23:59");
    EXPECT_TRUE(form->Excluded.timeMin.time->isEnabled());
    EXPECT_FALSE(form->Excluded.timeMax.time->isEnabled());
    EXPECT_EQ(form->Included.timeMax.time->text(), "01-01-1980 00:00");
    // One row for each stored pattern, in stored order, with the pattern's text in column 1.
    EXPECT_EQ(form->Excluded.patterns->rowCount(), 2);
    EXPECT_EQ(form->Excluded.patterns->item(1, 1)->text(), "\\cache");
    EXPECT_EQ(form->se_Hours->value(), 3);
    EXPECT_EQ(form->se_Minutes->value(), 15);
    EXPECT_FALSE(form->se_Hours->isEnabled());  // "Analyze On   Periodically" is clear

    Click(form->ApplyButton);
    EXPECT_TRUE(form->Result());
    ExpectSameJob(*list.SyncTaskAt(index), job);
}

TEST_F(JobEditor, SizesAreShownByTheirThresholdsAndStoredInBytes) {
    // A size up to 1024 is shown in bytes, up to 1048576 in KB, and above that in MB, with the
    // remainder cut off. So 1536 is shown as 1 KB and Apply stores 1024, losing 512 bytes, while
    // 1025 * 1024 is shown as 1 MB and stored as 1048576. A stored 0 is a real bound with its box
    // ticked; -1 means no bound.
    struct Case {
        int64_t stored;
        const char* number;
        const char* unit;
        int64_t storedBack;
    } cases[] = {
        {0, "0", "B", 0},
        {1024, "1024", "B", 1024},
        {1025, "1", "KB", 1024},
        {1536, "1", "KB", 1024},
        {1024 * 1024, "1024", "KB", 1024 * 1024},
        {1025 * 1024, "1", "MB", 1048576},
        {10484711424, "9999", "MB", 10484711424},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Job job = StoredJob("Sizes");
        job.ExcludeFileSizeMin = c.stored;
        job.IncludeFileSizeMax = c.stored;
        const int index = AddStored(job);
        auto form = Open(index);
        // Looks at a lower bound in one group and an upper bound in the other, so that a mix-up of
        // groups or of ends would be noticed.
        for (const auto* bound : {&form->Excluded.sizeMin, &form->Included.sizeMax}) {
            EXPECT_TRUE(bound->box->isChecked());
            EXPECT_TRUE(bound->number->isEnabled());
            EXPECT_EQ(bound->number->text(), c.number);
            EXPECT_EQ(bound->unit->currentText(), c.unit);
        }
        EXPECT_FALSE(form->Excluded.sizeMax.number->isEnabled());
        Click(form->ApplyButton);
        EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileSizeMin, c.storedBack);
        EXPECT_EQ(list.SyncTaskAt(index)->IncludeFileSizeMax, c.storedBack);
        // The neighbouring bound was not set in the job, so its box stays clear and Apply must
        // write -1, not 0.
        EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileSizeMax, -1);
    }
}

TEST_F(JobEditor, SizeNumbersTakeDigitsOnlyAndTheLargestIsStoredIn64Bits) {
    auto form = Open(JobEditorDialog::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Big");
    ShowPage(*form, JobEditorDialog::kFilter);
    const auto& bound = form->Included.sizeMax;
    EXPECT_FALSE(bound.number->isEnabled());
    Tick(bound.box);
    ASSERT_TRUE(bound.number->isEnabled());
    EXPECT_TRUE(bound.unit->isEnabled());
    // Of the ten characters typed, the four nines are kept, and letters, signs, blanks and the
    // point are dropped one by one.
    QTest::keyClicks(bound.number, "9a-9 .9+e9");
    EXPECT_EQ(bound.number->text(), "9999");
    QTest::keyClick(bound.number, Qt::Key_Backspace);
    EXPECT_EQ(bound.number->text(), "999");
    QTest::keyClicks(bound.number, "9");
    // Entry 2 of the unit list is MB. 9999 * 1048576 is 10484711424, more than 32 bits can hold,
    // so the product must be computed in 64 bits and not just stored that way.
    bound.unit->setCurrentIndex(2);
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(0)->IncludeFileSizeMax, 10484711424);
}

TEST_F(JobEditor, ATickedSizeWithoutANumberKeepsItsBound) {
    Job job = StoredJob("Keep");
    // 5000 bytes are shown as 4 KB. With the number deleted and the box still ticked, Apply must
    // keep 5000, neither the rounded 4096 nor 0 nor "no bound".
    job.IncludeFileSizeMax = 5000;
    const int index = AddStored(job);
    {
        auto form = Open(index);
        ShowPage(*form, JobEditorDialog::kFilter);
        const auto& bound = form->Included.sizeMax;
        bound.number->selectAll();
        QTest::keyClick(bound.number, Qt::Key_Backspace);
        ASSERT_TRUE(bound.number->text().isEmpty());
        Click(form->ApplyButton);
        EXPECT_EQ(list.SyncTaskAt(index)->IncludeFileSizeMax, 5000);
    }
    // A new job has no earlier bound to fall back on, so the same situation, ticked but without a
    // number, gives -1.
    auto form = Open(JobEditorDialog::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "New");
    ShowPage(*form, JobEditorDialog::kFilter);
    Tick(form->Excluded.sizeMin.box);
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(list.Count() - 1)->ExcludeFileSizeMin, -1);
}

TEST_F(JobEditor, ASizeThatIsNoNumberIsRefusedByName) {
    Job job = StoredJob("Pasted");
    const int index = AddStored(job);
    auto form = Open(index);
    ShowPage(*form, JobEditorDialog::kFilter);
    Tick(form->Excluded.sizeMax.box);
    // What a paste through the edit's menu leaves; typing cannot get there.
    form->Excluded.sizeMax.number->setText("12a");
    // The message has to name both the bound and its group, since the same labels occur under
    // Excluded and Included. After the refusal the editor stays open and the stored job is
    // compared as a whole.
    const QString message = MessageOf(form->ApplyButton);
    EXPECT_TRUE(message.contains("Size is not more than")) << message.toStdString();
    EXPECT_TRUE(message.contains("Excluded")) << message.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Result());
    ExpectSameJob(*list.SyncTaskAt(index), job);
}

TEST_F(JobEditor, ATimeThatIsNoDateIsRefusedAndNothingIsStored) {
    auto form = Open(JobEditorDialog::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Times");
    ShowPage(*form, JobEditorDialog::kFilter);
    Tick(form->Included.timeMin.box);
    QLineEdit* time = form->Included.timeMin.time;
    ASSERT_TRUE(time->isEnabled());
    time->setFocus();
    // Home puts the cursor in front of the first digit, and the typed digits then replace what the
    // edit holds; the dashes and the colon stand by themselves. 30 February can be typed this way,
    // so the date is checked only when OK is pressed.
    QTest::keyClick(time, Qt::Key_Home);
    QTest::keyClicks(time, "02302024 1000");
    EXPECT_EQ(time->text(), "02-30-2024 10:00");
    const QString message = MessageOf(form->OkButton);
    EXPECT_TRUE(message.contains("modified after")) << message.toStdString();
    EXPECT_TRUE(message.contains("Included")) << message.toStdString();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(form->Result());

    // The same editor is corrected and accepted, which shows that a refusal does not block it for
    // good. 2024 is a leap year, so 29 February is a real date.
    QTest::keyClick(time, Qt::Key_Home);
    QTest::keyClicks(time, "02292024 1000");
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(0)->IncludeFileTimeMin, PackDosDateTime({2024, 2, 29, 10, 0, 0}));
    EXPECT_EQ(list.SyncTaskAt(0)->IncludeFileTimeMax, -1);
}

// The editor, the settings helper and the command line read the form with one reader.
TEST_F(JobEditor, TheEditorReadsTimesAsTheSettingsHelperAndTheCoreDo) {
    // The texts probe the borders of the format: DOS dates run from 1980 to 2107, so 1979 and 2108
    // fall outside, 2023 had no 29 February, and 24:00 and 23:60 are no times of day. The verdict
    // is not written down here; the core's parser gives it, and the helper and the editor must
    // agree.
    for (const char* text : {"12-31-2024 23:59", "12/31/2024 23:59", "01-01-1980 00:00",
                             "12-31-2107 23:59", "02-29-2023 10:00", "12-31-1979 23:59",
                             "01-01-2108 00:00", "12-31-2024 24:00", "12-31-2024 23:60"}) {
        SCOPED_TRACE(text);
        int32_t core = -1;
        const bool valid = ParseDosDateTimeText(text, core);
        const QDateTime helper = ParseDateTimeText(QString::fromLatin1(text));
        EXPECT_EQ(helper.isValid(), valid);

        // The text is part of the name, so each round has a job of its own, and its index is taken
        // anew from AddStored.
        Job job = StoredJob(std::string("T") + text);
        const int index = AddStored(job);
        auto form = Open(index);
        ShowPage(*form, JobEditorDialog::kFilter);
        Tick(form->Excluded.timeMax.box);
        form->Excluded.timeMax.time->setText(QString::fromLatin1(text));
        if (valid) {
            const DosDateTimeParts p = UnpackDosDateTime(core);
            // The helper's result is compared in UTC, so the time zone and the summer time of the
            // machine running the test cannot shift it.
            EXPECT_EQ(helper,
                      QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute), Qt::UTC));
            Click(form->ApplyButton);
            EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileTimeMax, core);
        } else {
            // A refused text must be reported with some message and leave the bound at -1, the
            // value it had before.
            EXPECT_FALSE(MessageOf(form->ApplyButton).isEmpty());
            EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileTimeMax, -1);
        }
    }
}

TEST_F(JobEditor, BackupStoresTwoWhateverItWasLoadedWith) {
    Job job = StoredJob("Backup");
    // Both 1 and 2 are shown as Backup, but Apply writes 2, even when the user touched nothing. So
    // this field is an exception to the rule that an unchanged job is applied back as it was.
    // Choosing Synchronize stores 0.
    job.SyncDirection = 1;
    const int index = AddStored(job);
    {
        auto form = Open(index);
        EXPECT_TRUE(form->rb_Backup->isChecked());
        Click(form->ApplyButton);
        EXPECT_EQ(list.SyncTaskAt(index)->SyncDirection, 2);
    }
    auto form = Open(index);
    Tick(form->rb_Synchronize);
    Click(form->ApplyButton);
    EXPECT_EQ(list.SyncTaskAt(index)->SyncDirection, 0);
}

// "When both sides changed" shows the job's rule and stores the one chosen; a rule this program
// does not know stays as it was unless another is chosen, and the old hidden value is untouched.
TEST_F(JobEditor, WhenBothChangedShowsAndStoresTheJobsRule) {
    {
        auto form = Open(JobEditorDialog::kNewJob);
        ShowPage(*form, JobEditorDialog::kScheduling);
        ASSERT_TRUE(form->cb_WhenBothChanged->isVisible());
        EXPECT_EQ(form->cb_WhenBothChanged->currentText(), "Ask me");
        EXPECT_EQ(form->cb_WhenBothChanged->count(), 3);
        EXPECT_EQ(form->cb_WhenBothChanged->itemText(1), "Keep the newer, save the other");
        EXPECT_EQ(form->cb_WhenBothChanged->itemText(2), "Keep both");
    }
    // Starts from the last entry, so that the Up key has somewhere to go: from "Keep both" to
    // "Keep the newer, save the other". Conflicts holds the 8 from StoredJob and must come
    // through, although the rule beside it changes.
    Job job = StoredJob("Rule");
    job.WhenBothChanged = kBothChangedKeepBoth;
    const int index = AddStored(job);
    {
        auto form = Open(index);
        ShowPage(*form, JobEditorDialog::kScheduling);
        EXPECT_EQ(form->cb_WhenBothChanged->currentText(), "Keep both");
        form->cb_WhenBothChanged->setFocus();
        QTest::keyClick(form->cb_WhenBothChanged, Qt::Key_Up);
        EXPECT_EQ(form->cb_WhenBothChanged->currentText(), "Keep the newer, save the other");
        Click(form->ApplyButton);
        EXPECT_EQ(list.SyncTaskAt(index)->WhenBothChanged, kBothChangedKeepNewer);
        EXPECT_EQ(list.SyncTaskAt(index)->Conflicts, 8);
    }
    // With the unknown value 7 the list shows "Ask me", yet Apply must write 7 back. The entry on
    // display is therefore not simply stored; it counts once the user has picked another one.
    list.SyncTaskAt(index)->WhenBothChanged = 7;
    auto form = Open(index);
    EXPECT_EQ(form->cb_WhenBothChanged->currentText(), "Ask me");
    Click(form->ApplyButton);
    EXPECT_EQ(list.SyncTaskAt(index)->WhenBothChanged, 7);
}

TEST_F(JobEditor, PeriodicBoxesAreCoupled) {
    auto form = Open(JobEditorDialog::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Period");
    ShowPage(*form, JobEditorDialog::kScheduling);
    EXPECT_TRUE(form->se_Hours->isEnabled());  // a new job starts with them enabled
    EXPECT_EQ(form->se_Hours->text(), "2");
    EXPECT_EQ(form->se_Minutes->text(), "0");

    // Ticking the periodic synchronisation ticks the analysis as well and locks it, because the
    // former cannot run without the latter.
    Tick(form->cb_PeriodSync);
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());
    EXPECT_FALSE(form->cb_PeriodAnalyze->isEnabled());
    EXPECT_TRUE(form->se_Hours->isEnabled());
    EXPECT_TRUE(form->se_Minutes->isEnabled());
    Tick(form->cb_PeriodAnalyze);  // locked: nothing happens
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());

    // Clearing the synchronisation unlocks the analysis but leaves it ticked; it takes a second
    // click to end the periodic analysis, which then sets both numbers to 0 and closes their
    // boxes.
    Tick(form->cb_PeriodSync);
    EXPECT_TRUE(form->cb_PeriodAnalyze->isEnabled());
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());
    Tick(form->cb_PeriodAnalyze);
    EXPECT_FALSE(form->se_Hours->isEnabled());
    EXPECT_FALSE(form->se_Minutes->isEnabled());
    EXPECT_EQ(form->se_Hours->text(), "0");
    EXPECT_EQ(form->se_Minutes->text(), "0");

    Tick(form->cb_PeriodAnalyze);
    form->se_Minutes->setFocus();
    form->se_Minutes->selectAll();
    QTest::keyClick(form->se_Minutes, Qt::Key_Backspace);  // an empty box is stored as -1
    // Ticked again, the boxes open with the zeros left from before; selecting everything lets the
    // typed 7 replace the 0 and not follow it.
    form->se_Hours->selectAll();
    QTest::keyClicks(form->se_Hours, "7");
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    const Job& stored = *list.SyncTaskAt(0);
    EXPECT_EQ(stored.PeriodAnalyze, 1);
    EXPECT_EQ(stored.PeriodSync, 0);
    EXPECT_EQ(stored.Hours, 7);
    EXPECT_EQ(stored.minutes, -1);
}

TEST_F(JobEditor, AnExistingPeriodicJobLoadsWithItsCouplings) {
    Job job = StoredJob("Loaded");
    // The lock on the analysis box must also follow from loaded values, without a click that would
    // trigger the coupling.
    job.PeriodSync = 1;
    job.PeriodAnalyze = 1;
    job.Hours = -1;
    job.minutes = 45;
    const int index = AddStored(job);
    auto form = Open(index);
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());
    EXPECT_FALSE(form->cb_PeriodAnalyze->isEnabled());
    EXPECT_TRUE(form->se_Hours->isEnabled());
    EXPECT_EQ(form->se_Hours->text(), "");  // -1: the box was left empty, and shows so
    EXPECT_EQ(form->se_Minutes->text(), "45");
    Click(form->ApplyButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(index)->Hours, -1);
    EXPECT_EQ(list.SyncTaskAt(index)->minutes, 45);
}

TEST_F(JobEditor, PatternRowsAreAddedRemovedAndBlankOnesDropped) {
    auto form = Open(JobEditorDialog::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Patterns");
    ShowPage(*form, JobEditorDialog::kFilter);
    // The underscore keeps this table apart from the fixture's job list, which is used further
    // down under the name list.
    QTableWidget* list_ = form->Excluded.patterns;
    ASSERT_EQ(list_->rowCount(), 1);
    // A row editor is a line edit inside the table that exists while a row is edited. One that was
    // closed may still be waiting for deletion, so being a child is not enough and visibility
    // decides.
    const auto visibleEditor = [&]() -> QLineEdit* {
        for (QLineEdit* candidate : list_->findChildren<QLineEdit*>()) {
            if (candidate->isVisible()) {
                return candidate;
            }
        }
        return nullptr;
    };
    // Types into the row being edited, or opens the row's value for editing first.
    const auto typeRow = [&](int row, const char* text) {
        // After the add button a new row is already open for editing, and its editor is used as it
        // is. For a row that is not open, the value cell is made current and F2 starts the
        // editing.
        if (visibleEditor() == nullptr) {
            list_->setCurrentCell(row, 1);
            QTest::keyClick(list_, Qt::Key_F2);
        }
        QLineEdit* editor = visibleEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(list_->currentRow(), row);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    // The rows become "*.tmp", three blanks, "\drop me" and " keep.txt ". Row 2 is removed, which
    // leaves three rows, and OK then drops the one made of blanks. The blanks around keep.txt are
    // kept, so patterns are not trimmed.
    typeRow(0, "*.tmp");
    Click(form->Excluded.addRow);
    ASSERT_EQ(list_->rowCount(), 2);
    typeRow(1, "   ");
    Click(form->Excluded.addRow);
    typeRow(2, "\\drop me");
    Click(form->Excluded.addRow);
    typeRow(3, " keep.txt ");
    list_->setCurrentCell(2, 1);
    Click(form->Excluded.removeRow);
    EXPECT_EQ(list_->rowCount(), 3);
    // Adds a second empty row to the other group without typing into it; neither of its two rows
    // may reach the job.
    Click(form->Included.addRow);
    EXPECT_EQ(form->Included.patterns->rowCount(), 2);

    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(0)->ExcludeFilterr,
              (std::vector<std::string>{"*.tmp", " keep.txt "}));
    EXPECT_TRUE(list.SyncTaskAt(0)->IncludeFilterr.empty());
}

TEST_F(JobEditor, CancelAndTheCloseImageLeaveTheListAsItWas) {
    const Job job = StoredJob("Untouched");
    const int index = AddStored(job);
    // Both ways out are tried on the same stored job. The two changes made first would be visible
    // in the comparison if either button let them through.
    for (const bool useClose : {false, true}) {
        auto form = Open(index);
        ShowPage(*form, JobEditorDialog::kGeneral);
        Tick(form->cb_SaveOldFile);
        Tick(form->rb_Backup);
        Click(useClose ? static_cast<QWidget*>(form->CSMCLoseBtn) : form->CancelButton);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->Result());
        ExpectSameJob(*list.SyncTaskAt(index), job);
    }
    // For a new job, cancelling means that nothing is appended: the count stays at the one job
    // stored above.
    auto form = Open(JobEditorDialog::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Never");
    Click(form->CancelButton);
    EXPECT_EQ(list.Count(), 1);
}

// The choosers write into the editor's copy; only Apply brings their choice to the job.
TEST_F(JobEditor, CancelAfterTheChoosersLeavesTheJobUntouched) {
    test::TempDir dir;
    test::MakeDirs(dir / "chosen");
    const Job job = StoredJob("Choosers");
    const int index = AddStored(job);

    // The cancelled round has to come first. It leaves the job as stored, so the second round
    // again finds alice, her password and the old address in the chooser, and Apply then shows
    // what the same steps change.
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "apply" : "cancel");
        auto form = Open(index);
        const auto watch3 = WhenShown<LocalFolderDialog>([&](LocalFolderDialog* chooser) {
            chooser->Edit_Address->setText(QString::fromStdString(dir / "chosen"));
            Click(chooser->OkButton);
        });
        Click(form->bt_BrowseLeft);
        EXPECT_EQ(form->edit_LeftFolder->text().toStdString(), dir / "chosen");

        const auto watch4 = WhenShown<NetworkFolderDialog>([](NetworkFolderDialog* chooser) {
            // The chooser must open with the job's present values, so that a user who changes one
            // of them keeps the others.
            EXPECT_EQ(chooser->edit_networkaddr->text(), "\\\\server\\share\\right");
            EXPECT_EQ(chooser->Edit_ntUser->text(), "alice");
            EXPECT_EQ(chooser->Edit_NtPwd->text(), "secret");
            chooser->edit_networkaddr->setText("\\\\other\\docs");
            chooser->Edit_ntUser->setText("bob");
            Click(chooser->OkButton);
        });
        // The right side asks for the kind of folder before it opens a chooser, so this click
        // needs two watchers, one for the menu and one for the dialog.
        const auto menu = WhenMenuShown([](QMenu* kinds) { ClickEntry(kinds, kNetworkEntry); });
        Click(form->bt_BrowseRight);
        EXPECT_EQ(form->edit_RightFolder->text(), "\\\\other\\docs");

        Click(apply ? form->ApplyButton : form->CancelButton);
        if (!apply) {
            ExpectSameJob(*list.SyncTaskAt(index), job);
            continue;
        }
        // The password is not touched in the chooser and so stays as stored; the expected job
        // differs in the two paths and the user name alone.
        Job expected = job;
        expected.LFolder.FolerAllName = dir / "chosen";
        expected.RFolder.FolerAllName = "\\\\other\\docs";
        expected.RFolder.UserName = "bob";
        ExpectSameJob(*list.SyncTaskAt(index), expected);
    }
}

TEST_F(JobEditor, BrowseOpensTheChooserOfTheSidesKind) {
    Job job = StoredJob("Kinds");
    // With a left side marked as a network folder, its Browse opens nothing. The watcher waits for
    // any QDialog, so a message box would be noticed too, and the short wait gives a late one time
    // to appear.
    job.LFolder.DeviceType = FolderSource::kNetwork;  // the left side is local only
    job.RFolder.DeviceType = FolderSource::kLocal;
    job.RFolder.FolerAllName = "/nowhere";
    const int index = AddStored(job);
    auto form = Open(index);
    bool opened = false;
    const auto watch5 = WhenShown<QDialog>([&opened](QDialog* dialog) {
        opened = true;
        dialog->reject();
    });
    Click(form->bt_BrowseLeft);
    QTest::qWait(50);
    EXPECT_FALSE(opened);

    // The right side may be of either kind: its Browse asks which, the present kind ticked;
    // Return takes the ticked one.
    QStringList ticked;
    const auto menu = WhenMenuShown([&ticked](QMenu* kinds) {
        for (QAction* action : kinds->actions()) {
            if (action->isChecked()) ticked.push_back(action->text());
        }
        QTest::keyClick(kinds, Qt::Key_Return);
    });
    const auto watch6 = WhenShown<LocalFolderDialog>(
        [](LocalFolderDialog* chooser) { Click(chooser->CancelButton); });
    Click(form->bt_BrowseRight);
    // Exactly one entry was ticked, the one for the present kind. Return took it, the local
    // chooser opened and was cancelled, and the path is still the old one.
    EXPECT_EQ(ticked, QStringList{kLocalEntry});
    EXPECT_EQ(form->edit_RightFolder->text(), "/nowhere");

    // Closing the menu opens no chooser.
    opened = false;
    const auto watch7 = WhenShown<QDialog>([&opened](QDialog* dialog) {
        opened = true;
        dialog->reject();
    });
    const auto escape = WhenMenuShown([](QMenu* kinds) { QTest::keyClick(kinds, Qt::Key_Escape); });
    Click(form->bt_BrowseRight);
    QTest::qWait(50);
    EXPECT_FALSE(opened);
    EXPECT_EQ(form->edit_RightFolder->text(), "/nowhere");
}

TEST_F(JobEditor, PageButtonsSwapPicturesAndLabelColours) {
    auto form = Open(JobEditorDialog::kNewJob);
    EXPECT_EQ(form->Pages->currentIndex(), JobEditorDialog::kGeneral);
    ShowPage(*form, JobEditorDialog::kScheduling);
    // Index 2 is the Scheduling page just opened. Its label turns white, while the label of the
    // page left behind goes back to the dialog's own text colour.
    EXPECT_EQ(form->PageLabels[2]->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(form->PageLabels[0]->palette().color(QPalette::WindowText),
              form->palette().color(QPalette::WindowText));
    // Pixmaps have no comparison by content, so they are turned into images first. The open page's
    // button differs from the others, and the two that are not open look alike.
    EXPECT_NE(form->PageButtons[2]->Picture().toImage(), form->PageButtons[0]->Picture().toImage());
    EXPECT_EQ(form->PageButtons[0]->Picture().toImage(), form->PageButtons[1]->Picture().toImage());
}

// Picks a folder through a chooser: the menu entry (right side only), then the address typed
// into the chooser and OK. Returns the text of a message box the chooser showed, if any.
QString ChooseThrough(QWidget* browse, const QString& entry, const std::string& address) {
    // Watchers for both choosers are set, so whichever one opens is answered; the tests also learn
    // from this that an address was refused, as the returned text is then not empty. All watchers
    // are locals that live until the click on Browse has returned, as they refer to the arguments
    // and to message.
    QString message;
    const auto answer = WhenShown<QMessageBox>([&message](QMessageBox* box) {
        message = box->text();
        box->accept();
    });
    const auto local = WhenShown<LocalFolderDialog>([&](LocalFolderDialog* chooser) {
        chooser->Edit_Address->setText(QString::fromStdString(address));
        Click(chooser->OkButton);
        // A refused address leaves the chooser open after its message box. It has to be cancelled
        // here, or the click on Browse would not come back.
        if (chooser->isVisible()) Click(chooser->CancelButton);  // refused
    });
    const auto share = WhenShown<NetworkFolderDialog>([&](NetworkFolderDialog* chooser) {
        chooser->edit_networkaddr->setText(QString::fromStdString(address));
        Click(chooser->OkButton);
        if (chooser->isVisible()) Click(chooser->CancelButton);
    });
    // Stays null for the left side, whose Browse goes straight to the chooser and shows no menu.
    std::unique_ptr<QTimer> menu;
    if (!entry.isEmpty()) {
        menu = WhenMenuShown([entry](QMenu* kinds) { ClickEntry(kinds, entry); });
    }
    Click(browse);
    return message;
}

// The most common job of all, a backup onto another disk: both folders on this computer,
// made in the window, analysed and synchronised.
TEST_F(JobEditor, ALocalToLocalJobMadeInTheEditorAnalysesAndSynchronises) {
    // The source has a file at the top and one in a subfolder, and the target folder is empty, so
    // the run has to create the subfolder as well. The data folder is kept apart from both sides,
    // so that what the job page writes there cannot become part of the comparison.
    test::TempDir dir;
    test::WriteFile(dir / "left/photos/a.jpg", "new picture");
    test::WriteFile(dir / "left/notes.txt", "notes");
    test::MakeDirs(dir / "usb/backup");
    test::MakeDirs(dir / "data");

    auto form = Open(JobEditorDialog::kNewJob);
    EXPECT_EQ(form->lb_LeftKind->text(), "This computer");
    EXPECT_EQ(form->lb_RightKind->text(), "Network");  // a new job's right side, until chosen
    QTest::keyClicks(form->edit_TaskName, "USB backup");
    // An empty result means that the chooser took the address without showing a message.
    EXPECT_TRUE(ChooseThrough(form->bt_BrowseLeft, QString(), dir / "left").isEmpty());
    EXPECT_TRUE(ChooseThrough(form->bt_BrowseRight, kLocalEntry, dir / "usb/backup").isEmpty());
    EXPECT_EQ(form->edit_LeftFolder->text().toStdString(), dir / "left");
    EXPECT_EQ(form->edit_RightFolder->text().toStdString(), dir / "usb/backup");
    EXPECT_EQ(form->lb_RightKind->text(), "This computer");
    EXPECT_TRUE(form->lb_RightKind->isVisible());
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    ASSERT_EQ(list.Count(), 1);
    Job& job = *list.SyncTaskAt(0);
    EXPECT_EQ(job.LFolder.DeviceType, FolderSource::kLocal);
    EXPECT_EQ(job.RFolder.DeviceType, FolderSource::kLocal);
    EXPECT_EQ(job.RFolder.FolerAllName, dir / "usb/backup");

    // The page works on the very job and run state that the editor put into the list, not on
    // values prepared by the test.
    JobPage view(job, *list.RunStateAt(0), dir / "data");
    view.resize(863, 596);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The spy is connected before the click, so an analysis that ends quickly is not missed. The
    // wait keeps the event loop running and gives up after 30 seconds.
    QSignalSpy analysed(&view, &JobPage::AnalysisEnded);
    QTest::mouseClick(view.BitBtn_Analyze, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.count() > 0; }, 30000));
    EXPECT_EQ(view.lb_Status->text().trimmed(), "Analyzing Done!");
    // The second step depends on the first: a button still disabled would swallow the click, and
    // the test would then wait in vain for the end of the synchronisation.
    ASSERT_TRUE(view.BitBtn_Sync->isEnabled());
    QSignalSpy synced(&view, &JobPage::SyncEnded);
    QTest::mouseClick(view.BitBtn_Sync, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.count() > 0; }, 30000));
    EXPECT_EQ(test::ReadFile(dir / "usb/backup/photos/a.jpg"), "new picture");
    EXPECT_EQ(test::ReadFile(dir / "usb/backup/notes.txt"), "notes");
}

// Each chooser stores a path as the kind it really is, and refuses text that names no
// folder of a known kind; a refused choice changes nothing.
TEST_F(JobEditor, AChosenPathIsStoredAsTheKindItIs) {
    // The text decides the kind, not the chooser it was typed into: "/media/usb/backup" becomes
    // local even through the network chooser. The stored job starts with a network folder on the
    // right, so kNetwork in the refused cases means that nothing changed.
    struct Case {
        const char* what;
        QString entry;  // the menu entry; empty: the left Browse
        std::string typed;
        bool refused;
        int kind;  // the right side's kind afterwards
    } cases[] = {
        {"local path in the local chooser", kLocalEntry, "/media/usb/backup", false,
         FolderSource::kLocal},
        {"local path in the network chooser", kNetworkEntry, "/media/usb/backup", false,
         FolderSource::kLocal},
        {"UNC path in the network chooser", kNetworkEntry, "\\\\nas\\backup", false,
         FolderSource::kNetwork},
        {"smb URL in the network chooser", kNetworkEntry, "smb://nas/backup", false,
         FolderSource::kNetwork},
        {"UNC path in the local chooser", kLocalEntry, "\\\\nas\\backup", true,
         FolderSource::kNetwork},
        {"relative path in the local chooser", kLocalEntry, "backup", true, FolderSource::kNetwork},
        {"relative path in the network chooser", kNetworkEntry, "nas\\backup", true,
         FolderSource::kNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = StoredJob("Kinds");
        const int index = AddStored(job);
        auto form = Open(index);
        const QString message = ChooseThrough(form->bt_BrowseRight, c.entry, c.typed);
        EXPECT_EQ(!message.isEmpty(), c.refused) << message.toStdString();
        EXPECT_EQ(form->lb_RightKind->text(),
                  c.kind == FolderSource::kLocal ? "This computer" : "Network");
        // Apply must work after a refusal too, since the editor still holds the old, valid path.
        // The last comparison therefore expects the typed text in one case and the stored path in
        // the other.
        Click(form->ApplyButton);
        ASSERT_TRUE(form->Result());
        const FolderSource& right = list.SyncTaskAt(index)->RFolder;
        EXPECT_EQ(right.DeviceType, c.kind);
        EXPECT_EQ(right.FolerAllName, c.refused ? job.RFolder.FolerAllName : c.typed);
    }
    // The left folder is always on this computer: a network path is refused there too.
    const int index = AddStored(StoredJob("Left"));
    auto form = Open(index);
    EXPECT_FALSE(ChooseThrough(form->bt_BrowseLeft, QString(), "\\\\nas\\left").isEmpty());
    EXPECT_EQ(form->edit_LeftFolder->text(), "/data/left");
    EXPECT_EQ(form->lb_LeftKind->text(), "This computer");
}

// The network chooser on its own: what its OK stores, whoever opened it.
TEST_F(JobEditor, TheNetworkChoosersOkStoresTheKindOfTheAddress) {
    // The kinds are written as the plain numbers kept in the job, 1 for a path on this computer
    // and 2 for a UNC or smb address, so renumbering the constants would be noticed here.
    for (const auto& [typed, kind] : {std::pair<std::string, int>{"/media/usb", 1},
                                      {"\\\\nas\\share", 2},
                                      {"smb://nas/share", 2}}) {
        SCOPED_TRACE(typed);
        FolderSource source;
        // Starts without a kind, so the one found afterwards can only have been set by the
        // chooser's OK.
        source.DeviceType = FolderSource::kNotChosen;
        NetworkFolderDialog chooser(source);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        chooser.edit_networkaddr->selectAll();
        QTest::keyClicks(chooser.edit_networkaddr, QString::fromStdString(typed));
        Click(chooser.OkButton);
        EXPECT_TRUE(chooser.Confirmed());
        EXPECT_EQ(source.FolerAllName, typed);
        EXPECT_EQ(source.DeviceType, kind);
    }
}

// A job stored while every right folder counted as a network folder gets its local path
// back as a local folder.
TEST_F(JobEditor, ALocalRightPathStoredAsNetworkIsShownAndAppliedAsLocal) {
    Job job = StoredJob("Old");
    job.RFolder.FolerAllName = "/media/usb/backup";
    job.RFolder.DeviceType = FolderSource::kNetwork;
    const int index = AddStored(job);
    {
        // The label follows from the path and shows the local kind at once, but that is display
        // only: after Cancel the job still holds kNetwork. The correction reaches the job with the
        // Apply below.
        auto form = Open(index);
        EXPECT_EQ(form->lb_RightKind->text(), "This computer");
        Click(form->CancelButton);
        EXPECT_EQ(list.SyncTaskAt(index)->RFolder.DeviceType, FolderSource::kNetwork);
    }
    auto form = Open(index);
    Click(form->ApplyButton);
    EXPECT_EQ(list.SyncTaskAt(index)->RFolder.DeviceType, FolderSource::kLocal);
}

TEST_F(JobEditor, TheFilterPageSaysWhatAnEntryMeans) {
    auto form = Open(JobEditorDialog::kNewJob);
    ShowPage(*form, JobEditorDialog::kFilter);
    const QString hint = form->lb_PatternHint->text();
    // Looks for the examples and key phrases one by one, so the sentences around them can be
    // reworded without breaking the test.
    for (const char* part : {"*.txt", "file?.doc", "\\file1.txt", "\\My Document\\works",
                             "whole names", "path", "part of a name"}) {
        EXPECT_TRUE(hint.contains(QString::fromUtf8(part))) << part;
    }
    EXPECT_TRUE(form->lb_PatternHint->isVisible());
    EXPECT_EQ(form->Excluded.patterns->toolTip(), hint);
    EXPECT_EQ(form->Included.patterns->toolTip(), hint);
}

// Every box of the editor, ticked with the mouse on a new job, reaches exactly its own
// field; the others stay 0.
TEST_F(JobEditor, EveryBoxIsStoredIntoItsOwnField) {
    using Field = int32_t Job::*;
    // Each round opens a new editor, so the table holds functions that find the box in a given
    // dialog, not pointers to widgets. The last column lists the fields that must be 1 after the
    // box is ticked; PeriodSync has two because it brings the analysis along.
    const std::vector<std::tuple<const char*, int, std::function<QCheckBox*(JobEditorDialog&)>,
                                 std::vector<Field>>>
        boxes = {
            {"SaveOldFile",
             JobEditorDialog::kGeneral,
             [](JobEditorDialog& f) { return f.cb_SaveOldFile; },
             {&Job::SaveOldFile}},
            {"EstimateDiskSpace",
             JobEditorDialog::kGeneral,
             [](JobEditorDialog& f) { return f.cb_EstimateDiskSpace; },
             {&Job::EstimateDiskSpace}},
            {"ExcludeSystemFile",
             JobEditorDialog::kFilter,
             [](JobEditorDialog& f) { return f.cb_ExcludeSystemFile; },
             {&Job::ExcludeSystemFile}},
            {"ExcludeHiddenFile",
             JobEditorDialog::kFilter,
             [](JobEditorDialog& f) { return f.cb_ExcludeHiddenFile; },
             {&Job::ExcludeHiddenFile}},
            {"StartSync",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_StartSync; },
             {&Job::StartSync}},
            {"StartAnalyze",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_StartAnalyze; },
             {&Job::StartAnalyze}},
            {"ConnectSync",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_ConnectSync; },
             {&Job::ConnectSync}},
            {"ConnectAnalyze",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_ConnectAnalyze; },
             {&Job::ConnectAnalyze}},
            {"LogoffSync",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_LogoffSync; },
             {&Job::LogoffSync}},
            {"LogoffAnalyze",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_LogoffAnalyze; },
             {&Job::LogoffAnalyze}},
            // Periodic synchronisation needs the periodic analysis, and ticks it.
            {"PeriodSync",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_PeriodSync; },
             {&Job::PeriodSync, &Job::PeriodAnalyze}},
            {"PeriodAnalyze",
             JobEditorDialog::kScheduling,
             [](JobEditorDialog& f) { return f.cb_PeriodAnalyze; },
             {&Job::PeriodAnalyze}},
        };
    // Also holds three fields that no entry of the table sets, UseTempFile, IsDeleteFile and
    // ExcludeEmtpyFolder, so a box that wrote into one of them by mistake would be caught.
    const std::vector<Field> allFields = {
        &Job::SaveOldFile,       &Job::EstimateDiskSpace, &Job::ExcludeSystemFile,
        &Job::ExcludeHiddenFile, &Job::StartSync,         &Job::StartAnalyze,
        &Job::ConnectSync,       &Job::ConnectAnalyze,    &Job::LogoffSync,
        &Job::LogoffAnalyze,     &Job::PeriodSync,        &Job::PeriodAnalyze,
        &Job::UseTempFile,       &Job::IsDeleteFile,      &Job::ExcludeEmtpyFolder};
    for (const auto& [name, page, box, fields] : boxes) {
        SCOPED_TRACE(name);
        auto form = Open(JobEditorDialog::kNewJob);
        QTest::keyClicks(form->edit_TaskName, QString::fromLatin1(name));
        ShowPage(*form, page);
        Tick(box(*form));
        ASSERT_TRUE(box(*form)->isChecked());
        Click(form->OkButton);
        ASSERT_TRUE(form->Result());
        // Each round adds a job, so the one just stored is the last in the list.
        const Job& stored = *list.SyncTaskAt(list.Count() - 1);
        for (const Field field : allFields) {
            const bool ticked = std::find(fields.begin(), fields.end(), field) != fields.end();
            EXPECT_EQ(stored.*field, ticked ? 1 : 0);
        }
        // And back: cleared on the stored job, the box stores 0.
        auto again = Open(list.Count() - 1);
        ShowPage(*again, page);
        // The analysis box is locked while the synchronisation is ticked, so the order counts:
        // clear the synchronisation, then the analysis. Clearing the first alone would leave
        // PeriodAnalyze at 1 and fail the check below.
        if (std::string(name) == "PeriodSync") {
            Tick(again->cb_PeriodSync);  // unlocks the periodic analysis, still ticked
            Tick(again->cb_PeriodAnalyze);
        } else {
            Tick(box(*again));
        }
        Click(again->ApplyButton);
        for (const Field field : allFields) {
            EXPECT_EQ(list.SyncTaskAt(list.Count() - 1)->*field, 0);
        }
    }
}

// What is typed into the period boxes is what the job gets; the boxes take digits only.
TEST_F(JobEditor, ThePeriodBoxesStoreWhatTheyShow) {
    // Characters are taken or dropped one at a time. Of "1000" the fourth digit is dropped, which
    // leaves 100; of "60" the 6 is taken and the 0 dropped, since 60 would pass 59. "1.5" loses
    // its point and becomes 15. An empty box is stored as -1, which differs from a typed 0.
    struct Case {
        const char* hoursTyped;
        const char* minutesTyped;
        const char* hoursShown;
        const char* minutesShown;
        int32_t hours;
        int32_t minutes;
    } cases[] = {
        {"0", "0", "0", "0", 0, 0},          {"7", "30", "7", "30", 7, 30},
        {"999", "59", "999", "59", 999, 59}, {"", "", "", "", -1, -1},
        {"1000", "60", "100", "6", 100, 6},  // no fourth digit; no minute past 59
        {"-5", "+1", "5", "1", 5, 1},        // no signs
        {"1.5", "2,5", "15", "25", 15, 25},  // no decimal separators
        {"12a", " 3", "12", "3", 12, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hoursTyped) + " h " + c.minutesTyped + " min");
        auto form = Open(JobEditorDialog::kNewJob);
        // The typed texts also make the job's name, such as "7 h 30", because a name already in
        // the list would be refused by OK. The case with two empty texts still has its "h".
        QTest::keyClicks(form->edit_TaskName,
                         QString::fromLatin1(c.hoursTyped) + " h " + c.minutesTyped);
        ShowPage(*form, JobEditorDialog::kScheduling);
        Tick(form->cb_PeriodAnalyze);
        for (const auto& [box, typed] : {std::pair{form->se_Hours, c.hoursTyped},
                                         std::pair{form->se_Minutes, c.minutesTyped}}) {
            box->setFocus();
            box->selectAll();
            // Empties the box first, so that the 2 or 0 of a new job does not stay in front of the
            // typed digits, and the case without typing ends with an empty box.
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, QString::fromLatin1(typed));
        }
        EXPECT_EQ(form->se_Hours->text(), c.hoursShown);
        EXPECT_EQ(form->se_Minutes->text(), c.minutesShown);
        Click(form->OkButton);
        ASSERT_TRUE(form->Result());
        const Job& stored = *list.SyncTaskAt(list.Count() - 1);
        EXPECT_EQ(stored.Hours, c.hours);
        EXPECT_EQ(stored.minutes, c.minutes);
        EXPECT_EQ(stored.PeriodAnalyze, 1);
    }
}

// Pasted text goes through the same check as typed text.
TEST_F(JobEditor, ThePeriodBoxesRefusePastedTextThatIsNoNumber) {
    auto form = Open(JobEditorDialog::kNewJob);
    ShowPage(*form, JobEditorDialog::kScheduling);
    // A paste is taken or refused as a whole. Where typing "-5" leaves 5, pasting "-7" leaves the
    // box empty, and "0x7" does not turn into its digits.
    for (const char* pasted : {"+7", " 7", "7 ", "0x7", "7e1", "-7"}) {
        SCOPED_TRACE(pasted);
        form->se_Hours->setFocus();
        form->se_Hours->selectAll();
        QTest::keyClick(form->se_Hours, Qt::Key_Backspace);
        QApplication::clipboard()->setText(QString::fromLatin1(pasted));
        QTest::keyClick(form->se_Hours, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(form->se_Hours->text(), "");
    }
    // The counterpart of the loop: a clean number does arrive, so the empty boxes above come from
    // the refusal and not from a paste that does not work at all.
    QApplication::clipboard()->setText(QStringLiteral("42"));
    QTest::keyClick(form->se_Hours, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->se_Hours->text(), "42");
}

// Numbers read from a file are shown as they are; one the editor cannot take is refused when
// the job is applied, and the job keeps it until the user changes it.
TEST_F(JobEditor, StoredPeriodNumbersAreShownAsTheyAreAndRefusedWhenOutOfRange) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // -1 is the empty box and is accepted, while other negative numbers are shown with their sign
    // and refused. With 1500 hours and 75 minutes both are out of range, and the message names
    // Hours, the first one.
    struct Case {
        int32_t hours;
        int32_t minutes;
        bool periodic;
        const char* hoursShown;
        const char* minutesShown;
        const char* refusedBox;  // nullptr: applied unchanged
    } cases[] = {
        {3, 15, true, "3", "15", nullptr},           {0, 0, false, "0", "0", nullptr},
        {999, 59, true, "999", "59", nullptr},       {-1, -1, true, "", "", nullptr},
        {-1, 30, false, "", "30", nullptr},          {1500, 0, true, "1500", "0", "Hours"},
        {2, 75, true, "2", "75", "Minutes"},         {1500, 75, false, "1500", "75", "Hours"},
        {kMax, 0, true, "2147483647", "0", "Hours"}, {-7, 0, true, "-7", "0", "Hours"},
        {0, -3, false, "0", "-3", "Minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + " h " + std::to_string(c.minutes) + " min");
        Job job = StoredJob("Numbers");
        job.Hours = c.hours;
        job.minutes = c.minutes;
        job.PeriodAnalyze = c.periodic ? 1 : 0;
        const int index = AddStored(job);
        auto form = Open(index);
        EXPECT_EQ(form->se_Hours->text(), c.hoursShown);
        EXPECT_EQ(form->se_Minutes->text(), c.minutesShown);
        // A box holding a number it cannot take is open to a change even without the periodic
        // analysis; the others follow that box.
        const auto takes = [](int32_t value, int32_t largest) {
            return value == -1 || (value >= 0 && value <= largest);
        };
        // Normally the boxes are open only with the periodic analysis. A number out of range opens
        // its own box as well, or the user could not mend it: with 0 hours, -3 minutes and no
        // analysis, the minutes are open and the hours are not.
        EXPECT_EQ(form->se_Hours->isEnabled(), c.periodic || !takes(c.hours, 999));
        EXPECT_EQ(form->se_Minutes->isEnabled(), c.periodic || !takes(c.minutes, 59));
        if (c.refusedBox == nullptr) {
            // Numbers in range, including -1, go back into the job unchanged even when their boxes
            // are closed.
            Click(form->ApplyButton);
            ASSERT_TRUE(form->Result());
            ExpectSameJob(*list.SyncTaskAt(index), job);
            continue;
        }
        const QString message = MessageOf(form->ApplyButton);
        EXPECT_TRUE(message.startsWith(QStringLiteral("\"%1\"").arg(c.refusedBox)))
            << message.toStdString();
        EXPECT_FALSE(form->Result());
        EXPECT_TRUE(form->isVisible());
        // The editor was opened without choosing a page, so the refusal itself must have turned to
        // Scheduling, where the named box can be seen and has the focus.
        EXPECT_EQ(form->Pages->currentIndex(), JobEditorDialog::kScheduling);
        ExpectSameJob(*list.SyncTaskAt(index), job);
        // The box is open to a change, periodic analysis or not; a number it takes is stored.
        QSpinBox* box = std::string(c.refusedBox) == "Hours" ? form->se_Hours : form->se_Minutes;
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(form->focusWidget(), box);
        // Noted before anything is typed, because the expected values depend on which boxes were
        // open after the refusal. For 0 hours and -3 minutes without the analysis, 4 goes into the
        // minutes and the hours keep their 0; for 2 and 75 with it, both become 4.
        const bool hoursOpen = form->se_Hours->isEnabled();
        const bool minutesOpen = form->se_Minutes->isEnabled();
        for (QSpinBox* each : {form->se_Hours, form->se_Minutes}) {
            if (!each->isEnabled()) continue;
            each->setFocus();
            each->selectAll();
            QTest::keyClicks(each, "4");
        }
        Click(form->ApplyButton);
        ASSERT_TRUE(form->Result());
        EXPECT_EQ(list.SyncTaskAt(index)->Hours, hoursOpen ? 4 : c.hours);
        EXPECT_EQ(list.SyncTaskAt(index)->minutes, minutesOpen ? 4 : c.minutes);
    }
}

// ---- Every box, changed by the user, reaches the job -----------------------------------------

// One box of the editor (or the few controls that make one value), how the user changes it,
// and what the change does to the stored job.
struct BoxCase {
    // Used in the traces and in the names of new jobs, so it must differ from case to case: OK
    // refuses a name that is taken.
    const char* name;
    int page;
    std::function<std::vector<QWidget*>(JobEditorDialog&)> boxes;  // the controls it drives
    // Runs with the case's page already on show. It must cope with a control that is set or clear
    // at the start, because the same case is played on several jobs.
    std::function<void(JobEditorDialog&)> change;
    // Turns the starting job into the expected one, so it has to model couplings with other fields
    // too. newJob matters where a new and an existing job differ, as with the name.
    std::function<void(Job&, bool newJob)> expect;
};

// The line edit a pattern list shows while a row is edited; nullptr when none is open.
QLineEdit* OpenRowEditor(QTableWidget* list) {
    // Closed editors can linger as hidden children until Qt deletes them, so the visible one is
    // looked for.
    for (QLineEdit* candidate : list->findChildren<QLineEdit*>()) {
        if (candidate->isVisible()) {
            return candidate;
        }
    }
    return nullptr;
}

// A case for a plain check box: one click flips the box, and the expected field flips from 1 to 0
// or from anything else to 1. That holds for any starting job. The couplings run after the flip
// and so see the new value of the field.
BoxCase FlagCase(
    const char* name, int page, QCheckBox* JobEditorDialog::*box, int32_t Job::*field,
    std::function<void(Job&)> couplings = [](Job&) {}) {
    return {name, page, [box](JobEditorDialog& f) { return std::vector<QWidget*>{f.*box}; },
            [box](JobEditorDialog& f) { Tick(f.*box); },
            [field, couplings](Job& job, bool) {
                job.*field = job.*field == 1 ? 0 : 1;
                couplings(job);
            }};
}

using FilterGroupOf = JobEditorDialog::FilterGroup JobEditorDialog::*;

// A size bound set through its box, its number and its unit: 12 KB.
BoxCase SizeSetCase(const char* name, FilterGroupOf group,
                    JobEditorDialog::SizeBound JobEditorDialog::FilterGroup::*bound,
                    int64_t Job::*field) {
    // Finds the bound in whichever dialog it is given and returns a copy of its widget pointers.
    // The lambdas capture by value because they live on in the table after this function has
    // returned.
    const auto of = [group, bound](JobEditorDialog& f) { return (f.*group).*bound; };
    return {name, JobEditorDialog::kFilter,
            [of](JobEditorDialog& f) {
                const JobEditorDialog::SizeBound b = of(f);
                return std::vector<QWidget*>{b.box, b.number, b.unit};
            },
            [of](JobEditorDialog& f) {
                const JobEditorDialog::SizeBound b = of(f);
                // On a job that already has this bound the box is ticked, and another click would
                // clear it and close the two controls needed next.
                if (!b.box->isChecked()) {
                    Tick(b.box);
                }
                b.number->setFocus();
                b.number->selectAll();
                QTest::keyClicks(b.number, "12");
                b.unit->setFocus();
                // Home goes to the first unit and Down to the second, KB, whichever unit the
                // stored size was shown in. With the typed 12 the job gets 12 * 1024 = 12288
                // bytes.
                QTest::keyClick(b.unit, Qt::Key_Home);
                QTest::keyClick(b.unit, Qt::Key_Down);
                ASSERT_EQ(b.unit->currentText(), "KB");
            },
            [field](Job& job, bool) { job.*field = 12 * 1024; }};
}

// A size or time bound whose box is cleared: the job's value becomes "no bound" (-1).
template <typename Bound, typename Value>
BoxCase ClearBoundCase(const char* name, FilterGroupOf group,
                       Bound JobEditorDialog::FilterGroup::*bound, Value Job::*field) {
    // Works for size and time bounds alike, since all it needs is a member called box; the field
    // may be 64-bit or 32-bit. If the box is clear from the start there is no click, and the
    // expected -1 holds just the same.
    const auto of = [group, bound](JobEditorDialog& f) { return (f.*group).*bound; };
    return {name, JobEditorDialog::kFilter,
            [of](JobEditorDialog& f) { return std::vector<QWidget*>{of(f).box}; },
            [of](JobEditorDialog& f) {
                if (of(f).box->isChecked()) {
                    Tick(of(f).box);
                }
            },
            [field](Job& job, bool) { job.*field = -1; }};
}

// A time bound set through its box and typed into its edit: 03-15-2021 08:30.
BoxCase TimeSetCase(const char* name, FilterGroupOf group,
                    JobEditorDialog::TimeBound JobEditorDialog::FilterGroup::*bound,
                    int32_t Job::*field) {
    const auto of = [group, bound](JobEditorDialog& f) { return (f.*group).*bound; };
    return {name, JobEditorDialog::kFilter,
            [of](JobEditorDialog& f) {
                return std::vector<QWidget*>{of(f).box, of(f).time};
            },
            [of](JobEditorDialog& f) {
                const JobEditorDialog::TimeBound b = of(f);
                if (!b.box->isChecked()) {
                    Tick(b.box);
                }
                b.time->setFocus();
                // The typed digits overwrite a time already there, so the result does not depend
                // on the starting job. The text is checked at once, which separates a typing
                // problem from one of storing.
                QTest::keyClick(b.time, Qt::Key_Home);
                QTest::keyClicks(b.time, "03152021 0830");
                ASSERT_EQ(b.time->text(), "03-15-2021 08:30");
            },
            [field](Job& job, bool) {
                job.*field = PackDosDateTime({2021, 3, 15, 8, 30, 0});
            }};
}

// A row added with the group's add button and typed into.
BoxCase PatternAddCase(const char* name, FilterGroupOf group,
                       std::vector<std::string> Job::*field) {
    // The new pattern is expected at the end of the list. A new job begins with an empty row, and
    // the added text goes into the row after it; the empty one is dropped on saving, so the job
    // holds "new.txt" alone.
    return {name, JobEditorDialog::kFilter,
            [group](JobEditorDialog& f) {
                return std::vector<QWidget*>{(f.*group).patterns, (f.*group).addRow};
            },
            [group](JobEditorDialog& f) {
                Click((f.*group).addRow);
                QLineEdit* editor = OpenRowEditor((f.*group).patterns);
                ASSERT_NE(editor, nullptr);
                QTest::keyClicks(editor, "new.txt");
                QTest::keyClick(editor, Qt::Key_Return);
                // The list takes the row's text once its event loop has run, as after a real
                // key press.
                QTableWidget* list = (f.*group).patterns;
                const int row = list->rowCount() - 1;
                EXPECT_TRUE(QTest::qWaitFor(
                    [list, row] { return list->item(row, 1)->text() == "new.txt"; }));
            },
            [field](Job& job, bool) { (job.*field).push_back("new.txt"); }};
}

// The first row clicked and removed with the group's remove button.
BoxCase PatternRemoveCase(const char* name, FilterGroupOf group,
                          std::vector<std::string> Job::*field) {
    // Relies on the table having a first row even when the job has no patterns, as the row is
    // clicked without a check.
    return {name, JobEditorDialog::kFilter,
            [group](JobEditorDialog& f) {
                return std::vector<QWidget*>{(f.*group).patterns, (f.*group).removeRow};
            },
            [group](JobEditorDialog& f) {
                QTableWidget* list = (f.*group).patterns;
                // The item's rectangle is given in the coordinates of the viewport, so the click
                // has to go to the viewport and not to the table, whose headers would shift it.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(0, 1)).center());
                ASSERT_EQ(list->currentRow(), 0);
                Click((f.*group).removeRow);
            },
            [field](Job& job, bool) {
                // With no patterns stored, the row removed was the empty one and the job's list
                // stays empty.
                if (!(job.*field).empty()) {
                    (job.*field).erase((job.*field).begin());
                }
            }};
}

// Needs an open box, so each starting job has to offer one: a new job does by itself, and stored
// jobs do through the periodic analysis. Typing nothing leaves the box empty, which is the case
// that stores -1.
BoxCase PeriodCase(const char* name, PeriodNumberBox* JobEditorDialog::*box, int32_t Job::*field,
                   const char* typed, int32_t stored) {
    return {name, JobEditorDialog::kScheduling,
            [box](JobEditorDialog& f) { return std::vector<QWidget*>{f.*box}; },
            [box, typed](JobEditorDialog& f) {
                ASSERT_TRUE((f.*box)->isEnabled());
                (f.*box)->setFocus();
                (f.*box)->selectAll();
                QTest::keyClick(f.*box, Qt::Key_Backspace);
                QTest::keyClicks(f.*box, typed);
            },
            [field, stored](Job& job, bool) { job.*field = stored; }};
}

// The table for the two tests below. It holds no widgets, only functions that take a dialog, so
// one table serves any number of editors. The order of the entries does not matter, since each one
// starts from a newly opened editor.
std::vector<BoxCase> EveryBox() {
    using F = JobEditorDialog;
    using G = JobEditorDialog::FilterGroup;
    using T = Job;
    return {
        {"name", F::kGeneral, [](F& f) { return std::vector<QWidget*>{f.edit_TaskName}; },
         [](F& f) { QTest::keyClicks(f.edit_TaskName, " more"); },
         // The name of an existing job cannot be changed.
         [](T& job, bool newJob) {
             if (newJob) job.SyncName += " more";
         }},
        {"direction", F::kGeneral,
         [](F& f) {
             // Two radio buttons make one value, so both are named as covered. The change picks
             // the one not chosen, and the expected direction moves between 0 and 2.
             return std::vector<QWidget*>{f.rb_Synchronize, f.rb_Backup};
         },
         [](F& f) { Tick(f.rb_Synchronize->isChecked() ? f.rb_Backup : f.rb_Synchronize); },
         [](T& job, bool) { job.SyncDirection = job.SyncDirection == 0 ? 2 : 0; }},
        FlagCase("SaveOldFile", F::kGeneral, &F::cb_SaveOldFile, &T::SaveOldFile),
        FlagCase("EstimateDiskSpace", F::kGeneral, &F::cb_EstimateDiskSpace, &T::EstimateDiskSpace),
        FlagCase("ExcludeSystemFile", F::kFilter, &F::cb_ExcludeSystemFile, &T::ExcludeSystemFile),
        FlagCase("ExcludeHiddenFile", F::kFilter, &F::cb_ExcludeHiddenFile, &T::ExcludeHiddenFile),
        SizeSetCase("ExcludeFileSizeMin", &F::Excluded, &G::sizeMin, &T::ExcludeFileSizeMin),
        SizeSetCase("ExcludeFileSizeMax", &F::Excluded, &G::sizeMax, &T::ExcludeFileSizeMax),
        SizeSetCase("IncludeFileSizeMin", &F::Included, &G::sizeMin, &T::IncludeFileSizeMin),
        SizeSetCase("IncludeFileSizeMax", &F::Included, &G::sizeMax, &T::IncludeFileSizeMax),
        ClearBoundCase("ExcludeFileSizeMin cleared", &F::Excluded, &G::sizeMin,
                       &T::ExcludeFileSizeMin),
        ClearBoundCase("ExcludeFileSizeMax cleared", &F::Excluded, &G::sizeMax,
                       &T::ExcludeFileSizeMax),
        ClearBoundCase("IncludeFileSizeMin cleared", &F::Included, &G::sizeMin,
                       &T::IncludeFileSizeMin),
        ClearBoundCase("IncludeFileSizeMax cleared", &F::Included, &G::sizeMax,
                       &T::IncludeFileSizeMax),
        TimeSetCase("ExcludeFileTimeMin", &F::Excluded, &G::timeMin, &T::ExcludeFileTimeMin),
        TimeSetCase("ExcludeFileTimeMax", &F::Excluded, &G::timeMax, &T::ExcludeFileTimeMax),
        TimeSetCase("IncludeFileTimeMin", &F::Included, &G::timeMin, &T::IncludeFileTimeMin),
        TimeSetCase("IncludeFileTimeMax", &F::Included, &G::timeMax, &T::IncludeFileTimeMax),
        ClearBoundCase("ExcludeFileTimeMin cleared", &F::Excluded, &G::timeMin,
                       &T::ExcludeFileTimeMin),
        ClearBoundCase("ExcludeFileTimeMax cleared", &F::Excluded, &G::timeMax,
                       &T::ExcludeFileTimeMax),
        ClearBoundCase("IncludeFileTimeMin cleared", &F::Included, &G::timeMin,
                       &T::IncludeFileTimeMin),
        ClearBoundCase("IncludeFileTimeMax cleared", &F::Included, &G::timeMax,
                       &T::IncludeFileTimeMax),
        PatternAddCase("ExcludeFilterr added to", &F::Excluded, &T::ExcludeFilterr),
        PatternAddCase("IncludeFilterr added to", &F::Included, &T::IncludeFilterr),
        PatternRemoveCase("ExcludeFilterr removed from", &F::Excluded, &T::ExcludeFilterr),
        PatternRemoveCase("IncludeFilterr removed from", &F::Included, &T::IncludeFilterr),
        FlagCase("StartSync", F::kScheduling, &F::cb_StartSync, &T::StartSync),
        FlagCase("StartAnalyze", F::kScheduling, &F::cb_StartAnalyze, &T::StartAnalyze),
        FlagCase("ConnectSync", F::kScheduling, &F::cb_ConnectSync, &T::ConnectSync),
        FlagCase("ConnectAnalyze", F::kScheduling, &F::cb_ConnectAnalyze, &T::ConnectAnalyze),
        FlagCase("LogoffSync", F::kScheduling, &F::cb_LogoffSync, &T::LogoffSync),
        FlagCase("LogoffAnalyze", F::kScheduling, &F::cb_LogoffAnalyze, &T::LogoffAnalyze),
        // Periodic synchronisation needs the periodic analysis, and ticks it.
        FlagCase("PeriodSync", F::kScheduling, &F::cb_PeriodSync, &T::PeriodSync,
                 [](T& job) {
                     // Runs after PeriodSync was flipped: when it has just become 1 the analysis
                     // follows, and when it has become 0 the analysis keeps its value.
                     if (job.PeriodSync == 1) job.PeriodAnalyze = 1;
                 }),
        // Locked while periodic synchronisation is ticked; cleared, it empties the period.
        {"PeriodAnalyze", F::kScheduling,
         [](F& f) { return std::vector<QWidget*>{f.cb_PeriodAnalyze}; },
         [](F& f) { Tick(f.cb_PeriodAnalyze); },
         [](T& job, bool) {
             // On the job with the synchronisation ticked the click meets a locked box, so nothing
             // is expected to change. On the job with the analysis alone, 1 becomes 0 and the
             // stored 3 hours 15 minutes become 0 and 0.
             if (job.PeriodSync == 1) return;
             job.PeriodAnalyze = job.PeriodAnalyze == 1 ? 0 : 1;
             if (job.PeriodAnalyze == 0) job.Hours = job.minutes = 0;
         }},
        PeriodCase("Hours", &F::se_Hours, &T::Hours, "7", 7),
        PeriodCase("Hours emptied", &F::se_Hours, &T::Hours, "", -1),
        PeriodCase("minutes", &F::se_Minutes, &T::minutes, "45", 45),
        PeriodCase("minutes emptied", &F::se_Minutes, &T::minutes, "", -1),
        // The next rule down the list, as the arrow key chooses it.
        {"WhenBothChanged", F::kScheduling,
         [](F& f) { return std::vector<QWidget*>{f.cb_WhenBothChanged}; },
         [](F& f) {
             // Down moves on by one entry, and the expected value grows by one. That fits because
             // the starting jobs keep the default rule, shown as the first of three entries; from
             // the last entry there would be no next one.
             f.cb_WhenBothChanged->setFocus();
             QTest::keyClick(f.cb_WhenBothChanged, Qt::Key_Down);
         },
         [](T& job, bool) { job.WhenBothChanged = job.WhenBothChanged + 1; }},
    };
}

// The controls of the editor a user can change a job value with: every check box, radio, edit,
// number box, list and pattern list that is neither hidden nor read-only (the folder paths
// are filled by the choosers, tested on their own).
std::vector<QWidget*> ChangeableBoxes(JobEditorDialog& form) {
    std::vector<QWidget*> boxes;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // isHidden() is true for a control that was hidden itself. Controls on a page that is not
        // in front are invisible too but do not count as hidden, so all pages are searched,
        // whichever one is open.
        if (widget->isHidden()) {
            continue;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // The folder paths are read-only and drop out here, as does the line edit that Qt
            // places inside a spin box; the spin box around it is found as a widget of its own.
            if (edit->isReadOnly() || qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) {
                continue;  // a spin box's own edit is the spin box
            }
        } else if (!qobject_cast<QAbstractButton*>(widget) &&
                   !qobject_cast<QAbstractSpinBox*>(widget) && !qobject_cast<QComboBox*>(widget) &&
                   !qobject_cast<QTableWidget*>(widget)) {
            // Whatever is none of the listed kinds, such as a label or a group box, holds no value
            // to change. A new kind of input control would have to be added to this condition to
            // be found.
            continue;
        }
        boxes.push_back(widget);
    }
    return boxes;
}

// Catches a box that the editor shows but never stores: each is changed through the widget
// as a user would, and OK or Apply must put exactly that change into the job.
TEST_F(JobEditor, EveryBoxChangedByTheUserIsStoredByOkAndApply) {
    // Two stored jobs: every value off or empty, and every value on or set.
    Job off = StoredJob("Off");
    // The include pattern of StoredJob stays, so this job has one empty and one filled pattern
    // list.
    off.ExcludeFilterr.clear();
    off.PeriodAnalyze = 1;  // the period boxes open
    Job on = StoredJob("On");
    on.SyncDirection = 2;
    for (int32_t Job::*flag :
         {&Job::SaveOldFile, &Job::EstimateDiskSpace, &Job::UseTempFile, &Job::IsDeleteFile,
          &Job::ExcludeEmtpyFolder, &Job::ExcludeSystemFile, &Job::ExcludeHiddenFile,
          &Job::StartSync, &Job::StartAnalyze, &Job::ConnectSync, &Job::ConnectAnalyze,
          &Job::LogoffSync, &Job::LogoffAnalyze, &Job::PeriodSync, &Job::PeriodAnalyze}) {
        on.*flag = 1;
    }
    // The sizes are chosen to come back exactly: they are shown as 3 MB, 1000 B, 2 KB and 5 MB.
    // Each case changes one control, and all the other bounds must survive Apply, so a size that
    // is rounded on display would fail in cases that have nothing to do with it.
    on.ExcludeFileSizeMin = 3 * 1048576;
    on.ExcludeFileSizeMax = 1000;
    on.IncludeFileSizeMin = 2048;
    on.IncludeFileSizeMax = 5 * 1048576;
    on.ExcludeFileTimeMin = PackDosDateTime({2000, 1, 2, 3, 4, 0});
    on.ExcludeFileTimeMax = PackDosDateTime({2010, 5, 6, 7, 8, 0});
    on.IncludeFileTimeMin = PackDosDateTime({1990, 9, 10, 11, 12, 0});
    on.IncludeFileTimeMax = PackDosDateTime({2100, 12, 31, 23, 58, 0});

    // Not put into the list, only used as the expected start of a new job. It has to agree with
    // the defaults that the editor fills in; when those change, this must change as well.
    Job fresh;  // what a new job holds with nothing changed
    fresh.LFolder.DeviceType = FolderSource::kLocal;
    fresh.RFolder.DeviceType = FolderSource::kNetwork;
    fresh.Hours = 2;
    fresh.minutes = 0;
    fresh.ListState = Job::kAdded;

    for (const BoxCase& box : EveryBox()) {
        for (const Job* start : {&fresh, &off, &on}) {
            const bool newJob = start == &fresh;
            // Names the case and the starting job in each failure, as the same lines run for every
            // pair of the two.
            SCOPED_TRACE(std::string(box.name) +
                         (newJob ? " on a new job" : " on " + start->SyncName));
            Job expected = *start;
            std::unique_ptr<JobEditorDialog> form;
            int index = 0;
            if (newJob) {
                form = Open(JobEditorDialog::kNewJob);
                // The name comes from the case, which keeps it free in the growing list. In the
                // case "name" the editor's text is "New name" first and then " more" is typed
                // behind it.
                expected.SyncName = std::string("New ") + box.name;
                QTest::keyClicks(form->edit_TaskName, QString::fromStdString(expected.SyncName));
            } else {
                index = AddStored(*start);
                form = Open(index);
            }
            ShowPage(*form, box.page);
            box.change(*form);
            // The dialog and the expected job are changed separately, one by the widgets and one
            // by the table. Comparing whole jobs afterwards also catches a change that spills over
            // into another field.
            box.expect(expected, newJob);
            Click(newJob ? form->OkButton : form->ApplyButton);
            ASSERT_TRUE(form->Result());
            ExpectSameJob(*list.SyncTaskAt(newJob ? list.Count() - 1 : index), expected);
        }
    }
}

// The table above is complete: a box added to the editor without a case fails here.
TEST_F(JobEditor, EveryChangeableBoxHasACaseAbove) {
    // Both sets of widgets must come from this one dialog, since they are compared by pointer.
    auto form = Open(JobEditorDialog::kNewJob);
    std::vector<QWidget*> covered;
    for (const BoxCase& box : EveryBox()) {
        for (QWidget* widget : box.boxes(*form)) {
            covered.push_back(widget);
        }
    }
    for (QWidget* widget : ChangeableBoxes(*form)) {
        if (std::find(covered.begin(), covered.end(), widget) != covered.end()) {
            continue;
        }
        // Picture buttons are no boxes; the page strip and OK/Cancel are tested on their own.
        if (qobject_cast<PictureButton*>(widget) != nullptr) {
            continue;
        }
        // Reports and goes on, so one run lists all the controls that lack a case. The class,
        // object name and button text help to find them in the dialog.
        ADD_FAILURE() << "no case for " << widget->metaObject()->className() << " \""
                      << widget->objectName().toStdString() << "\" "
                      << (qobject_cast<QAbstractButton*>(widget)
                              ? qobject_cast<QAbstractButton*>(widget)->text().toStdString()
                              : std::string());
    }
}

// The hidden boxes cannot be changed, and carry what the job holds through Apply.
TEST_F(JobEditor, HiddenBoxesCarryTheirValuesThrough) {
    // Both values are needed: with 0 alone, an editor that always cleared these fields would pass,
    // and with 1 alone, one that always set them.
    for (const int32_t value : {0, 1}) {
        Job job = StoredJob("Hidden " + std::to_string(value));
        job.UseTempFile = job.IsDeleteFile = job.ExcludeEmtpyFolder = value;
        const int index = AddStored(job);
        auto form = Open(index);
        for (QCheckBox* box :
             {form->cb_UseTempFile, form->cb_IsDeleteFile, form->cb_ExcludeEmtpyFolder}) {
            // isHidden() shows that the boxes themselves are hidden, not merely on a page that is
            // not open. Their ticks follow the job all the same, and Apply reads them back.
            EXPECT_TRUE(box->isHidden());
            EXPECT_EQ(box->isChecked(), value == 1);
        }
        Click(form->ApplyButton);
        ASSERT_TRUE(form->Result());
        ExpectSameJob(*list.SyncTaskAt(index), job);
    }
}

}  // namespace
}  // namespace twinfold
