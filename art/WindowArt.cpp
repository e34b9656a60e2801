/*
 * Draws the windows' fixed backgrounds and hands them out by name. AddWindowArt, the one function
 * visible outside, files a paint function under each picture's key, and whoever holds the table
 * runs it with a painter and a logical size. The painters work from back to front, a fill first
 * and then logo and text, since later strokes cover earlier ones. Dialog pictures start from
 * PaintDialogFrame and add frames where their controls will lie. Nothing is kept between calls
 * apart from the constant version text.
 */
#include <QFontMetricsF>
#include <QRadialGradient>

#include "art/Look.h"
#include "art/Painters.h"
#include "settings/AppSettings.h"
#include "ui/controls/PictureNames.h"

// The pictures windows are drawn on: the main window's header, job bar and frame, the splash
// window, the about box, the updater's side picture and the dialog backgrounds.

namespace twinfold::art {

namespace {

// Built once, so that the splash window and the about box show the same version.
const QString kVersionText = QStringLiteral("Version ") + QString::fromLatin1(BuiltInVersion);

void PaintHeader(QPainter& p, QSizeF size) {
    p.fillRect(QRectF(QPointF(0, 0), size), HeaderGradient(0));
    p.setPen(QColor(66, 120, 174));
    p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
}

void PaintHeaderLeft(QPainter& p, QSizeF size) {
    PaintHeader(p, size);
    p.setRenderHint(QPainter::Antialiasing);
    DrawLogo(p, QRectF(20, 26, 58, 58), true);
    p.setFont(LabelFont(30, QFont::Bold));
    p.setPen(colour::kWhite);
    p.drawText(QPointF(92, 62), QStringLiteral("Twinfold"));
    p.setFont(LabelFont(13));
    p.setPen(QColor(184, 208, 232));
    p.drawText(QPointF(93, 84), QStringLiteral("Folder pairs, kept in step"));
}

void PaintJobBar(QPainter& p, QSizeF size, bool end) {
    p.fillRect(QRectF(QPointF(0, 0), size), colour::kTint);
    p.setPen(colour::kLine);
    p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
    if (end) {
        p.drawLine(QPointF(0.5, 4), QPointF(0.5, size.height() - 4));
    }
}

// A soft pattern of rings for the large pictures, so that they are not flat.
void PaintRings(QPainter& p, QPointF centre, qreal from, qreal step, int count) {
    // Undone at the end, so callers keep their own pen, brush and smoothing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < count; ++i) {
        // Each ring further out is one step fainter: six rings run from alpha 14 down to 9. The
        // count must not pass 15, because a negative alpha gives an invalid colour.
        p.setPen(QPen(QColor(255, 255, 255, 14 - i), 1.2));
        p.drawEllipse(centre, from + step * i, from + step * i);
    }
    p.restore();
}

void PaintSplash(QPainter& p, QSizeF size) {
    QLinearGradient fill(0, 0, size.width(), size.height());
    fill.setColorAt(0, colour::kBrandDeep);
    fill.setColorAt(1, QColor(52, 108, 164));
    p.fillRect(QRectF(QPointF(0, 0), size), fill);
    // The centre lies 10 pixels below the picture, so only arcs show, with radii from 60 to 60 +
    // 34 * 5 = 230.
    PaintRings(p, QPointF(size.width() - 40, size.height() + 10), 60, 34, 6);
    p.setRenderHint(QPainter::Antialiasing);
    DrawLogo(p, QRectF(34, 62, 96, 96), true);
    p.setPen(colour::kWhite);
    p.setFont(LabelFont(40, QFont::Bold));
    p.drawText(QPointF(148, 112), QStringLiteral("Twinfold"));
    p.setFont(LabelFont(15));
    p.setPen(QColor(208, 224, 240));
    p.drawText(QPointF(150, 140), QStringLiteral("Keeps pairs of folders in step"));
    p.setFont(LabelFont(12));
    p.setPen(QColor(166, 194, 222));
    p.drawText(QPointF(150, 164), kVersionText);
    p.setFont(LabelFont(11));
    p.drawText(QPointF(34, size.height() - 22), QStringLiteral("Starting…"));
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // A filled rectangle would cover everything painted so far. The half-pixel inset keeps the
    // whole one-pixel edge within the picture.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
}

// Title bar, white body and a thin edge: the frame every dialog picture shares.
void PaintDialogFrame(QPainter& p, QSizeF size, const QString& title) {
    const QRectF box(QPointF(0, 0), size);
    p.fillRect(box, colour::kWhite);
    p.fillRect(QRectF(0, 0, size.width(), pictures::kDialogTitleHeight), TitleBarGradient(0));
    if (!title.isEmpty()) {
        p.setFont(LabelFont(13, QFont::Bold));
        p.setPen(colour::kWhite);
        p.drawText(QRectF(12, 0, size.width() - 60, pictures::kDialogTitleHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, title);
    }
    p.setPen(colour::kBrandDark);
    p.setBrush(Qt::NoBrush);
    // Drawn after both fills, which reach the picture's border and would otherwise hide the edge.
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The frame around a borderless edit placed at (left, top, width, height).
void PaintFieldFrame(QPainter& p, qreal left, qreal top, qreal width, qreal height) {
    // Keeps the smoothing and the white brush from leaking into the panel and separator that
    // callers draw next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour::kLine, 1));
    p.setBrush(colour::kWhite);
    // Leaves three white pixels between line and edit. For an edit at left = 73 the line is
    // centred on 69.5 and fills column 69, so columns 70 to 72 stay white.
    p.drawRoundedRect(QRectF(left - 3.5, top - 3.5, width + 7, height + 7), 3, 3);
    p.restore();
}

void PaintPanelFrame(QPainter& p, qreal left, qreal top, qreal width, qreal height) {
    p.save();
    p.setPen(colour::kLine);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(left - 1.5, top - 1.5, width + 2, height + 2));
    p.restore();
}

// Leaves its own pen set on the painter, so callers draw it last. The colour is the light surface
// tint with its brightness divided by 1.04.
void PaintSeparator(QPainter& p, qreal left, qreal right, qreal y) {
    p.setPen(colour::kTint.darker(104));
    p.drawLine(QPointF(left, y + 0.5), QPointF(right, y + 0.5));
}

void PaintChooseRo(QPainter& p, QSizeF size) {
    PaintDialogFrame(p, size, QStringLiteral("Choose a Local Folder"));
    // The numbers are the place of the edit itself, so moving that control in the dialog means
    // changing them here too.
    PaintFieldFrame(p, 73, 42, 541, 20);
    PaintPanelFrame(p, 22, 71, 596, 302);
    PaintSeparator(p, 22, 618, 383);
}

void PaintChooseNetWork(QPainter& p, QSizeF size) {
    PaintDialogFrame(p, size, QStringLiteral("Choose a Network Folder"));
    PaintFieldFrame(p, 67, 38, 521, 20);
    PaintFieldFrame(p, 65, 72, 121, 20);
    PaintFieldFrame(p, 263, 72, 121, 20);
    PaintPanelFrame(p, 14, 108, 588, 238);
    PaintSeparator(p, 14, 602, 348);
}

void PaintAbout(QPainter& p, QSizeF size) {
    PaintDialogFrame(p, size, QStringLiteral("About Twinfold"));
    const qreal bandTop = pictures::kDialogTitleHeight;
    // One pixel narrower on each side, so that the edge drawn by PaintDialogFrame stays visible.
    const QRectF band(1, bandTop, size.width() - 2, 118);
    QLinearGradient fill(band.topLeft(), band.bottomRight());
    fill.setColorAt(0, colour::kBrand);
    fill.setColorAt(1, QColor(58, 114, 170));
    p.fillRect(band, fill);
    p.save();
    // The outermost ring has radius 40 + 28 * 4 = 152 around a point 20 below the band, so it
    // reaches 132 up. The band is only 118 high, and without the clip the ring would run into the
    // title bar.
    p.setClipRect(band);
    PaintRings(p, QPointF(size.width() - 30, band.bottom() + 20), 40, 28, 5);
    p.restore();
    p.setRenderHint(QPainter::Antialiasing);
    DrawLogo(p, QRectF(28, bandTop + 20, 78, 78), true);
    p.setPen(colour::kWhite);
    p.setFont(LabelFont(32, QFont::Bold));
    p.drawText(QPointF(124, bandTop + 62), QStringLiteral("Twinfold"));
    p.setFont(LabelFont(13));
    p.setPen(QColor(208, 224, 240));
    p.drawText(QPointF(126, bandTop + 88), kVersionText);

    p.setFont(LabelFont(13));
    p.setPen(colour::kText);
    // Text that needs more than these 100 rows is cut off, so a longer paragraph needs a taller
    // rectangle.
    p.drawText(QRectF(28, band.bottom() + 20, size.width() - 56, 100),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Twinfold keeps pairs of folders in step. It compares both sides, "
                              "shows what changed and which way each file will be copied, and "
                              "copies only what you let it. Nothing is ever deleted: replaced "
                              "versions can be kept in __Save__ folders."));
    p.setFont(LabelFont(11));
    p.setPen(colour::kMuted);
    p.drawText(QRectF(28, pictures::kAboutOkButton.top, 360, 25), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Local folders and SMB network shares"));
    PaintSeparator(p, 28, size.width() - 20, pictures::kAboutOkButton.top - 12);
}

void PaintUpdateSide(QPainter& p, QSizeF size) {
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, colour::kBrandDeep);
    fill.setColorAt(1, QColor(52, 108, 164));
    p.fillRect(QRectF(QPointF(0, 0), size), fill);
    PaintRings(p, QPointF(size.width() / 2, size.height() + 30), 40, 24, 5);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal logo = 70;
    DrawLogo(p, QRectF((size.width() - logo) / 2, 30, logo, logo), true);
    // The two text boxes are stacked without overlap: 112 + 22 = 134, where the second begins.
    DrawCentredText(p, QRectF(0, 112, size.width(), 22), QStringLiteral("Twinfold"),
                    LabelFont(17, QFont::Bold), colour::kWhite);
    DrawCentredText(p, QRectF(0, 134, size.width(), 18), QStringLiteral("Update"), LabelFont(13),
                    QColor(196, 216, 236));
    // A download arrow into a tray.
    const qreal cx = size.width() / 2;
    // This pen serves twice: DrawArrow takes its colour and the tray is drawn with it, so no other
    // pen may be set in between.
    p.setPen(QPen(QColor(255, 255, 255, 210), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    DrawArrow(p, QPointF(cx, 168), QPointF(cx, 196), 2.2, 8, 12);
    p.setBrush(Qt::NoBrush);
    // Open at the top, so the arrow, whose tip is at y = 196, reaches between the walls and stops
    // 7 pixels above the floor.
    p.drawPolyline(QPolygonF({QPointF(cx - 16, 192), QPointF(cx - 16, 203), QPointF(cx + 16, 203),
                              QPointF(cx + 16, 192)}));
}

}  // namespace

// Keys must match the picture catalogue exactly, or the program that paints the pictures stops
// with an error. A second entry under one key would silently replace the first. Painters that need
// an extra argument are wrapped in a lambda that fixes it.
void AddWindowArt(PainterTable& table) {
    table["MainHeaderLeft"] = PaintHeaderLeft;
    table["MainHeaderMiddle"] = PaintHeader;
    table["MainHeaderRight"] = PaintHeader;
    table["JobBarMiddle"] = [](QPainter& p, QSizeF size) { PaintJobBar(p, size, false); };
    table["JobBarEnd"] = [](QPainter& p, QSizeF size) { PaintJobBar(p, size, true); };
    for (const char* name : {"MainFrameLeft", "MainFrameRight", "MainFrameBottom"}) {
        table[name] = [](QPainter& p, QSizeF size) {
            p.fillRect(QRectF(QPointF(0, 0), size), colour::kFrame);
        };
    }
    table["Splash"] = PaintSplash;
    table["AboutBox"] = PaintAbout;
    table["UpdateSide"] = PaintUpdateSide;
    table["CreatTaskBack"] = [](QPainter& p, QSizeF size) {
        PaintDialogFrame(p, size, QStringLiteral("Synchronisation Job"));
    };
    table["ChooseRoBack"] = PaintChooseRo;
    table["ChooseNetWorkBack"] = PaintChooseNetWork;
    table["OptionBack"] = [](QPainter& p, QSizeF size) {
        PaintDialogFrame(p, size, QStringLiteral("Options"));
    };
    // The schedule editor writes its own header text on the title bar.
    table["ScheduleBack"] = [](QPainter& p, QSizeF size) { PaintDialogFrame(p, size, QString()); };
    table["PowerOffBack"] = [](QPainter& p, QSizeF size) {
        PaintDialogFrame(p, size, QStringLiteral("Switching Off"));
        PaintSeparator(p, 22, size.width() - 22, size.height() - 48);
    };
}

}  // namespace twinfold::art
