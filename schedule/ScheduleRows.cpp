/*
 * Turns the scheduler's listing into rows to show, and its errors into messages for the user.
 * Asking the scheduler and building the rows are separate steps, so rows can also be made from a
 * listing already at hand. When the listing as a whole fails, there is one message and no rows;
 * when a single item fails, it gives a message and the others still become rows. A schedule that
 * systemd refuses stays a row, marked as such and carrying the reason.
 */
#include "schedule/ScheduleRows.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>

#include <cstring>

namespace twinfold::schedule {

// Takes the time zone out of the locale's long format: "HH:mm:ss t" becomes "HH:mm:ss", where the
// final trim removes the space left over.
QString LongTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        // Text between single quotes is literal, so a "t" in it is kept. A doubled quote flips the
        // state twice and so leaves it as it was.
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        kept += c;
    }
    return kept.trimmed();
}

namespace {

// Where the timers of the scheduled starts live, as the user finds it in a file manager.
QString TimerFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/systemd/user");
    const QString home = QDir::homePath();
    // The slash in the comparison keeps "/home/user2" from passing as a folder inside
    // "/home/user". A configuration folder outside the home folder is shown in full.
    if (folder.startsWith(home + u'/')) folder.replace(0, home.size(), QStringLiteral("~"));
    return folder;
}

// The system's words for an error number, and the number for a search.
QString ErrorWords(int error) {
    // strerror answers in the encoding of the locale and may reuse its buffer, so the text is
    // converted and copied at once.
    return QStringLiteral("%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::strerror(error)))
        .arg(error);
}

}  // namespace

QString SchedulerFailureMessage(int error) {
    // Both texts go into one arg call, which fills the places in a single pass, so a "%2" in the
    // folder's name is left as it is.
    return QStringLiteral(
               "The scheduled starts could not be read or saved in the folder of systemd user "
               "timers, %1: %2. Check that the folder can be written, then try again.")
        .arg(TimerFolder(), ErrorWords(error));
}

QString ActivateFailureMessage(int error) {
    return QStringLiteral(
               "A scheduled start in %1 could not be read: %2. Its timer is damaged; remove "
               "it and add it again.")
        .arg(TimerFolder(), ErrorWords(error));
}

std::string ListingKey(const QString& application) {
    return QFile::encodeName(application).toStdString();
}

QString RefusedScheduleMessage(const std::string& reason) {
    return QStringLiteral("The schedule was not made: systemd does not load it.\n\n%1")
        .arg(QString::fromLocal8Bit(reason));
}

QString RefusedRowTip(const QString& reason) {
    return QStringLiteral(
               "systemd does not load this schedule, so it never starts the "
               "program. Remove it and add it again.\n\n%1")
        .arg(reason);
}

ScheduleRows ListScheduleRows(TaskScheduler& scheduler, const QString& application,
                              const QLocale& locale) {
    return RowsOfListing(scheduler.ListWorkItems(ListingKey(application)), application, locale);
}

ScheduleRows RowsOfListing(const WorkItemList& list, const QString& application,
                           const QLocale& locale) {
    ScheduleRows result;
    if (list.error != 0) {
        result.messages.append(SchedulerFailureMessage(list.error));
        return result;
    }
    // Looked up once before the loop, as the rows share the icon of the one application.
    const QIcon icon = QFileIconProvider().icon(QFileInfo(application));
    for (const ListedItem& listed : list.items) {
        if (listed.error != 0) {
            result.messages.append(ActivateFailureMessage(listed.error));
            continue;
        }
        const Trigger& trigger = listed.item.trigger;
        ScheduleRow row;
        row.name = QString::fromStdString(listed.item.name);
        row.kindText = QString::fromLatin1(KindText(trigger.type));
        // The seconds are set to 0, so a format with seconds shows 9:05 as "09:05:00".
        row.startText = locale.toString(QTime(trigger.startHour, trigger.startMinute, 0),
                                        LongTimeFormat(locale));
        row.icon = icon;
        // Only kRefused marks the row; other load states leave it unmarked, though the reason is
        // copied in either case.
        row.refused = listed.load.state == UnitLoad::kRefused;
        row.refusal = QString::fromLocal8Bit(listed.load.reason);
        result.rows.append(row);
    }
    return result;
}

}  // namespace twinfold::schedule
