/*
 * Sets up a frameless white window of fixed size and centres it once, at its first show, so later
 * shows leave its position alone.
 */
#include "ui/UTwinfoldFom.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace twinfold {

TTwinfoldFom::TTwinfoldFom(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Twinfold"));
    setFixedSize(kClientWidth, kClientHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
}

void TTwinfoldFom::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_centred) {
        return;
    }
    m_centred = true;
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // move() takes the top-left corner: on a 1920x1080 area at 0,0, the centre 959,539 less
        // 445,379 gives 514,160.
        move(available.center() - rect().center());
    }
}

}  // namespace twinfold
