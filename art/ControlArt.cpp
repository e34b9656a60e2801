/*
 * Fills a PainterTable with named closures that draw the buttons when they are called, so nothing
 * is painted while the table is built. AddControlArt is the entry point; it hands names and labels
 * to the small Add functions, which store one closure per state under the name plus a suffix.
 * Suffix 1 is the plain form and 2 the hover form, except on the job tabs, where 2 means selected;
 * action buttons also get a Disabled form. A closure first fills its whole box with what lies
 * behind the button, then draws face, icon and label over it.
 */
#include <QFontMetricsF>
#include <QPainterPath>

#include "art/Look.h"
#include "art/Painters.h"

// The picture buttons: menu and window buttons on the main window's header, the job bar's
// buttons and tabs, and the buttons of the dialogs and the sync view.

namespace twinfold::art {

namespace {

// Distance from the top of the header to the top of a menu button. HeaderGradient shifts its
// colours by it so that the button's background continues the header's; if the buttons move on the
// header, this value has to move with them.
constexpr qreal kMenuButtonTop = 39;
// The same kind of offset for the window buttons. It is used with the header's gradient and with
// the title bar's, so it has to suit both places.
constexpr qreal kWindowButtonTop = 6;

enum class TitleGlyph { kMinimise, kMaximise, kClose };

// Draws only the hover patch and the symbol. The background must be filled beforehand, because the
// patch behind minimise and maximise is translucent white (alpha 50) and lets it show through;
// only close gets the red one. The save and restore keep the pen, brush and antialiasing changes
// from reaching the caller.
void DrawTitleGlyph(QPainter& painter, QSizeF size, TitleGlyph glyph, bool hover) {
    const QRectF box(0, 0, size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(glyph == TitleGlyph::kClose ? colour::kRed : QColor(255, 255, 255, 50));
        painter.drawRoundedRect(box.adjusted(1, 0.5, -1, -0.5), 3, 3);
    }
    painter.setPen(QPen(QColor(255, 255, 255, hover ? 255 : 215), 1.4, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (glyph) {
        case TitleGlyph::kMinimise:
            painter.drawLine(QPointF(c.x() - 4, c.y() + 3), QPointF(c.x() + 4, c.y() + 3));
            break;
        case TitleGlyph::kMaximise:
            // The second line lies 1.4 below the top of the frame, which is one pen width, so the
            // two strokes meet and read as a thick title strip.
            painter.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 7.5));
            painter.drawLine(QPointF(c.x() - 4, c.y() - 2.6), QPointF(c.x() + 4, c.y() - 2.6));
            break;
        case TitleGlyph::kClose:
            painter.drawLine(QPointF(c.x() - 3.5, c.y() - 3.5), QPointF(c.x() + 3.5, c.y() + 3.5));
            painter.drawLine(QPointF(c.x() + 3.5, c.y() - 3.5), QPointF(c.x() - 3.5, c.y() + 3.5));
            break;
    }
    painter.restore();
}

void AddWindowButton(PainterTable& table, const std::string& name, TitleGlyph glyph,
                     bool onHeader) {
    for (const bool hover : {false, true}) {
        // The closure runs after this loop has ended, so it copies what it needs; capturing by
        // reference would leave it with dead variables.
        table[name + (hover ? "2" : "1")] = [glyph, hover, onHeader](QPainter& p, QSizeF size) {
            p.fillRect(QRectF(QPointF(0, 0), size), onHeader ? HeaderGradient(kWindowButtonTop)
                                                             : TitleBarGradient(kWindowButtonTop));
            DrawTitleGlyph(p, size, glyph, hover);
        };
    }
}

// The label is measured when the picture is drawn, so the layout follows the size passed in.
// Unlike the dialog buttons, the font is not reduced to fit: a label too wide for the button makes
// left negative and spills over both edges.
void AddMenuButton(PainterTable& table, const std::string& name, const QString& label) {
    for (const bool hover : {false, true}) {
        table[name + (hover ? "2" : "1")] = [label, hover](QPainter& p, QSizeF size) {
            const QRectF box(QPointF(0, 0), size);
            p.fillRect(box, HeaderGradient(kMenuButtonTop));
            p.setRenderHint(QPainter::Antialiasing);
            if (hover) {
                p.setPen(QPen(QColor(255, 255, 255, 80), 1));
                p.setBrush(QColor(255, 255, 255, 38));
                p.drawRoundedRect(box.adjusted(2.5, 4.5, -2.5, -4.5), 4, 4);
            }
            const QFont font = LabelFont(13, QFont::Bold);
            const QFontMetricsF metrics(font);
            const qreal chevron = 7;
            const qreal textWidth = metrics.horizontalAdvance(label);
            // Text, a gap of 5 and the chevron are centred as one group. In a button 80 wide with
            // a text of 40, left is (80 - 40 - 5 - 7) / 2 = 14: the text runs from 14 to 54, the
            // chevron's slot from 59 to 66, and 14 remain on the right.
            const qreal left = (size.width() - textWidth - 5 - chevron) / 2;
            const QColor ink = hover ? colour::kWhite : QColor(222, 233, 245);
            p.setFont(font);
            p.setPen(ink);
            // The extra unit of width is slack for rounding, so that the last letter is not
            // clipped by the rectangle.
            p.drawText(QRectF(left, 0, textWidth + 1, size.height()), Qt::AlignVCenter, label);
            // A small chevron says that the button opens a menu.
            const qreal cx = left + textWidth + 5 + chevron / 2;
            const qreal cy = size.height() / 2 + 1;
            p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF(
                {QPointF(cx - 3.2, cy - 1.6), QPointF(cx, cy + 1.6), QPointF(cx + 3.2, cy - 1.6)}));
        };
    }
}

void AddJobTabs(PainterTable& table) {
    for (const bool selected : {false, true}) {
        table[selected ? "IEB2" : "IEB1"] = [selected](QPainter& p, QSizeF size) {
            p.fillRect(QRectF(QPointF(0, 0), size), colour::kTint);
            p.setRenderHint(QPainter::Antialiasing);
            // A tab rounded at the top and open at the bottom; the gap at its right keeps
            // neighbouring tabs apart.
            const QRectF tab(0.5, 1.5, size.width() - 3, size.height() + 4);
            // The tab reaches 4 past the picture so that its bottom corners are cut off. In a
            // picture of 100 by 24 it ends at y 29.5 and its corners of radius 5 start to curve at
            // 24.5, just out of sight. Its right edge is at 97.5, which leaves a gap of 2.5.
            QLinearGradient fill(tab.topLeft(), QPointF(0, size.height()));
            if (selected) {
                fill.setColorAt(0, colour::kBrandLight);
                fill.setColorAt(1, colour::kBrand);
                p.setPen(QPen(colour::kBrandDark, 1));
            } else {
                fill.setColorAt(0, QColor(131, 143, 157));
                fill.setColorAt(1, QColor(110, 122, 136));
                p.setPen(QPen(QColor(98, 110, 124), 1));
            }
            p.setBrush(fill);
            p.drawRoundedRect(tab, 5, 5);
            if (selected) {
                // The light line sits 1 below the outline and stops 5, the corner radius, before
                // the right edge, so it does not run across the curve.
                p.setPen(QPen(QColor(255, 255, 255, 70), 1));
                p.drawLine(QPointF(5, 2.5), QPointF(tab.right() - 5, 2.5));
            }
        };
    }
}

// The line along the bottom spans the full width, while the button's box ends 3.5 above the lower
// edge, so the line stays visible under the button in both states.
void AddAddJobButton(PainterTable& table) {
    for (const bool hover : {false, true}) {
        table[hover ? "bt_addtask2" : "bt_addtask1"] = [hover](QPainter& p, QSizeF size) {
            p.fillRect(QRectF(QPointF(0, 0), size), colour::kTint);
            p.setPen(colour::kLine);
            p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
            p.setRenderHint(QPainter::Antialiasing);
            // The half units put the outline, 1 wide, on whole pixels. Taking off twice the
            // margins, 17 and 7, keeps the box centred, and with it the plus drawn around its
            // centre.
            const QRectF box(8.5, 3.5, size.width() - 17, size.height() - 7);
            p.setPen(QPen(hover ? colour::kBrandDark : colour::kLine, 1));
            p.setBrush(hover ? QBrush(colour::kBrand) : QBrush(colour::kWhite));
            p.drawRoundedRect(box, 4, 4);
            p.setPen(QPen(hover ? colour::kWhite : colour::kBrand, 2, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = box.center();
            p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
        };
    }
}

// The largest label size up to `preferred` that fits the width.
QFont FittingFont(const QString& label, qreal width, qreal preferred) {
    // LabelFont rounds to whole pixels, with halves going up, so 12 and 11.5 both measure as 12,
    // and 11 is the next size that can differ.
    for (qreal size = preferred; size > 8; size -= 0.5) {
        const QFont font = LabelFont(size, QFont::Bold);
        if (QFontMetricsF(font).horizontalAdvance(label) <= width) {
            return font;
        }
    }
    // Reached when no larger size fits, or when preferred is 8 or less. This size is not measured,
    // so a very long label can still be wider than the limit.
    return LabelFont(8, QFont::Bold);
}

// The label starts at size 12 and shrinks until it leaves about 6 free on either side, hence the
// width less 12. The white fill comes first because the rounded face does not cover the corners of
// the picture.
void AddDialogButton(PainterTable& table, const std::string& name, const QString& label,
                     ButtonKind kind) {
    for (const bool hover : {false, true}) {
        table[name + (hover ? "2" : "1")] = [label, kind, hover](QPainter& p, QSizeF size) {
            const QRectF box(QPointF(0, 0), size);
            p.fillRect(box, colour::kWhite);
            DrawButtonFace(p, box, kind, hover);
            DrawCentredText(p, box.adjusted(0, 0, 0, -0.5), label,
                            FittingFont(label, size.width() - 12, 12),
                            ButtonLabelColour(kind, hover));
        };
    }
}

// A small square button with a plus or a minus, beside a list whose rows it adds or removes.
void AddRowButton(PainterTable& table, const std::string& name, bool plus) {
    for (const bool hover : {false, true}) {
        table[name + (hover ? "2" : "1")] = [plus, hover](QPainter& p, QSizeF size) {
            const QRectF box(QPointF(0, 0), size);
            p.fillRect(box, colour::kWhite);
            DrawButtonFace(p, box, ButtonKind::kSecondary, hover);
            // DrawButtonFace restores the painter before it returns, so antialiasing has to be
            // asked for again here.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ButtonLabelColour(ButtonKind::kSecondary, hover), 1.8, Qt::SolidLine,
                          Qt::RoundCap));
            const QPointF c = box.center();
            // The horizontal bar serves both signs; the plus only adds the upright one.
            p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
            if (plus) {
                p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
            }
        };
    }
}

enum class ActionIcon { kAnalyze, kSync, kCancel };

// Places the icon by the centre of the box alone and never scales it. The strokes reach up to
// about 7 from the centre, so the box should be at least 14 on a side, as AddActionButton makes
// it.
void DrawActionIcon(QPainter& p, const QRectF& box, ActionIcon icon, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (icon) {
        case ActionIcon::kAnalyze:
            p.drawEllipse(QPointF(c.x() - 1.5, c.y() - 1.5), 4.3, 4.3);
            // The handle starts 3.3 right of and below the lens centre, about 4.7 away along the
            // diagonal, so it begins just outside the radius of 4.3.
            p.drawLine(QPointF(c.x() + 1.8, c.y() + 1.8), QPointF(c.x() + 5.5, c.y() + 5.5));
            break;
        case ActionIcon::kSync: {
            const QRectF ring(c.x() - 5.5, c.y() - 5.5, 11, 11);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arcs run from 30 to 160 and from 210 to 340 degrees, which leaves two equal gaps
            // of 50.
            p.drawArc(ring, 30 * 16, 130 * 16);
            p.drawArc(ring, 210 * 16, 130 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Arrow heads at the end of each arc, pointing along the turn.
            p.drawPolygon(
                QPolygonF({QPointF(c.x() + 6.8, c.y() - 1.4), QPointF(c.x() + 2.6, c.y() - 3.2),
                           QPointF(c.x() + 5.9, c.y() - 6.3)}));
            // This head is the first one turned by half a circle: the same offsets from the centre
            // with their signs swapped. Change both together.
            p.drawPolygon(
                QPolygonF({QPointF(c.x() - 6.8, c.y() + 1.4), QPointF(c.x() - 2.6, c.y() + 3.2),
                           QPointF(c.x() - 5.9, c.y() + 6.3)}));
            break;
        }
        case ActionIcon::kCancel:
            p.drawEllipse(c, 5.5, 5.5);
            p.drawLine(QPointF(c.x() - 2.4, c.y() - 2.4), QPointF(c.x() + 2.4, c.y() + 2.4));
            p.drawLine(QPointF(c.x() + 2.4, c.y() - 2.4), QPointF(c.x() - 2.4, c.y() + 2.4));
            break;
    }
    p.restore();
}

void AddActionButton(PainterTable& table, const std::string& name, const QString& label,
                     ActionIcon icon, ButtonKind kind) {
    // One state of the button: the suffix of its name, and the kind and hover flag that choose its
    // colours. The disabled form replaces the kind passed in, so primary and secondary buttons
    // look alike when disabled.
    struct Form {
        const char* suffix;
        ButtonKind kind;
        bool hover;
    };
    for (const Form form : {Form{"1", kind, false}, Form{"2", kind, true},
                            Form{"Disabled", ButtonKind::kDisabled, false}}) {
        table[name + form.suffix] = [label, icon, form](QPainter& p, QSizeF size) {
            const QRectF box(QPointF(0, 0), size);
            p.fillRect(box, colour::kWhite);
            DrawButtonFace(p, box, form.kind, form.hover);
            const QFont font = LabelFont(12, QFont::Bold);
            const qreal textWidth = QFontMetricsF(font).horizontalAdvance(label);
            const qreal iconSize = 14;
            // Icon, a gap of 6 and text are centred together. In a button 120 wide with a text of
            // 50, left is (120 - 14 - 6 - 50) / 2 = 25: the icon takes 25 to 39 and the text 45 to
            // 95.
            const qreal left = (size.width() - iconSize - 6 - textWidth) / 2;
            const QColor ink = ButtonLabelColour(form.kind, form.hover);
            DrawActionIcon(p, QRectF(left, (size.height() - iconSize) / 2, iconSize, iconSize),
                           icon, ink);
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(left + iconSize + 6, 0, textWidth + 1, size.height() - 0.5),
                       Qt::AlignVCenter, label);
        };
    }
}

}  // namespace

