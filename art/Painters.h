#pragma once

#include <QPainter>
#include <QSizeF>

#include <functional>
#include <map>
#include <string>

// Each picture has one paint function; it paints in logical pixels, so the same function
// gives the 1x and the 2x form.

namespace twinfold::art {

using PaintPicture = std::function<void(QPainter&, QSizeF)>;
using PainterTable = std::map<std::string, PaintPicture, std::less<>>;

void AddControlArt(PainterTable& table);  // buttons of every window
void AddWindowArt(PainterTable& table);   // window backgrounds, header, frame, splash, about
void AddIconArt(PainterTable& table);     // small pictures of the trees and the sync view

// The busy animation, painted frame by frame.
inline constexpr int kBusyFrameCount = 12;
inline constexpr int kBusyFrameDelayCentiseconds = 8;
void PaintBusyFrame(QPainter& painter, QSizeF size, int frame);

}  // namespace twinfold::art
