#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringView>

class QDialog;
class QLabel;
class QWidget;

// The frame every borderless picture dialog of the program shares: a fixed white client area,
// its background picture as the drag handle, picture buttons that swap "<name>1" and
// "<name>2" under the mouse, centring on the screen and the message boxes titled "Twinfold".

namespace twinfold {

class PictureButton;
class PictureTextButton;

// Makes the dialog borderless with a fixed white client area of the given size and lays its
// background picture over the whole of it; pressing the left button on the picture moves the
// dialog. Returns the picture control.
PictureButton* SetUpPictureDialog(QDialog* dialog, int width, int height, QStringView background);

// A picture button at a place, showing "<pictureName>1", and "<pictureName>2" while the mouse
// is over it.
PictureTextButton* MakeHoverButton(QWidget* parent, QStringView pictureName, const QRect& place);

// The same for a plain picture control (the close image of a title bar).
PictureButton* MakeHoverImage(QWidget* parent, QStringView pictureName, const QRect& place);

// A page button of a dialog's page strip: the picture "ieb1" with its caption centred in bold
// over it. Clicks on the caption reach the button.
struct PageButton {
    PictureTextButton* button = nullptr;
    QLabel* label = nullptr;
};
[[nodiscard]] PageButton MakePageButton(QWidget* parent, const QString& caption,
                                        const QRect& place);

// Shows a page button as the selected one ("ieb2", white caption) or as one of the others
// ("ieb1", the window's text colour).
void ShowPageButtonSelected(const PageButton& page, bool selected);

// A plain label at a place, and a note: a grey, word-wrapped explanation under controls.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& place);
QLabel* MakeNote(QWidget* parent, const QString& text, const QRect& place);

// Arial of a pixel size, or the nearest face of the same width where Arial is not installed.
[[nodiscard]] QFont ArialFont(int pixelSize);

// Moves a window to the centre of the screen it is on.
void CentreOnScreen(QWidget* window);

// Modal message boxes titled "Twinfold" with an OK button, their text shown as it is: plain,
// with the information icon and with the warning icon.
void ShowPlainMessage(QWidget* parent, const QString& text);
void ShowInformationMessage(QWidget* parent, const QString& text);
void ShowWarningMessage(QWidget* parent, const QString& text);

}  // namespace twinfold
