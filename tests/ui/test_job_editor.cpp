#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jobs/UTSyncTask.h"
#include "platform/DosDateTime.h"
#include "settings/PublicFunctionUnit.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/ImageEx.h"
#include "ui/UChooseNetWorkForm.h"
#include "ui/UChooseRoForm.h"
#include "ui/UCreatTaskForm.h"

namespace twinfold {
namespace {

using test::Click;
using test::Tick;
using test::WhenShown;

// Every field of two jobs, compared as a whole.
void ExpectSameJob(const TSyncTask& a, const TSyncTask& b) {
    const auto sameSide = [](const TFolderSource& x, const TFolderSource& y) {
        return x.DeviceType == y.DeviceType && x.FolerAllName == y.FolerAllName &&
               x.validate == y.validate && x.UserName == y.UserName && x.PWD == y.PWD &&
               x.ActiveMode == y.ActiveMode && x.FactTime == y.FactTime &&
               x.PrivateKey == y.PrivateKey;
    };
    EXPECT_EQ(a.SyncName, b.SyncName);
    EXPECT_EQ(a.SyncID, b.SyncID);
    EXPECT_TRUE(sameSide(a.LFolder, b.LFolder));
    EXPECT_TRUE(sameSide(a.RFolder, b.RFolder));
    const auto numbers = [](const TSyncTask& j) {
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
                                    j.ListState};
    };
    EXPECT_EQ(numbers(a), numbers(b));
    EXPECT_EQ(a.IncludeFilterr, b.IncludeFilterr);
    EXPECT_EQ(a.ExcludeFilterr, b.ExcludeFilterr);
    EXPECT_EQ(a.TaskScheduler, b.TaskScheduler);
}

// A job as read from a task-list file, with a value in every field.
TSyncTask StoredJob(const std::string& name) {
    TSyncTask job;
    job.SyncName = name;
    job.SyncID = "id-" + name;
    job.LFolder.DeviceType = TFolderSource::kLocal;
    job.LFolder.FolerAllName = "/data/left";
    job.RFolder.DeviceType = TFolderSource::kNetwork;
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
    void SetUp() override { test::TestApp(); }

    int AddStored(const TSyncTask& job) {
        list.AppendLoaded(std::make_unique<TSyncTask>(job));
        return list.Count() - 1;
    }

    // Opens the editor, shown the way the main window shows it.
    std::unique_ptr<TCreatTaskForm> Open(int index) {
        auto form = std::make_unique<TCreatTaskForm>(list, index);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    void ShowPage(TCreatTaskForm& form, int page) {
        Click(form.PageButtons[size_t(page)]);
        ASSERT_EQ(form.Pages->currentIndex(), page);
    }

    // Clicks a button that shows a message box, and returns the box's text after pressing OK.
    static QString MessageOf(QWidget* button) {
        QString text;
        const auto watch1 = WhenShown<QMessageBox>([&text](QMessageBox* box) {
            text = box->text();
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            box->accept();
        });
        Click(button);
        return text;
    }

    TSyncTaskList list;
};

TEST_F(JobEditor, ANewJobAcceptedWithANameOnlyHasTheDefaults) {
    auto form = Open(TCreatTaskForm::kNewJob);
    EXPECT_EQ(form->size(), QSize(570, 550));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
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
    TSyncTask expected;
    expected.SyncName = "Photos";
    expected.LFolder.DeviceType = TFolderSource::kLocal;
    expected.RFolder.DeviceType = TFolderSource::kNetwork;
    expected.Hours = 2;
    expected.minutes = 0;
    expected.ListState = TSyncTask::kAdded;
    ExpectSameJob(*list.SyncTaskAt(0), expected);
}

TEST_F(JobEditor, AnEmptyNameIsRefusedSilentlyAndBlanksCountAsEmpty) {
    auto form = Open(TCreatTaskForm::kNewJob);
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
    AddStored(StoredJob(" Photos "));
    list.MarkSyncTaskDeleted(0);  // a deleted job keeps its name for the run
    {
        auto form = Open(TCreatTaskForm::kNewJob);
        QTest::keyClicks(form->edit_TaskName, "Photos  ");
        ShowPage(*form, TCreatTaskForm::kScheduling);
        EXPECT_EQ(MessageOf(form->OkButton), "The Job name exists, please rename the new job !!");
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Pages->currentIndex(), TCreatTaskForm::kGeneral);
        EXPECT_EQ(form->focusWidget(), form->edit_TaskName);
        EXPECT_EQ(list.Count(), 1);
    }
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "photos");
    Click(form->OkButton);
    EXPECT_TRUE(form->Result());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SyncTaskAt(1)->SyncName, "photos");
}

