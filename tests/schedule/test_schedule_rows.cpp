// The rows a schedule list shows, and the messages of the scheduler's failures.

#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QLocale>
#include <QTime>

#include "schedule/ScheduleRows.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/QtTestApp.h"

namespace {

using namespace twinfold::schedule;
using twinfold::test::ScheduleSandbox;
using twinfold::test::WriteFile;

using twinfold::test::NobodyVerifies;
using twinfold::test::NoManager;

// Members are built in the order they are declared and the scheduler's initializer calls
// sandbox.UnitFolder(), so sandbox has to stay above it.
class Rows : public ::testing::Test {
  protected:
    // Rows hold icons, and Qt needs an application object before it can make pixmaps, so one is
    // asked for before each test body.
    void SetUp() override { (void)twinfold::test::TestApp(); }

    ScheduleSandbox sandbox;
    // "/bin/SH" is not there: whether systemd loads the items is another test's.
    TaskScheduler scheduler{sandbox.UnitFolder(), NoManager, NobodyVerifies};
};

TEST_F(Rows, ShowTheKindTheStartTimeAndTheIconOfThisProgramsItemsOnly) {
    // Index 3 is Thursday, as the array starts at Monday. CreateWorkItem has no argument for the
    // days, so they are set before the weekly item is made.
    scheduler.WeeklyDays[3] = 1;
    ASSERT_EQ(scheduler.CreateWorkItem("12-16-2026_131700", 0, 3, 9, 30, "/bin/sh", {"-Scan"}), 0);
    ASSERT_EQ(scheduler.CreateWorkItem("12-16-2026_131701", 1, 2, 14, 5, "/bin/sh", {"-Scan"}), 0);
    ASSERT_EQ(scheduler.CreateWorkItem("12-16-2026_131702", 2, 31, 23, 59, "/bin/sh", {}), 0);
    // The path differs from "/bin/sh" in case alone. Paths are compared byte for byte, so four
    // items give three rows.
    ASSERT_EQ(scheduler.CreateWorkItem("other", 0, 1, 8, 0, "/bin/SH", {}), 0);

    const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    const ScheduleRows listed = ListScheduleRows(scheduler, QStringLiteral("/bin/sh"), locale);
    EXPECT_TRUE(listed.messages.isEmpty()) << listed.messages.join('\n').toStdString();
    ASSERT_EQ(listed.rows.size(), 3);
    const char* const kinds[3] = {"Daily", "Weekly", "Monthly"};
    const QTime times[3] = {QTime(9, 30), QTime(14, 5), QTime(23, 59)};
    for (int i = 0; i < 3; ++i) {
        const ScheduleRow& row = listed.rows[i];
        // The names end in 0, 1 and 2 and the rows come in that order, which lets one index serve
        // names, kinds and times.
        EXPECT_EQ(row.name.toStdString(), "12-16-2026_13170" + std::to_string(i));
        EXPECT_EQ(row.kindText.toStdString(), kinds[i]);
        EXPECT_EQ(row.startText, locale.toString(times[i], LongTimeFormat(locale)));
        EXPECT_FALSE(row.icon.isNull());
    }
    // The loop takes its expected text from LongTimeFormat as well, so this literal pins the
    // format itself: two digits for the hour, and seconds shown.
    EXPECT_EQ(listed.rows[0].startText, QStringLiteral("09:30:00"));
}

TEST_F(Rows, ReportEachUnreadableItemAndGoOn) {
    ASSERT_EQ(scheduler.CreateWorkItem("good", 0, 1, 8, 0, "/bin/sh", {}), 0);
    // The section and the name are there but no trigger, so parsing ends in EBADMSG while the good
    // item still gets its row.
    WriteFile(sandbox.UnitFolder() + "/twinfold-bad.timer", "[X-Twinfold]\nName=bad\n");
    const ScheduleRows listed = ListScheduleRows(scheduler, QStringLiteral("/bin/sh"));
    ASSERT_EQ(listed.rows.size(), 1);
    EXPECT_EQ(listed.rows[0].name, QStringLiteral("good"));
    // What failed and why, in the system's words and with the folder to look in.
    ASSERT_EQ(listed.messages.size(), 1);
    EXPECT_EQ(listed.messages.front(), ActivateFailureMessage(EBADMSG));
    EXPECT_TRUE(listed.messages.front().contains(QString::fromLocal8Bit(strerror(EBADMSG))));
    EXPECT_TRUE(listed.messages.front().contains(QStringLiteral("systemd/user")));
    EXPECT_FALSE(listed.messages.front().contains(QStringLiteral("ActiveX")));
}

TEST_F(Rows, ReportAUnitFolderThatCannotBeMade) {
    // The unit folder is config/systemd/user. With a plain file in the middle of that path, making
    // the folder fails with ENOTDIR for the list as a whole.
    WriteFile(sandbox.dir() / "config/systemd", "a file, not a folder");
    const ScheduleRows listed = ListScheduleRows(scheduler, QStringLiteral("/bin/sh"));
    EXPECT_TRUE(listed.rows.isEmpty());
    ASSERT_EQ(listed.messages.size(), 1);
    EXPECT_EQ(listed.messages.front(), SchedulerFailureMessage(ENOTDIR));
    EXPECT_TRUE(listed.messages.front().contains(QString::fromLocal8Bit(strerror(ENOTDIR))));
    EXPECT_FALSE(listed.messages.front().contains(QStringLiteral("CoCreateInstance")));
}

}  // namespace
