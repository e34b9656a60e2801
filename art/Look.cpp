/*
 * Holds the shared look of the art: background gradients, the label font, button colours and the
 * folder, computer, arrow and logo shapes. The gradient, font and colour functions only return
 * values, while the Draw functions paint and then restore the painter, so callers must set their
 * own pen and hints again afterwards. Larger shapes are built from smaller ones: DrawLogo combines
 * two folders with two arrows. DrawArrow has no colour parameter and uses the painter's current
 * pen instead.
 */
#include "art/Look.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPolygonF>

#include <cmath>

#include "ui/controls/PictureNames.h"

namespace twinfold::art {

namespace {

constexpr qreal kHeaderHeight = 111;

}  // namespace

// Returns the header's full gradient in the coordinates of a picture that starts top below the
// header's upper edge. With top 39 it runs from -39 to 72, so the picture's first row gets the
// colour found 39/111, or about 35 percent, of the way down. A wrong top would show as a visible
// patch.
QLinearGradient HeaderGradient(qreal top) {
    QLinearGradient gradient(0, -top, 0, kHeaderHeight - top);
    gradient.setColorAt(0.0, QColor(23, 56, 90));
    gradient.setColorAt(0.55, QColor(34, 80, 126));
    gradient.setColorAt(1.0, QColor(44, 97, 149));
    return gradient;
}

// Works like HeaderGradient, but over the height of a dialog's title bar, which is shared through
// PictureNames.h.
QLinearGradient TitleBarGradient(qreal top) {
    QLinearGradient gradient(0, -top, 0, pictures::kDialogTitleHeight - top);
    gradient.setColorAt(0.0, QColor(32, 74, 116));
    gradient.setColorAt(1.0, QColor(41, 93, 144));
    return gradient;
}

// Pixel sizes are whole numbers in QFont, so the size is rounded, halves upwards: 11.5 gives 12.
// It must round to at least 1. Qt substitutes another family where this one is not installed, so
// text widths should be measured and not assumed.
QFont LabelFont(qreal pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void DrawCentredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& colour) {
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void DrawButtonFace(QPainter& painter, const QRectF& rect, ButtonKind kind, bool hover) {
    // Half a unit inwards on each side puts the outline, 1 wide, fully inside rect and on whole
    // pixels when rect is.
    const QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    QColor edge;
    switch (kind) {
        case ButtonKind::kPrimary:
            fill.setColorAt(0, hover ? QColor(80, 137, 193) : QColor(57, 109, 161));
            fill.setColorAt(1, hover ? QColor(55, 108, 161) : QColor(38, 87, 136));
            edge = hover ? colour::kBrand : QColor(29, 68, 107);
            break;
        case ButtonKind::kSecondary:
            fill.setColorAt(0, hover ? QColor(233, 242, 251) : QColor(250, 251, 253));
            fill.setColorAt(1, hover ? QColor(214, 229, 245) : QColor(234, 239, 245));
            edge = hover ? colour::kBrandLight : colour::kLine;
            break;
        // Hover is ignored here, so a disabled button does not react to the pointer.
        case ButtonKind::kDisabled:
            fill.setColorAt(0, QColor(243, 245, 247));
            fill.setColorAt(1, QColor(236, 239, 242));
            edge = QColor(214, 219, 225);
            break;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 4, 4);
    if (kind == ButtonKind::kPrimary) {
        // A faint light rim along the top gives the filled button some depth.
        painter.setPen(QPen(QColor(255, 255, 255, hover ? 70 : 45), 1));
        // The rim starts and ends 4 from the sides, the corner radius, so it stays on the straight
        // part of the edge.
        painter.drawLine(QPointF(face.left() + 4, face.top() + 1),
                         QPointF(face.right() - 4, face.top() + 1));
    }
    painter.restore();
}

QColor ButtonLabelColour(ButtonKind kind, bool hover) {
    switch (kind) {
        case ButtonKind::kPrimary:
            return colour::kWhite;
        case ButtonKind::kSecondary:
            return hover ? colour::kBrandDark : colour::kBrand;
        case ButtonKind::kDisabled:
            // Leaves the switch for the grey below, which is also the result for any value that is
            // not a named kind.
            break;
    }
    return QColor(158, 166, 175);
}

void DrawFolder(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& edge) {
    const qreal tabHeight = rect.height() * 0.18;
    const qreal radius = std::max<qreal>(1.0, rect.width() * 0.08);
    QPainterPath tab;
    // The tab is made twice as tall as the part that shows, so that its lower half overlaps the
    // body. For a folder 11 high, the body starts 1.98 down and the tab reaches to 3.96.
    tab.addRoundedRect(QRectF(rect.left(), rect.top(), rect.width() * 0.45, tabHeight * 2), radius,
                       radius);
    QPainterPath body;
    body.addRoundedRect(
        QRectF(rect.left(), rect.top() + tabHeight, rect.width(), rect.height() - tabHeight),
        radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, std::max<qreal>(1.0, rect.width() / 16.0)));
    painter.setBrush(fill);
    // Joining the two paths gives a single outline; drawn one by one, their edges would cross
    // inside the folder.
    painter.drawPath(tab.united(body));
    painter.restore();
}

void DrawComputer(QPainter& painter, const QRectF& rect) {
    // Strokes and details are measured in sixteenths of the width, so the picture scales with
    // rect.
    const qreal unit = rect.width() / 16.0;
    const QRectF screen(rect.left(), rect.top(), rect.width(), rect.height() * 0.7);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour::kBrandDark, unit));
    painter.setBrush(colour::kBrandPale);
    painter.drawRoundedRect(screen, unit * 1.2, unit * 1.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour::kBrandLight);
    painter.drawRect(screen.adjusted(unit * 2, unit * 2, -unit * 2, -unit * 2));
    // The outline is one unit wide and centred on the screen's edge, so the neck begins where the
    // outline ends.
    const qreal neckTop = screen.bottom() + unit * 0.5;
    painter.setBrush(colour::kBrandDark);
    painter.drawRect(QRectF(rect.center().x() - unit, neckTop, unit * 2, unit * 2));
    painter.drawRoundedRect(QRectF(rect.left() + rect.width() * 0.22, rect.bottom() - unit * 1.6,
                                   rect.width() * 0.56, unit * 1.6),
                            unit * 0.6, unit * 0.6);
    painter.restore();
}