// The names given here are lookup keys once the suffix is added, so their exact spelling and case
// matter, and a label can change without touching its name. A name used twice would silently
// replace the earlier picture.
void AddControlArt(PainterTable& table) {
    AddMenuButton(table, "jobbutton", QStringLiteral("Job"));
    AddMenuButton(table, "actionbutton", QStringLiteral("Action"));
    AddMenuButton(table, "viewbutton", QStringLiteral("View"));
    AddMenuButton(table, "toolsbutton", QStringLiteral("Tools"));
    AddMenuButton(table, "HelpButton", QStringLiteral("Help"));

    AddWindowButton(table, "MinBtn", TitleGlyph::kMinimise, true);
    AddWindowButton(table, "BigBtn", TitleGlyph::kMaximise, true);
    AddWindowButton(table, "CloseBtn", TitleGlyph::kClose, true);
    // These four share one drawing and differ from CloseBtn only in the background, which is the
    // title bar's gradient instead of the header's.
    for (const char* name : {"SMCLoseBtn", "CSMCLoseBtn", "OSMCLoseBtn", "RSMCLoseBtn"}) {
        AddWindowButton(table, name, TitleGlyph::kClose, false);
    }

    AddJobTabs(table);
    AddAddJobButton(table);

    AddDialogButton(table, "Ok", QStringLiteral("OK"), ButtonKind::kPrimary);
    AddDialogButton(table, "apply", QStringLiteral("Apply"), ButtonKind::kPrimary);
    AddDialogButton(table, "Cancel", QStringLiteral("Cancel"), ButtonKind::kSecondary);
    AddDialogButton(table, "Browse", QStringLiteral("Browse…"), ButtonKind::kSecondary);
    AddDialogButton(table, "MakeFolderButton", QStringLiteral("Make New Folder"),
                    ButtonKind::kSecondary);
    AddDialogButton(table, "CheckUpdateBtn", QStringLiteral("Check Now"), ButtonKind::kSecondary);
    AddDialogButton(table, "AddScheduleBtn", QStringLiteral("Add…"), ButtonKind::kPrimary);
    AddDialogButton(table, "RemoveScheduleBtn", QStringLiteral("Remove"), ButtonKind::kSecondary);
    AddDialogButton(table, "ClearAllBtn", QStringLiteral("Clear All"), ButtonKind::kSecondary);
    AddRowButton(table, "AddRowBtn", true);
    AddRowButton(table, "RemoveRowBtn", false);

    AddActionButton(table, "BitBtn_Analyze", QStringLiteral("Analyze"), ActionIcon::kAnalyze,
                    ButtonKind::kPrimary);
    AddActionButton(table, "BitBtn_Sync", QStringLiteral("Sync"), ActionIcon::kSync,
                    ButtonKind::kPrimary);
    AddActionButton(table, "BitBtn_cancel", QStringLiteral("Cancel"), ActionIcon::kCancel,
                    ButtonKind::kSecondary);
}

}  // namespace twinfold::art