TEST_F(JobEditor, AnExistingJobIsShownAndAppliedBackUnchanged) {
    TSyncTask job = StoredJob("Music");
    job.SaveOldFile = 1;
    job.UseTempFile = 1;  // hidden boxes carry their values through
    job.IsDeleteFile = 1;
    job.ExcludeEmtpyFolder = 1;
    job.ExcludeHiddenFile = 1;
    job.StartAnalyze = 1;
    job.LogoffSync = 1;
    job.ExcludeFileTimeMin = PackDosDateTime({2024, 12, 31, 23, 59, 0});
    job.IncludeFileTimeMax = PackDosDateTime({1980, 1, 1, 0, 0, 0});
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
        TSyncTask job = StoredJob("Sizes");
        job.ExcludeFileSizeMin = c.stored;
        job.IncludeFileSizeMax = c.stored;
        const int index = AddStored(job);
        auto form = Open(index);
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
        EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileSizeMax, -1);
    }
}

TEST_F(JobEditor, SizeNumbersTakeDigitsOnlyAndTheLargestIsStoredIn64Bits) {
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Big");
    ShowPage(*form, TCreatTaskForm::kFilter);
    const auto& bound = form->Included.sizeMax;
    EXPECT_FALSE(bound.number->isEnabled());
    Tick(bound.box);
    ASSERT_TRUE(bound.number->isEnabled());
    EXPECT_TRUE(bound.unit->isEnabled());
    QTest::keyClicks(bound.number, "9a-9 .9+e9");
    EXPECT_EQ(bound.number->text(), "9999");
    QTest::keyClick(bound.number, Qt::Key_Backspace);
    EXPECT_EQ(bound.number->text(), "999");
    QTest::keyClicks(bound.number, "9");
    bound.unit->setCurrentIndex(2);
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(0)->IncludeFileSizeMax, 10484711424);
}

TEST_F(JobEditor, ATickedSizeWithoutANumberKeepsItsBound) {
    TSyncTask job = StoredJob("Keep");
    job.IncludeFileSizeMax = 5000;
    const int index = AddStored(job);
    {
        auto form = Open(index);
        ShowPage(*form, TCreatTaskForm::kFilter);
        const auto& bound = form->Included.sizeMax;
        bound.number->selectAll();
        QTest::keyClick(bound.number, Qt::Key_Backspace);
        ASSERT_TRUE(bound.number->text().isEmpty());
        Click(form->ApplyButton);
        EXPECT_EQ(list.SyncTaskAt(index)->IncludeFileSizeMax, 5000);
    }
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "New");
    ShowPage(*form, TCreatTaskForm::kFilter);
    Tick(form->Excluded.sizeMin.box);
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(list.Count() - 1)->ExcludeFileSizeMin, -1);
}

TEST_F(JobEditor, ASizeThatIsNoNumberIsRefusedByName) {
    TSyncTask job = StoredJob("Pasted");
    const int index = AddStored(job);
    auto form = Open(index);
    ShowPage(*form, TCreatTaskForm::kFilter);
    Tick(form->Excluded.sizeMax.box);
    // What a paste through the edit's menu leaves; typing cannot get there.
    form->Excluded.sizeMax.number->setText("12a");
    const QString message = MessageOf(form->ApplyButton);
    EXPECT_TRUE(message.contains("Size is not more than")) << message.toStdString();
    EXPECT_TRUE(message.contains("Excluded")) << message.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Result());
    ExpectSameJob(*list.SyncTaskAt(index), job);
}

TEST_F(JobEditor, ATimeThatIsNoDateIsRefusedAndNothingIsStored) {
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Times");
    ShowPage(*form, TCreatTaskForm::kFilter);
    Tick(form->Included.timeMin.box);
    QLineEdit* time = form->Included.timeMin.time;
    ASSERT_TRUE(time->isEnabled());
    time->setFocus();
    QTest::keyClick(time, Qt::Key_Home);
    QTest::keyClicks(time, "02302024 1000");
    EXPECT_EQ(time->text(), "02-30-2024 10:00");
    const QString message = MessageOf(form->OkButton);
    EXPECT_TRUE(message.contains("modified after")) << message.toStdString();
    EXPECT_TRUE(message.contains("Included")) << message.toStdString();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(form->Result());

    QTest::keyClick(time, Qt::Key_Home);
    QTest::keyClicks(time, "02292024 1000");
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(0)->IncludeFileTimeMin, PackDosDateTime({2024, 2, 29, 10, 0, 0}));
    EXPECT_EQ(list.SyncTaskAt(0)->IncludeFileTimeMax, -1);
}

