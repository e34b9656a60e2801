/*
 * Collects how a schedule recurs (daily, weekly or monthly, with a start time, a number and
 * weekdays) and spells the choice out as a sentence. The combo box index, 0 to 2, selects the
 * group box, the spin box and its limits, so all of these must keep the same order. The
 * constructor builds and connects the controls, and the first show resets them through FormShow.
 * From then on KindChange handles a new kind, while edits of the time, the days or the number end
 * in BuildSummary, the number by way of SpinChange.
 */
#include "ui/dialogs/ScheduleDialog.h"
#include "ui/controls/DialogKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

#include "schedule/ScheduleRows.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

namespace {

constexpr int kKinds = 3;
// Limits by combo box index: 1 to 365 days, 1 to 56 weeks, day 1 to 31 of the month. SpinChange
// enforces them, because the range of the boxes themselves is far wider.
constexpr int kLow[kKinds] = {1, 1, 1};
constexpr int kHigh[kKinds] = {365, 56, 31};
// Monday comes first; the position is also the index into DayBoxes and into the flags filled by
// Days.
constexpr const char* kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QLabel* MakeText(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A spin box that takes any number typed, so that a value out of its range can be put back
// to the nearest end of it instead of being refused key by key.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int left, int top) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(-99999, 99999);
    box->setValue(1);
    box->setGeometry(left, top, 60, 22);
    return box;
}

}  // namespace

