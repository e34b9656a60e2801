/*
 * Registers the icon painters by name through AddIconArt, and offers PaintBusyFrame separately for
 * a caller that supplies a frame number. Most of the icons are drawn with fixed coordinates on a
 * grid of 16 by 16 and ignore the size they are given; the direction button, the program icon and
 * the busy frames are laid out from it. Pictures that point left are made by mirroring x to 16 -
 * x. Shapes shared with other art, such as arrows, folders and computers, come from art/Look.h.
 */
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "art/Look.h"
#include "art/Painters.h"

// Small pictures: the results tree and its legend, the network tree, the sync view's direction
// button, the program icon and the frames of the busy animation.

namespace twinfold::art {

namespace {

// Covers nearly the whole 16 by 16 grid with a filled box, so it must be painted before the glyph.
// It restores the painter, and the glyph then starts from the same state as in the plain picture.
void PaintHoverFrame(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 162, 206), 1));
    p.setBrush(QColor(222, 234, 247));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.restore();
}

// DrawArrow takes its colour from the current pen, which is why the pen is set first. To the right
// the arrow runs from 2.5 to 14; to the left both ends are mirrored, so it runs from 13.5 to 2.
void PaintSolidArrow(QPainter& p, bool right, const QColor& colour) {
    p.setPen(colour);
    const QPointF a(2.5, 8), b(14, 8);
    DrawArrow(p, right ? a : QPointF(16 - a.x(), 8), right ? b : QPointF(16 - b.x(), 8), 3, 5.5, 9);
}

void PaintOutlinedArrow(QPainter& p, bool right) {
    QPolygonF shape({QPointF(2.5, 6.5), QPointF(8.5, 6.5), QPointF(8.5, 3.5), QPointF(13.5, 8),
                     QPointF(8.5, 12.5), QPointF(8.5, 9.5), QPointF(2.5, 9.5)});
    if (!right) {
        // Mirroring about x = 8 swaps 2.5 and 13.5, so the left arrow fills the same span as the
        // right one.
        for (QPointF& point : shape) {
            point.setX(16 - point.x());
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kBrand, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(colour::kWhite);
    p.drawPolygon(shape);
    p.restore();
}

void PaintCirclingArrows(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kBrandBright, 1.6, Qt::SolidLine, Qt::FlatCap));
    const QRectF ring(3, 3, 10, 10);
    // The arcs span 40 to 160 and 220 to 340 degrees, given in sixteenths, so each is the other
    // turned by half a circle. The same holds for the heads: a corner at (x, y) in one is at (16 -
    // x, 16 - y) in the other.
    p.drawArc(ring, 40 * 16, 120 * 16);
    p.drawArc(ring, 220 * 16, 120 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::kBrandBright);
    p.drawPolygon(QPolygonF({QPointF(14.6, 7.2), QPointF(10.2, 5.6), QPointF(13.7, 2.2)}));
    p.drawPolygon(QPolygonF({QPointF(1.4, 8.8), QPointF(5.8, 10.4), QPointF(2.3, 13.8)}));
    p.restore();
}

void PaintEquals(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::kGreen);
    // The bars cover 4.5 to 7.1 and 8.9 to 11.5, which keeps the pair centred on 8.
    p.drawRoundedRect(QRectF(3, 4.5, 10, 2.6), 1, 1);
    p.drawRoundedRect(QRectF(3, 8.9, 10, 2.6), 1, 1);
    p.restore();
}

void PaintPause(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::kMuted);
    p.drawRoundedRect(QRectF(4, 3, 3, 10), 1, 1);
    p.drawRoundedRect(QRectF(9, 3, 3, 10), 1, 1);
    p.restore();
}

void PaintCross(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    p.restore();
}

// The disc is fixed around (8, 8), while the question mark is centred in the given size and
// lowered by 0.5. The two line up only when the size is 16 by 16.
void PaintQuestion(QPainter& p, QSizeF size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::kBrandBright);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    DrawCentredText(p, QRectF(QPointF(0, 0.5), size), QStringLiteral("?"),
                    LabelFont(11, QFont::Bold), colour::kWhite);
}

void PaintWarning(QPainter& p, QSizeF) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kAmber.darker(120), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour::kAmber);
    p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.8, 14.2), QPointF(1.2, 14.2)}));
    p.setPen(QPen(colour::kText, 1.7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 6), QPointF(8, 9.6));
    // A single point drawn with a round cap comes out as a dot as wide as the pen, here the dot of
    // the exclamation mark.
    p.drawPoint(QPointF(8, 12.2));
}

// Registered twice, as the folder of the results tree and that of the network tree, so a change
// shows in both.
void PaintTreeFolder(QPainter& p, QSizeF) {
    DrawFolder(p, QRectF(1.5, 2.5, 13, 11), QColor(141, 179, 217), colour::kBrand);
}