// The editor, the settings helper and the command line read the form with one reader.
TEST_F(JobEditor, TheEditorReadsTimesAsTheSettingsHelperAndTheCoreDo) {
    for (const char* text : {"12-31-2024 23:59", "12/31/2024 23:59", "01-01-1980 00:00",
                             "12-31-2107 23:59", "02-29-2023 10:00", "12-31-1979 23:59",
                             "01-01-2108 00:00", "12-31-2024 24:00", "12-31-2024 23:60"}) {
        SCOPED_TRACE(text);
        int32_t core = -1;
        const bool valid = ParseDosDateTimeText(text, core);
        const QDateTime helper = ParseDateTimeText(QString::fromLatin1(text));
        EXPECT_EQ(helper.isValid(), valid);

        TSyncTask job = StoredJob(std::string("T") + text);
        const int index = AddStored(job);
        auto form = Open(index);
        ShowPage(*form, TCreatTaskForm::kFilter);
        Tick(form->Excluded.timeMax.box);
        form->Excluded.timeMax.time->setText(QString::fromLatin1(text));
        if (valid) {
            const DosDateTimeParts p = UnpackDosDateTime(core);
            EXPECT_EQ(helper,
                      QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute), Qt::UTC));
            Click(form->ApplyButton);
            EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileTimeMax, core);
        } else {
            EXPECT_FALSE(MessageOf(form->ApplyButton).isEmpty());
            EXPECT_EQ(list.SyncTaskAt(index)->ExcludeFileTimeMax, -1);
        }
    }
}

TEST_F(JobEditor, BackupStoresTwoWhateverItWasLoadedWith) {
    TSyncTask job = StoredJob("Backup");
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

TEST_F(JobEditor, PeriodicBoxesAreCoupled) {
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Period");
    ShowPage(*form, TCreatTaskForm::kScheduling);
    EXPECT_TRUE(form->se_Hours->isEnabled());  // a new job starts with them enabled
    EXPECT_EQ(form->se_Hours->text(), "2");
    EXPECT_EQ(form->se_Minutes->text(), "0");

    Tick(form->cb_PeriodSync);
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());
    EXPECT_FALSE(form->cb_PeriodAnalyze->isEnabled());
    EXPECT_TRUE(form->se_Hours->isEnabled());
    EXPECT_TRUE(form->se_Minutes->isEnabled());
    Tick(form->cb_PeriodAnalyze);  // locked: nothing happens
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());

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
    form->se_Hours->selectAll();
    QTest::keyClicks(form->se_Hours, "7");
    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    const TSyncTask& stored = *list.SyncTaskAt(0);
    EXPECT_EQ(stored.PeriodAnalyze, 1);
    EXPECT_EQ(stored.PeriodSync, 0);
    EXPECT_EQ(stored.Hours, 7);
    EXPECT_EQ(stored.minutes, -1);
}

TEST_F(JobEditor, AnExistingPeriodicJobLoadsWithItsCouplings) {
    TSyncTask job = StoredJob("Loaded");
    job.PeriodSync = 1;
    job.PeriodAnalyze = 1;
    job.Hours = -1;
    job.minutes = 45;
    const int index = AddStored(job);
    auto form = Open(index);
    EXPECT_TRUE(form->cb_PeriodAnalyze->isChecked());
    EXPECT_FALSE(form->cb_PeriodAnalyze->isEnabled());
    EXPECT_TRUE(form->se_Hours->isEnabled());
    EXPECT_EQ(form->se_Hours->text(), "2");  // -1 keeps the box's own text
    EXPECT_EQ(form->se_Minutes->text(), "45");
}

TEST_F(JobEditor, PatternRowsAreAddedRemovedAndBlankOnesDropped) {
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Patterns");
    ShowPage(*form, TCreatTaskForm::kFilter);
    QTableWidget* list_ = form->Excluded.patterns;
    ASSERT_EQ(list_->rowCount(), 1);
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
    Click(form->Included.addRow);
    EXPECT_EQ(form->Included.patterns->rowCount(), 2);

    Click(form->OkButton);
    ASSERT_TRUE(form->Result());
    EXPECT_EQ(list.SyncTaskAt(0)->ExcludeFilterr,
              (std::vector<std::string>{"*.tmp", " keep.txt "}));
    EXPECT_TRUE(list.SyncTaskAt(0)->IncludeFilterr.empty());
}

