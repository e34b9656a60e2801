#pragma once

class QPainter;
class QRect;

// The frame that marks the control holding the keyboard focus on the program's picture windows:
// a dotted line in the blue of the selected job button, drawn inside the control so that
// neighbours placed edge to edge never cover it.

namespace twinfold {

void PaintFocusFrame(QPainter& painter, const QRect& controlRect);

}  // namespace twinfold