ScheduleDialog::ScheduleDialog(QWidget* parent)
    : QDialog(parent),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_timeFormat(schedule::LongTimeFormat()),
      m_dateFormat(QLocale().dateFormat(QLocale::ShortFormat)) {
    setWindowTitle(QStringLiteral("Schedule Manager"));
    SetUpPictureDialog(this, kClientWidth, kClientHeight, u"ScheduleBack");
    setFont(ArialFont(12));

    auto* header = new QLabel(QStringLiteral("Schedlueing"), this);
    QFont bold = ArialFont(13);
    bold.setBold(true);
    header->setFont(bold);
    header->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    header->setGeometry(12, 0, 300, 30);
    SMCLoseBtn = MakeHoverImage(this, u"SMCLoseBtn", QRect(kClientWidth - 29, 6, 22, 17));

    MakeText(this, QStringLiteral("Schedule Task:"), 22, 50);
    comScheduleTask = new QComboBox(this);
    comScheduleTask->setObjectName(QStringLiteral("comScheduleTask"));
    // Filling an empty combo box selects its first item and signals the change. Nothing is
    // connected yet, so KindChange does not run before the controls it uses exist.
    comScheduleTask->addItems(
        {QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")});
    comScheduleTask->setGeometry(120, 46, 130, 24);

    MakeText(this, QStringLiteral("Start time:"), 275, 50);
    dtpStartTime = new QTimeEdit(this);
    dtpStartTime->setObjectName(QStringLiteral("dtpStartTime"));
    dtpStartTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    dtpStartTime->setGeometry(350, 46, 116, 24);

    // The three groups share one rectangle, so only one may be visible at a time; ShowGroupOf sees
    // to that.
    const QRect groupPlace(22, 86, 444, 106);
    GroupDaily = new QGroupBox(QStringLiteral("Schedule Task Daily"), this);
    GroupWeekly = new QGroupBox(QStringLiteral("Schedule Task Weekly"), this);
    GroupMonthly = new QGroupBox(QStringLiteral("Schedule Task Monthly"), this);
    for (QGroupBox* group : {GroupDaily, GroupWeekly, GroupMonthly}) {
        group->setGeometry(groupPlace);
    }
    MakeText(GroupDaily, QStringLiteral("Every"), 16, 34);
    seEveryOfDaily = MakeSpin(GroupDaily, "seEveryOfDaily", 62, 30);
    MakeText(GroupDaily, QStringLiteral("day(s)"), 132, 34);

    MakeText(GroupWeekly, QStringLiteral("Every"), 16, 30);
    seEveryOfWeekly = MakeSpin(GroupWeekly, "seEveryOfWeekly", 62, 26);
    MakeText(GroupWeekly, QStringLiteral("week(s)  on:"), 132, 30);
    for (int i = 0; i < 7; ++i) {
        DayBoxes[i] = new QCheckBox(QString::fromLatin1(kDayNames[i]), GroupWeekly);
        DayBoxes[i]->setObjectName(QStringLiteral("cb") + QString::fromLatin1(kDayNames[i]));
        // Columns are 60 pixels apart: Monday starts at 16 and Sunday at 376, ending at 432 inside
        // the group's width of 444.
        DayBoxes[i]->setGeometry(16 + i * 60, 66, 56, 22);
        connect(DayBoxes[i], &QCheckBox::toggled, this, [this] { BuildSummary(); });
    }

    MakeText(GroupMonthly, QStringLiteral("Day"), 16, 34);
    seEveryOfMonthly = MakeSpin(GroupMonthly, "seEveryOfMonthly", 62, 30);
    MakeText(GroupMonthly, QStringLiteral("of the month(s)"), 132, 34);

    abScheduleTaskName = new QLabel(this);
    abScheduleTaskName->setObjectName(QStringLiteral("abScheduleTaskName"));
    abScheduleTaskName->setWordWrap(true);
    abScheduleTaskName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    abScheduleTaskName->setGeometry(24, 206, 440, 60);

    OkButton = MakeHoverButton(this, u"Ok", QRect(318, 290, 66, 25));
    CancelButton = MakeHoverButton(this, u"Cancel", QRect(398, 290, 66, 25));

    connect(comScheduleTask, &QComboBox::currentIndexChanged, this, [this] { KindChange(); });
    connect(dtpStartTime, &QTimeEdit::timeChanged, this, [this] { BuildSummary(); });
    QSpinBox* const boxes[kKinds] = {seEveryOfDaily, seEveryOfWeekly, seEveryOfMonthly};
    for (int kind = 0; kind < kKinds; ++kind) {
        QSpinBox* box = boxes[kind];
        // Each box hands over the limits of its own kind, so SpinChange need not ask which kind is
        // selected.
        connect(box, &QSpinBox::valueChanged, this,
                [this, box, kind] { SpinChange(box, kLow[kind], kHigh[kind]); });
    }
    connect(OkButton, &PictureButton::OnClick, this, [this] {
        // Set before accept(), which signals the end of the dialog, so that a receiver already
        // finds the answer in place.
        m_confirmed = true;
        accept();
    });
    connect(CancelButton, &PictureButton::OnClick, this, [this] {
        m_confirmed = false;
        reject();
    });
    connect(SMCLoseBtn, &PictureButton::OnClick, this, [this] {
        m_confirmed = false;
        reject();
    });
    BindDialogKeys(this, {OkButton}, CancelButton);
    ShowGroupOf(0);
}

// Rebuilds the sentence at once, since the formats are read only when it is composed.
void ScheduleDialog::SetFormats(const QString& longTime, const QString& shortDate) {
    m_timeFormat = longTime;
    m_dateFormat = shortDate;
    BuildSummary();
}

int ScheduleDialog::Kind() const { return comScheduleTask->currentIndex(); }

QTime ScheduleDialog::StartTime() const { return dtpStartTime->time(); }

// Reads the box of the selected kind; the daily box also answers when nothing is selected (index
// -1).
int ScheduleDialog::Number() const {
    switch (Kind()) {
        case 1:
            return seEveryOfWeekly->value();
        case 2:
            return seEveryOfMonthly->value();
        default:
            return seEveryOfDaily->value();
    }
}

// Writes 1 or 0 for each day, Monday first, whatever kind is selected; the ticks matter only for a
// weekly schedule.
void ScheduleDialog::Days(int (&flags)[7]) const {
    for (int i = 0; i < 7; ++i) {
        flags[i] = DayBoxes[i]->isChecked() ? 1 : 0;
    }
}

void ScheduleDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden. Only the first show centres and resets it,
    // so later ones keep what was entered.
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
        FormShow();
    }
}