// The outline leaves out the upper right corner, and the polyline afterwards draws the fold there.
// The painter's pen and brush are left changed.
void PaintFile(QPainter& p, QSizeF) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(colour::kMuted, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(colour::kWhite);
    p.drawPath(page);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
    p.setPen(colour::kLine);
    for (const qreal y : {7.5, 9.5, 11.5}) {
        p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    }
}

// A round badge in the lower corner of a row's mark, over a page: the page is the file, the
// badge what the last run's memory says of it.
void PaintMarkBadge(QPainter& p, const QColor& fill, bool leftCorner,
                    const std::function<void(QPainter&, QPointF)>& glyph) {
    // The page goes first so that the badge covers its corner. The badge has a radius of 4.6
    // around x 5 or 11 and y 11, so on the right it spans 6.4 to 15.6 and stays on the grid; its
    // white rim separates it from the page.
    PaintFile(p, QSizeF(16, 16));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(leftCorner ? 5 : 11, 11);
    p.setPen(QPen(colour::kWhite, 1));
    p.setBrush(fill);
    p.drawEllipse(centre, 4.6, 4.6);
    // The glyph runs inside the save and restore, so it may set its own pen without undoing it.
    glyph(p, centre);
    p.restore();
}

// The left flag only moves the badge to the lower left corner; the minus sign is placed relative
// to the badge's centre and moves with it.
void PaintMarkDeleted(QPainter& p, bool left) {
    PaintMarkBadge(p, colour::kRed, left, [](QPainter& q, QPointF c) {
        q.setPen(QPen(colour::kWhite, 1.8, Qt::SolidLine, Qt::RoundCap));
        q.drawLine(c - QPointF(2.2, 0), c + QPointF(2.2, 0));
    });
}

void PaintMarkConflict(QPainter& p, QSizeF) {
    PaintMarkBadge(p, colour::kAmber.darker(115), false, [](QPainter& q, QPointF c) {
        q.setPen(QPen(colour::kWhite, 1.7, Qt::SolidLine, Qt::RoundCap));
        q.drawLine(c - QPointF(0, 2.5), c + QPointF(0, 0.6));
        q.drawPoint(c + QPointF(0, 2.6));
    });
}

void PaintMarkRenamed(QPainter& p, QSizeF) {
    PaintMarkBadge(p, colour::kBrandBright, false, [](QPainter& q, QPointF c) {
        // DrawArrow reads this pen for its colour; without it the arrow would take the white rim's
        // pen only by chance of the earlier call.
        q.setPen(colour::kWhite);
        DrawArrow(q, c - QPointF(2.6, 0), c + QPointF(2.8, 0), 1.2, 2.4, 3.6);
    });
}

// The tree's direction pictures, each with its hover form (the same picture in a frame).
void AddTreePair(PainterTable& table, const std::string& name,
                 const std::function<void(QPainter&)>& glyph) {
    table[name] = [glyph](QPainter& p, QSizeF) { glyph(p); };
    // The frame is painted under the glyph. Both closures hold their own copy of the glyph, so
    // lambdas passed as temporaries are fine.
    table[name + "Hover"] = [glyph](QPainter& p, QSizeF) {
        PaintHoverFrame(p);
        glyph(p);
    };
}

void PaintMiniComputer(QPainter& p, const QRectF& screen) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kBrandDark, 1));
    p.setBrush(colour::kBrandPale);
    p.drawRoundedRect(screen, 1, 1);
    p.setPen(QPen(colour::kBrandDark, 1.2, Qt::SolidLine, Qt::RoundCap));
    // The foot lies 1.6 below the screen, so a caller has to leave that much room: a screen ending
    // at 13.5 has its foot at 15.1.
    const qreal baseY = screen.bottom() + 1.6;
    p.drawLine(QPointF(screen.center().x() - 2, baseY), QPointF(screen.center().x() + 2, baseY));
    p.restore();
}

void PaintNetwork(QPainter& p, QSizeF) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kBrandBright, 1.2));
    // The cable is drawn before the computers because its end at x 9 lies inside the second
    // screen, which starts at 7.5 and covers it.
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(4.5, 12), QPointF(9, 12)}));
    PaintMiniComputer(p, QRectF(0.5, 0.5, 8, 6));
    PaintMiniComputer(p, QRectF(7.5, 7.5, 8, 6));
}

void PaintComputer(QPainter& p, QSizeF) { DrawComputer(p, QRectF(1, 1.5, 14, 13)); }

void PaintFindComputer(QPainter& p, QSizeF) {
    DrawComputer(p, QRectF(0.5, 0.5, 12, 11));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kText, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The lens is not quite opaque, so the computer behind it shows faintly through.
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(10.5, 10.5), 3, 3);
    p.drawLine(QPointF(12.7, 12.7), QPointF(15, 15));
}

