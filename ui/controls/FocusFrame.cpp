#include "ui/controls/FocusFrame.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>

namespace twinfold {

namespace {

// The blue of the selected job button, dark enough to stand out on the grey and the white
// pictures alike.
const QColor kFocusColour(0x1a, 0x5f, 0xb4);

}  // namespace

void PaintFocusFrame(QPainter& painter, const QRect& controlRect) {
    if (controlRect.width() < 4 || controlRect.height() < 4) return;
    painter.save();
    QPen pen(kFocusColour);
    pen.setWidth(1);
    pen.setStyle(Qt::DotLine);
    pen.setCosmetic(false);  // scales with the screen, so it stays visible at twice the size
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(controlRect.adjusted(1, 1, -2, -2));
    painter.restore();
}

}  // namespace twinfold