void ScheduleDialog::FormShow() {
    m_confirmed = false;
    {
        // With its signal blocked, the combo box does not start KindChange; the group and the
        // sentence are brought up to date once at the end instead. The weekly and monthly controls
        // are left alone here, as KindChange sets them when their kind is chosen.
        const QSignalBlocker blocker(comScheduleTask);
        comScheduleTask->setCurrentIndex(0);
    }
    {
        const QSignalBlocker blocker(dtpStartTime);
        dtpStartTime->setTime(m_now().time());
    }
    {
        const QSignalBlocker blocker(seEveryOfDaily);
        seEveryOfDaily->setValue(1);
    }
    ShowGroupOf(0);
    BuildSummary();
}

void ScheduleDialog::KindChange() {
    const int kind = Kind();
    {
        const QSignalBlocker blocker(dtpStartTime);
        // Choosing another kind also puts the start time back to the clock, so a time entered
        // earlier is lost.
        dtpStartTime->setTime(m_now().time());
    }
    QSpinBox* const boxes[kKinds] = {seEveryOfDaily, seEveryOfWeekly, seEveryOfMonthly};
    // An index of -1, meaning no selection, must not reach the array.
    if (kind >= 0 && kind < kKinds) {
        const QSignalBlocker blocker(boxes[kind]);
        boxes[kind]->setValue(1);
    }
    if (kind == 1) {
        for (int i = 0; i < 7; ++i) {
            const QSignalBlocker blocker(DayBoxes[i]);
            // Leaves Monday alone ticked. Blocking each box avoids composing the sentence again
            // for every tick that changes.
            DayBoxes[i]->setChecked(i == 0);
        }
    }
    ShowGroupOf(kind);
    BuildSummary();
}

void ScheduleDialog::SpinChange(QSpinBox* box, int low, int high) {
    const int value = box->value();
    if (value < low || value > high) {
        // The corrected value would signal valueChanged and enter this method again, so the signal
        // is blocked. In the daily box 400 becomes 365 and 0 becomes 1; the sentence below then
        // uses the corrected number.
        const QSignalBlocker blocker(box);
        box->setValue(value < low ? low : high);
    }
    BuildSummary();
}

void ScheduleDialog::ShowGroupOf(int kind) {
    GroupDaily->setVisible(kind == 0);
    GroupWeekly->setVisible(kind == 1);
    GroupMonthly->setVisible(kind == 2);
}

void ScheduleDialog::BuildSummary() {
    const QString t = QLocale().toString(dtpStartTime->time(), m_timeFormat);
    // The starting date is today by the dialog's clock, read anew for each sentence and not kept.
    const QString d = QLocale().toString(m_now().date(), m_dateFormat);
    QString sentence;
    switch (Kind()) {
        case 0: {
            const int n = seEveryOfDaily->value();
            // All values go into one arg() call, which fills the places in a single pass, so a
            // percent sign within a formatted time or date is not taken for a place. Numbers are
            // turned into strings because this form accepts only strings.
            sentence = n == 1 ? QStringLiteral("At %1 every day, starting %2").arg(t, d)
                              : QStringLiteral("At %1 every %2 days, starting %3")
                                    .arg(t, QString::number(n), d);
            break;
        }
        case 1: {
            QString list;
            for (int i = 0; i < 7; ++i) {
                if (DayBoxes[i]->isChecked()) {
                    // The comma goes in front of every day but the first: Monday and Wednesday
                    // give "Mon,Wed".
                    if (!list.isEmpty()) list += QLatin1Char(',');
                    list += QString::fromLatin1(kDayNames[i]);
                }
            }
            const int n = seEveryOfWeekly->value();
            sentence =
                n == 1 ? QStringLiteral("At %1 every %2 of every week, starting %3").arg(t, list, d)
                       : QStringLiteral("At %1 every %2 of every %3 weeks, starting %4")
                             .arg(t, list, QString::number(n), d);
            break;
        }
        case 2:
            sentence = QStringLiteral("At %1 on day %2 of every month, starting %3")
                           .arg(t, QString::number(seEveryOfMonthly->value()), d);
            break;
        default:
            break;
    }
    // Without a selected kind the sentence is still empty, which clears the label.
    abScheduleTaskName->setText(sentence);
}

}  // namespace twinfold
