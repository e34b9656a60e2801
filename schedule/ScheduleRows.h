#pragma once

#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "schedule/ScheduledStarts.h"

// What the windows show of the scheduled starts: the rows of a schedule list and the
// messages of the scheduler's failures. The unit files themselves are the core's.

namespace twinfold::schedule {

struct ScheduleRow {
    QString name;
    QString kindText;      // "Daily", "Weekly" or "Monthly"
    QString startText;     // the start hour and minute, seconds 0, in the long time format
    QIcon icon;            // the program's icon
    bool refused = false;  // systemd does not load the work item's units: it never runs
    QString refusal;       // why, in systemd's words
};

struct ScheduleRows {
    QList<ScheduleRow> rows;
    QStringList messages;  // one per failure, for the user; the listing goes on after each
};

// The rows of the work items that start `application`, in the scheduler's order.
[[nodiscard]] ScheduleRows ListScheduleRows(TaskScheduler& scheduler, const QString& application,
                                            const QLocale& locale = QLocale());
// The same of a listing made already, for instance on another thread: only this part needs
// the thread of the windows (it looks the icon up).
[[nodiscard]] ScheduleRows RowsOfListing(const WorkItemList& list, const QString& application,
                                         const QLocale& locale = QLocale());

// The name the work items of `application` are listed under.
[[nodiscard]] std::string ListingKey(const QString& application);

// The locale's long time format without its time zone, which a time of day does not have.
[[nodiscard]] QString LongTimeFormat(const QLocale& locale = QLocale());

// The scheduler could not be reached (its unit folder cannot be made or listed).
[[nodiscard]] QString SchedulerFailureMessage(int error);
// A work item could not be read back.
[[nodiscard]] QString ActivateFailureMessage(int error);
// A new schedule was not made because systemd does not load its units.
[[nodiscard]] QString RefusedScheduleMessage(const std::string& reason);
// The tip of a listed schedule that systemd does not load.
[[nodiscard]] QString RefusedRowTip(const QString& reason);

}  // namespace twinfold::schedule
