/*
 * Paints a white triangle on a see-through band and turns a left click into the Clicked signal.
 * The side is fixed at construction and picks the object name, the tooltip and the triangle's
 * direction. The widget starts hidden and does not show itself, so its user decides when it
 * appears.
 */
#include "ui/mainwindow/StripArrow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace twinfold {

StripArrow::StripArrow(bool pointsLeft, QWidget* parent)
    : QWidget(parent), m_pointsLeft(pointsLeft) {
    setObjectName(pointsLeft ? QStringLiteral("StripArrowLeft")
                             : QStringLiteral("StripArrowRight"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(pointsLeft ? QStringLiteral("More jobs (Ctrl+Shift+Tab)")
                          : QStringLiteral("More jobs (Ctrl+Tab)"));
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void StripArrow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark band over the strip's picture, so the white arrow reads on grey and blue alike.
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    // At a width of 14 the triangle spans x from 4 to 10.
    const qreal middle = height() / 2.0;
    const qreal half = 5;
    QPainterPath arrow;
    if (m_pointsLeft) {
        arrow.moveTo(4, middle);
        arrow.lineTo(width() - 4, middle - half);
        arrow.lineTo(width() - 4, middle + half);
    } else {
        arrow.moveTo(width() - 4, middle);
        arrow.lineTo(4, middle - half);
        arrow.lineTo(4, middle + half);
    }
    arrow.closeSubpath();
    painter.fillPath(arrow, Qt::white);
}

void StripArrow::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the arrow and released outside it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

}  // namespace twinfold
