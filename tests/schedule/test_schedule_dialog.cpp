// The schedule editor, driven offscreen through its controls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "tests/support/QtTestApp.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/ScheduleDialog.h"

namespace {

using twinfold::ScheduleDialog;

// Works the schedule editor through simulated keys and clicks and checks what it shows and what it
// hands back. The fixture fixes the clock at 2024-03-15 14:05:30 and sets both formats before the
// form is shown, so the sentences can be compared word for word on whatever day the tests run.
// ChooseKind, Type and Click act as the user; the tests then read the sentence, the boxes' values
// and, once the form is closed, its getters.
class ScheduleDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form.SetClock([] { return QDateTime(QDate(2024, 3, 15), QTime(14, 5, 30)); });
        form.SetFormats(QStringLiteral("hh:mm:ss"), QStringLiteral("MM/dd/yyyy"));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void TearDown() override { form.hide(); }

    QString Summary() const { return form.abScheduleTaskName->text(); }
    // Steps with the arrow keys, so on the way from daily to monthly the form passes through
    // weekly as well. kind must be an index the box has, or the loop would not end.
    void ChooseKind(int kind) {
        form.comScheduleTask->setFocus();
        while (form.comScheduleTask->currentIndex() < kind) {
            QTest::keyClick(form.comScheduleTask, Qt::Key_Down);
        }
        while (form.comScheduleTask->currentIndex() > kind) {
            QTest::keyClick(form.comScheduleTask, Qt::Key_Up);
        }
    }
    static void Type(QSpinBox* box, const char* text) {
        box->setFocus();
        // Ctrl+A selects the old number, so that the typed digits replace it and do not join it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::fromLatin1(text));
    }
    static void Click(QWidget* widget) {
        // Near the left edge the click lands on the check box's square; the middle of a wide box
        // can lie beyond its label, where a click does nothing.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
    }

    // Members are built in the order declared: placed below form, this would come too late, and Qt
    // aborts when a widget is made without an application.
    QApplication& app = twinfold::test::TestApp();  // before any widget
    ScheduleDialog form;
};

TEST_F(ScheduleDialogTest, ShowsDailyNowAndItsSentence) {
    EXPECT_EQ(form.width(), 488);
    EXPECT_EQ(form.height(), 333);
    EXPECT_EQ(form.comScheduleTask->currentText(), QStringLiteral("Daily"));
    EXPECT_EQ(form.dtpStartTime->time(), QTime(14, 5, 30));
    EXPECT_TRUE(form.GroupDaily->isVisible());
    EXPECT_FALSE(form.GroupWeekly->isVisible());
    EXPECT_FALSE(form.GroupMonthly->isVisible());
    EXPECT_EQ(Summary(), QStringLiteral("At 14:05:30 every day, starting 03/15/2024"));
    Type(form.seEveryOfDaily, "12");
    EXPECT_EQ(Summary(), QStringLiteral("At 14:05:30 every 12 days, starting 03/15/2024"));
    form.grab().save(QStringLiteral("/tmp/schedule-manager-daily.png"));
}

TEST_F(ScheduleDialogTest, BuildsTheWeeklyDayList) {
    ChooseKind(1);
    EXPECT_TRUE(form.GroupWeekly->isVisible());
    EXPECT_FALSE(form.GroupDaily->isVisible());
    EXPECT_EQ(Summary(),
              QStringLiteral("At 14:05:30 every Mon of every week, starting 03/15/2024"));
    // Monday is ticked from the start, so these two clicks are enough for Mon,Wed,Fri.
    Click(form.DayBoxes[2]);
    Click(form.DayBoxes[4]);
    Type(form.seEveryOfWeekly, "2");
    EXPECT_EQ(
        Summary(),
        QStringLiteral("At 14:05:30 every Mon,Wed,Fri of every 2 weeks, starting 03/15/2024"));
    form.grab().save(QStringLiteral("/tmp/schedule-manager-weekly.png"));
    for (int i : {0, 2, 4}) Click(form.DayBoxes[i]);
    Click(form.DayBoxes[6]);
    Type(form.seEveryOfWeekly, "1");
    EXPECT_EQ(Summary(),
              QStringLiteral("At 14:05:30 every Sun of every week, starting 03/15/2024"));
    Click(form.DayBoxes[6]);
    // With no day ticked the list is empty, and the blanks on both sides of it remain.
    EXPECT_EQ(Summary(), QStringLiteral("At 14:05:30 every  of every week, starting 03/15/2024"));
}

TEST_F(ScheduleDialogTest, PutsTypedNumbersBackIntoTheirRanges) {
    // The box must accept the third digit and pull 400 back to 365; refusing the key would leave
    // 40.
    Type(form.seEveryOfDaily, "400");
    EXPECT_EQ(form.seEveryOfDaily->value(), 365);
    ChooseKind(2);
    Type(form.seEveryOfMonthly, "0");
    EXPECT_EQ(form.seEveryOfMonthly->value(), 1);
    Type(form.seEveryOfMonthly, "31");
    EXPECT_EQ(Summary(),
              QStringLiteral("At 14:05:30 on day 31 of every month, starting 03/15/2024"));
    ChooseKind(1);
    Type(form.seEveryOfWeekly, "99");
    EXPECT_EQ(form.seEveryOfWeekly->value(), 56);
}

TEST_F(ScheduleDialogTest, ChangingTheKindResetsItsBoxAndTheDays) {
    ChooseKind(1);
    Click(form.DayBoxes[3]);
    Type(form.seEveryOfWeekly, "4");
    form.dtpStartTime->setTime(QTime(8, 0));
    // Typed while weekly is the chosen kind, so the 1 expected at the end shows that the 9 does
    // not last until monthly is chosen.
    Type(form.seEveryOfMonthly, "9");
    ChooseKind(0);
    EXPECT_EQ(form.dtpStartTime->time(), QTime(14, 5, 30));
    ChooseKind(1);
    EXPECT_EQ(form.seEveryOfWeekly->value(), 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(form.DayBoxes[i]->isChecked(), i == 0) << i;
    ChooseKind(2);
    EXPECT_EQ(form.seEveryOfMonthly->value(), 1);
}

TEST_F(ScheduleDialogTest, OkConfirmsTheChoiceAndCancelOrCloseDoNot) {
    ChooseKind(1);
    Click(form.DayBoxes[2]);
    Type(form.seEveryOfWeekly, "3");
    QTest::mouseClick(form.OkButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Confirmed());
    EXPECT_EQ(form.Kind(), 1);
    EXPECT_EQ(form.Number(), 3);
    EXPECT_EQ(form.StartTime(), QTime(14, 5, 30));
    int days[7];
    form.Days(days);
    // Monday comes first: its default tick and the click on box 2 give the ones at 0 and 2.
    EXPECT_EQ(std::vector<int>(days, days + 7), (std::vector<int>{1, 0, 1, 0, 0, 0, 0}));

    ScheduleDialog cancelled;
    cancelled.show();
    QTest::mouseClick(cancelled.CancelButton, Qt::LeftButton);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_FALSE(cancelled.Confirmed());

    ScheduleDialog closed;
    closed.show();
    QTest::mouseClick(closed.SMCLoseBtn, Qt::LeftButton);
    EXPECT_FALSE(closed.isVisible());
    EXPECT_FALSE(closed.Confirmed());
}

}  // namespace
