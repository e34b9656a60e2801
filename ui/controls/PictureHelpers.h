#pragma once

#include <QLoggingCategory>
#include <QPixmap>
#include <QString>
#include <QStringView>

class QLabel;
class QWidget;

// Loading the program's own pictures by name, and moving a frameless window by its picture.

namespace twinfold {

class PictureButton;

Q_DECLARE_LOGGING_CATEGORY(lcPictures)

// The resource path of a picture of a type ("JPG", "PNG", "GIF"), found without regard to the
// case of its name or type, or an empty text when there is none. With doubleScale the 2x form
// is looked for.
[[nodiscard]] QString PictureResourcePath(QStringView name, QStringView type,
                                          bool doubleScale = false);

// The picture for a screen of the given pixel ratio: the 2x form when the ratio is above 1
// and one exists. A missing picture gives a null pixmap and a warning in the log.
[[nodiscard]] QPixmap LoadPicture(QStringView name, QStringView type, qreal devicePixelRatio = 1.0);

// Shows the named picture in the control, unless its Tag is 1 (a button that shows its
// selected state keeps its picture). A missing picture leaves the control as it is and is
// logged.
void SetHoverImage(PictureButton* control, QStringView name, QStringView type = u"JPG");

// Shows the named animation in the control and starts it; the control owns the animation. A
// missing animation leaves the control as it is and is logged.
void LoadGifResource(QStringView name, QLabel* control);

// Pressing the left mouse button on the handle (a background or header picture) moves the
// handle's window: through the window system's own move where it offers one, else by
// following the mouse until the button is released. The helper belongs to the handle.
void EnableWindowDrag(QWidget* handle);

}  // namespace twinfold
