#pragma once

#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "schedule/ScheduleTaskUnit.h"

// What the windows show of the scheduled starts: the rows of a schedule list and the
// messages of the scheduler's failures. The unit files themselves are the core's.

namespace twinfold::schedule {

struct ScheduleRow {
    QString name;
    QString kindText;   // "Daily", "Weekly" or "Monthly"
    QString startText;  // the start hour and minute, seconds 0, in the long time format
    QIcon icon;         // the program's icon
};

struct ScheduleRows {
    QList<ScheduleRow> rows;
    QStringList messages;  // one per failure, for the user; the listing goes on after each
};

// The rows of the work items that start `application`, in the scheduler's order.
[[nodiscard]] ScheduleRows ListScheduleRows(TaskScheduler& scheduler, const QString& application,
                                            const QLocale& locale = QLocale());

// The locale's long time format without its time zone, which a time of day does not have.
[[nodiscard]] QString LongTimeFormat(const QLocale& locale = QLocale());

// The scheduler could not be reached (its unit folder cannot be made or listed).
[[nodiscard]] QString SchedulerFailureMessage(int error);
// A work item could not be read back.
[[nodiscard]] QString ActivateFailureMessage(int error);

}  // namespace twinfold::schedule