void DrawArrow(QPainter& painter, QPointF from, QPointF to, qreal width, qreal headLength,
               qreal headWidth) {
    const QLineF line(from, to);
    const qreal length = line.length();
    // Without a length there is no direction, and the division below would be by zero.
    if (length <= 0) {
        return;
    }
    const QPointF unit = (to - from) / length;
    const QPointF normal(-unit.y(), unit.x());
    // From (2.5, 8) to (14, 8) with a head of 5.5 by 9, the head's base is at x 8.5 and its
    // corners at y 12.5 and 3.5. The arrow should be longer than its head; otherwise the base
    // falls behind the starting point.
    const QPointF headBase = to - unit * headLength;
    // Has to be read before the pen is replaced below, because it colours both the shaft and the
    // head.
    const QColor colour = painter.pen().color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    // The shaft stops inside the head so that the two join without a seam.
    painter.drawLine(from, headBase + unit * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(
        QPolygonF({to, headBase + normal * (headWidth / 2), headBase - normal * (headWidth / 2)}));
    painter.restore();
}

void DrawLogo(QPainter& painter, const QRectF& rect, bool onDark) {
    const qreal w = rect.width();
    const qreal h = rect.height();
    const QColor back = onDark ? QColor(143, 182, 221) : colour::kBrandLight;
    const QColor front = onDark ? colour::kWhite : colour::kBrandPale;
    const QColor edge = onDark ? QColor(19, 46, 75) : colour::kBrandDark;
    DrawFolder(painter, QRectF(rect.left() + w * 0.04, rect.top() + h * 0.10, w * 0.60, h * 0.50),
               back, edge);
    // Drawn second, so the front folder hides the part of the back one that it overlaps, from 34
    // to 64 percent of the width.
    const QRectF frontRect(rect.left() + w * 0.34, rect.top() + h * 0.40, w * 0.62, h * 0.52);
    DrawFolder(painter, frontRect, front, edge);
    // Two arrows, one each way, on the front folder: the pair is kept in step.
    painter.save();
    painter.setPen(colour::kBrand);
    const qreal cx = frontRect.center().x();
    // Slightly below the middle, because the tab takes up the top 18 percent of the folder.
    const qreal cy = frontRect.top() + frontRect.height() * 0.58;
    const qreal half = frontRect.width() * 0.30;
    const qreal gap = frontRect.height() * 0.14;
    // The stroke scales with the logo but stays at 1.2 below a width of about 27, which keeps the
    // arrows visible in small sizes. The heads are sized from the stroke and grow with it.
    const qreal stroke = std::max<qreal>(1.2, w * 0.045);
    DrawArrow(painter, QPointF(cx - half, cy - gap), QPointF(cx + half, cy - gap), stroke,
              stroke * 2.4, stroke * 3.0);
    DrawArrow(painter, QPointF(cx + half, cy + gap), QPointF(cx - half, cy + gap), stroke,
              stroke * 2.4, stroke * 3.0);
    painter.restore();
}

}  // namespace twinfold::art
