/*
 * Shows a countdown and reports its end through at most one of two signals. The timer started in
 * the constructor drives Tick, which lowers the count and, at zero, emits Elapsed and accepts the
 * dialog. The Cancel button and the close image lead to reject, which emits Stopped if the count
 * was still running. Both ends share m_ended: whichever comes first sets it, and the other then
 * sends nothing.
 */
#include "ui/jobpage/PowerOffWarning.h"
#include "ui/controls/DialogKeys.h"

#include <QLabel>
#include <QRect>
#include <QTimer>

#include <algorithm>

#include "ui/controls/PictureButton.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

namespace {
constexpr int kTickMilliseconds = 1000;
}  // namespace

// A negative count becomes 0. The timer starts all the same, so Elapsed then comes with the first
// tick and never from the constructor, which leaves the caller time to connect.
PowerOffWarning::PowerOffWarning(const QString& jobName, const QString& outcome, int seconds,
                                 QWidget* parent)
    : QDialog(parent), m_left(std::max(seconds, 0)) {
    setObjectName(QStringLiteral("PowerOffCountdown"));
    SetUpPictureDialog(this, kClientWidth, kClientHeight, u"PowerOffBack");
    setWindowTitle(QStringLiteral("Switching Off"));
    setFont(ArialFont(12));
    SMCLoseBtn = MakeHoverImage(this, u"SMCLoseBtn", QRect(kClientWidth - 29, 6, 22, 17));

    const QRect messagePlace(22, 44, kClientWidth - 44, 20);
    lb_Message = MakeLabel(this, QString(), messagePlace);
    lb_Message->setObjectName(QStringLiteral("lb_Message"));
    lb_Message->setTextFormat(Qt::PlainText);
    // A long name is shortened in the middle; the whole of it is in the tooltip.
    const QString message = QStringLiteral("\"%1\" has finished.").arg(jobName);
    lb_Message->setText(
        lb_Message->fontMetrics().elidedText(message, Qt::ElideMiddle, messagePlace.width()));
    lb_Message->setToolTip(message);
    lb_Outcome = MakeLabel(this, outcome, QRect(22, 64, kClientWidth - 44, 20));
    lb_Outcome->setObjectName(QStringLiteral("lb_Outcome"));
    lb_Outcome->setTextFormat(Qt::PlainText);
    lb_Outcome->setStyleSheet(QStringLiteral("color: #c00000; background: transparent;"));
    lb_Seconds = MakeLabel(this, QString(), QRect(22, 86, kClientWidth - 44, 20));
    lb_Seconds->setObjectName(QStringLiteral("lb_Seconds"));
    QFont bold = lb_Seconds->font();
    bold.setBold(true);
    lb_Seconds->setFont(bold);
    CancelButton =
        MakeHoverButton(this, u"Cancel", QRect(kClientWidth - 22 - 66, kClientHeight - 38, 66, 25));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setToolTip(QStringLiteral("Do not switch the computer off"));
    connect(CancelButton, &PictureButton::OnClick, this, &QDialog::reject);
    connect(SMCLoseBtn, &PictureButton::OnClick, this, &QDialog::reject);
    BindDialogKeys(this, {}, CancelButton);
    // The first text is set here because the first tick comes a full interval later.
    ShowSeconds();

    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &PowerOffWarning::Tick);
    m_timer->start();
}

void PowerOffWarning::ShowSeconds() {
    lb_Seconds->setText(
        QStringLiteral("The computer will be switched off in %1 seconds.").arg(m_left));
}

void PowerOffWarning::Tick() {
    if (m_ended) return;
    if (m_left > 0) --m_left;
    ShowSeconds();
    if (m_left > 0) return;
    // Set before the signal, so that a slot which closes the dialog through reject does not cause
    // Stopped as well.
    m_ended = true;
    m_timer->stop();
    emit Elapsed();
    accept();
}

// After the end this still closes the dialog, only without a signal.
void PowerOffWarning::reject() {
    if (!m_ended) {
        m_ended = true;
        m_timer->stop();
        emit Stopped();
    }
    QDialog::reject();
}

void PowerOffWarning::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing centres the dialog; a later one leaves it in its place.
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
    }
}

}  // namespace twinfold