// Direction 0 draws arrows both ways, 1 draws one to the left, and any other value one to the
// right. The arrows keep 9 clear at either side: at a width of 60, direction 0 draws from 30 to 51
// and from 30 to 9.
void PaintDirection(QPainter& p, QSizeF size, int direction) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kLine, 1));
    p.setBrush(colour::kTint);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    p.setPen(colour::kBrand);
    const qreal y = size.height() / 2;
    const QPointF left(9, y), right(size.width() - 9, y), middle(size.width() / 2, y);
    switch (direction) {
        case 0:
            DrawArrow(p, middle, right, 2.2, 6, 9);
            DrawArrow(p, middle, left, 2.2, 6, 9);
            break;
        case 1:
            DrawArrow(p, right, left, 2.2, 6, 9);
            break;
        default:
            DrawArrow(p, left, right, 2.2, 6, 9);
            break;
    }
}

// The tile is inset by 2 and the logo by a further 8, so a 64 by 64 icon holds a logo of 44 by 44.
// These margins and the corner radius do not scale with the size.
void PaintAppIcon(QPainter& p, QSizeF size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(2, 2, size.width() - 4, size.height() - 4);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, colour::kBrandLight);
    fill.setColorAt(1, colour::kBrandDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 13, 13);
    DrawLogo(p, tile.adjusted(8, 8, -8, -8), true);
}

// Blends each channel in a straight line: t = 0 gives a and t = 1 gives b. Keep t within that
// range so that the channels stay valid. Alpha is not carried over, so the result is opaque.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

// Names starting with Tree that go through AddTreePair also get a Hover entry; the others have one
// form only. In the move pairs, the bright arrow belongs to the Move names and the grey one to the
// CanMove names. TreeEmpty paints nothing, but its entry means that a lookup by that name still
// finds a painter.
void AddIconArt(PainterTable& table) {
    table["TreeEmpty"] = [](QPainter&, QSizeF) {};
    table["TreeQuestion"] = PaintQuestion;
    table["TreeWarning"] = PaintWarning;
    table["TreeFolder"] = PaintTreeFolder;
    table["TreeFile"] = PaintFile;
    AddTreePair(table, "TreeCanMove", PaintCirclingArrows);
    AddTreePair(table, "TreeMoveRight",
                [](QPainter& p) { PaintSolidArrow(p, true, colour::kBrandBright); });
    AddTreePair(table, "TreeCanMoveRight",
                [](QPainter& p) { PaintSolidArrow(p, true, colour::kGreyArrow); });
    AddTreePair(table, "TreeMoveLeft",
                [](QPainter& p) { PaintSolidArrow(p, false, colour::kBrandBright); });
    AddTreePair(table, "TreeCanMoveLeft",
                [](QPainter& p) { PaintSolidArrow(p, false, colour::kGreyArrow); });
    AddTreePair(table, "TreeSame", PaintEquals);
    AddTreePair(table, "TreeDontMove", PaintPause);
    AddTreePair(table, "TreeCantMove", PaintCross);
    AddTreePair(table, "TreeFolderRight", [](QPainter& p) { PaintOutlinedArrow(p, true); });
    AddTreePair(table, "TreeFolderLeft", [](QPainter& p) { PaintOutlinedArrow(p, false); });
    table["MarkDeletedLeft"] = [](QPainter& p, QSizeF) { PaintMarkDeleted(p, true); };
    table["MarkDeletedRight"] = [](QPainter& p, QSizeF) { PaintMarkDeleted(p, false); };
    table["MarkConflict"] = PaintMarkConflict;
    table["MarkRenamed"] = PaintMarkRenamed;

    table["NetNetwork"] = PaintNetwork;
    table["NetComputer"] = PaintComputer;
    table["NetFolder"] = PaintTreeFolder;
    table["NetFindComputer"] = PaintFindComputer;

    for (int direction = 0; direction < 3; ++direction) {
        // The number is copied into the closure, so each of the three entries keeps its own
        // direction after the loop moves on.
        table["SyncDirection" + std::to_string(direction)] = [direction](QPainter& p, QSizeF size) {
            PaintDirection(p, size, direction);
        };
    }
    table["AppIcon"] = PaintAppIcon;
}

void PaintBusyFrame(QPainter& painter, QSizeF size, int frame) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The margin of 4.5 leaves room for the largest dot, whose radius is 2.6.
    const qreal radius = std::min(size.width(), size.height()) / 2 - 4.5;
    for (int dot = 0; dot < kBusyFrameCount; ++dot) {
        // The leading dot is the darkest; those behind it fade towards the pale blue.
        const int age = (frame - dot + kBusyFrameCount) % kBusyFrameCount;
        // The fade is complete at age 7, so older dots all look the same: pale and with a radius
        // of 2.0 instead of 2.6.
        const qreal fade = std::min<qreal>(1.0, age / 7.0);
        // Taking off a quarter turn puts dot 0 at the top. Since y grows downwards, higher numbers
        // follow clockwise, and rising frame numbers turn the ring that way.
        const qreal angle = 2 * std::numbers::pi * dot / kBusyFrameCount - std::numbers::pi / 2;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        painter.setBrush(Mix(colour::kBrand, colour::kBrandPale, fade));
        painter.drawEllipse(at, 2.6 - fade * 0.6, 2.6 - fade * 0.6);
    }
}

}  // namespace twinfold::art
