#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

// The one look every picture shares: a calm blue around the form colour rgb(38, 87, 136), white
// bodies, light blue-grey surfaces, and DejaVu Sans for every label.

namespace twinfold::art {

namespace colour {
inline const QColor kBrand(38, 87, 136);
inline const QColor kBrandDark(27, 63, 99);
inline const QColor kBrandDeep(22, 52, 84);
inline const QColor kBrandLight(62, 118, 173);
inline const QColor kBrandBright(47, 109, 176);
inline const QColor kBrandPale(205, 220, 236);
inline const QColor kTint(238, 243, 248);  // job bar and other light surfaces
inline const QColor kFrame(226, 233, 241);
inline const QColor kLine(197, 211, 225);
inline const QColor kText(31, 42, 54);
inline const QColor kMuted(107, 119, 133);
inline const QColor kGreyArrow(163, 173, 184);
inline const QColor kGreen(76, 145, 98);
inline const QColor kRed(192, 80, 77);
inline const QColor kAmber(214, 158, 46);
inline const QColor kWhite(255, 255, 255);
}  // namespace colour

// The main window's header gradient over its 111 rows, and the dialogs' title bar gradient
// over kDialogTitleHeight rows. Buttons that sit on them paint the same rows behind them.
[[nodiscard]] QLinearGradient HeaderGradient(qreal top);
[[nodiscard]] QLinearGradient TitleBarGradient(qreal top);

// A font of the given pixel size.
[[nodiscard]] QFont LabelFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Text centred in a rectangle.
void DrawCentredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& colour);

enum class ButtonKind {
    kPrimary,    // filled blue, white label: the action a dialog is about
    kSecondary,  // light, blue label: cancelling and choosing
    kDisabled,
};

// A rounded button face on white, normal or under the mouse.
void DrawButtonFace(QPainter& painter, const QRectF& rect, ButtonKind kind, bool hover);
[[nodiscard]] QColor ButtonLabelColour(ButtonKind kind, bool hover);

// The program's sign: two folders kept in step by a pair of arrows.
void DrawLogo(QPainter& painter, const QRectF& rect, bool onDark);

// An arrow from `from` to `to` with a filled head, drawn with the painter's pen colour.
void DrawArrow(QPainter& painter, QPointF from, QPointF to, qreal width, qreal headLength,
               qreal headWidth);

// A folder outline in a rectangle.
void DrawFolder(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& edge);

// A monitor outline in a rectangle.
void DrawComputer(QPainter& painter, const QRectF& rect);

}  // namespace twinfold::art