TEST_F(JobEditor, CancelAndTheCloseImageLeaveTheListAsItWas) {
    const TSyncTask job = StoredJob("Untouched");
    const int index = AddStored(job);
    for (const bool useClose : {false, true}) {
        auto form = Open(index);
        ShowPage(*form, TCreatTaskForm::kGeneral);
        Tick(form->cb_SaveOldFile);
        Tick(form->rb_Backup);
        Click(useClose ? static_cast<QWidget*>(form->CSMCLoseBtn) : form->CancelButton);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->Result());
        ExpectSameJob(*list.SyncTaskAt(index), job);
    }
    auto form = Open(TCreatTaskForm::kNewJob);
    QTest::keyClicks(form->edit_TaskName, "Never");
    Click(form->CancelButton);
    EXPECT_EQ(list.Count(), 1);
}

// The choosers write into the editor's copy; only Apply brings their choice to the job.
TEST_F(JobEditor, CancelAfterTheChoosersLeavesTheJobUntouched) {
    test::TempDir dir;
    test::MakeDirs(dir / "chosen");
    const TSyncTask job = StoredJob("Choosers");
    const int index = AddStored(job);

    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "apply" : "cancel");
        auto form = Open(index);
        const auto watch3 = WhenShown<TChooseRoForm>([&](TChooseRoForm* chooser) {
            chooser->Edit_Address->setText(QString::fromStdString(dir / "chosen"));
            Click(chooser->OkButton);
        });
        Click(form->bt_BrowseLeft);
        EXPECT_EQ(form->edit_LeftFolder->text().toStdString(), dir / "chosen");

        const auto watch4 = WhenShown<TChooseNetWorkForm>([](TChooseNetWorkForm* chooser) {
            EXPECT_EQ(chooser->edit_networkaddr->text(), "\\\\server\\share\\right");
            EXPECT_EQ(chooser->Edit_ntUser->text(), "alice");
            EXPECT_EQ(chooser->Edit_NtPwd->text(), "secret");
            chooser->edit_networkaddr->setText("\\\\other\\docs");
            chooser->Edit_ntUser->setText("bob");
            Click(chooser->OkButton);
        });
        Click(form->bt_BrowseRight);
        EXPECT_EQ(form->edit_RightFolder->text(), "\\\\other\\docs");

        Click(apply ? form->ApplyButton : form->CancelButton);
        if (!apply) {
            ExpectSameJob(*list.SyncTaskAt(index), job);
            continue;
        }
        TSyncTask expected = job;
        expected.LFolder.FolerAllName = dir / "chosen";
        expected.RFolder.FolerAllName = "\\\\other\\docs";
        expected.RFolder.UserName = "bob";
        ExpectSameJob(*list.SyncTaskAt(index), expected);
    }
}

TEST_F(JobEditor, BrowseOpensTheChooserOfTheSidesKind) {
    TSyncTask job = StoredJob("Kinds");
    job.LFolder.DeviceType = TFolderSource::kNetwork;  // the left side is local only
    job.RFolder.DeviceType = TFolderSource::kLocal;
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

    const auto watch6 =
        WhenShown<TChooseRoForm>([](TChooseRoForm* chooser) { Click(chooser->CancelButton); });
    Click(form->bt_BrowseRight);
    EXPECT_EQ(form->edit_RightFolder->text(), "/nowhere");
}

TEST_F(JobEditor, PageButtonsSwapPicturesAndLabelColours) {
    auto form = Open(TCreatTaskForm::kNewJob);
    EXPECT_EQ(form->Pages->currentIndex(), TCreatTaskForm::kGeneral);
    ShowPage(*form, TCreatTaskForm::kScheduling);
    EXPECT_EQ(form->PageLabels[2]->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(form->PageLabels[0]->palette().color(QPalette::WindowText),
              form->palette().color(QPalette::WindowText));
    EXPECT_NE(form->PageButtons[2]->Picture().toImage(), form->PageButtons[0]->Picture().toImage());
    EXPECT_EQ(form->PageButtons[0]->Picture().toImage(), form->PageButtons[1]->Picture().toImage());
}

}  // namespace
}  // namespace twinfold
