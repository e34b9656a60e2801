/*
 * Builds the shared parts of the picture dialogs: frame, hover buttons, page buttons, labels and
 * message boxes. Each maker parents its controls to the widget it is given, so Qt deletes them
 * with that widget and callers only keep plain pointers. A dialog calls SetUpPictureDialog before
 * it makes its other controls, and CentreOnScreen once its size is fixed. The three public message
 * functions differ only in the icon they pass to ShowMessage.
 */
#include "ui/dialogs/DialogFrame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>

#include "ui/controls/ButtonNames.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"

namespace twinfold {

namespace {

constexpr char16_t kMessageTitle[] = u"Twinfold";
constexpr char16_t kJpg[] = u"JPG";

// The selected page's caption stands on the blue picture of the selected page button.
const QColor kSelectedPageColour(Qt::white);

// Shows "Ok1" for the name "Ok" and swaps to "Ok2" while the mouse is over the control. The
// lambdas keep their own QString copies, because the view passed in need not outlive this call.
// Using the control as the context object ends the connections when it is deleted.
void SwapOnHover(PictureButton* control, QStringView pictureName) {
    const QString normal = pictureName.toString() + u'1';
    const QString hover = pictureName.toString() + u'2';
    SetHoverImage(control, normal);
    QObject::connect(control, &PictureButton::OnMouseEnter, control,
                     [control, hover] { SetHoverImage(control, hover); });
    QObject::connect(control, &PictureButton::OnMouseLeave, control,
                     [control, normal] { SetHoverImage(control, normal); });
}

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QString::fromUtf16(kMessageTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // names and paths are shown as they are, never as markup
    // Blocks in its own event loop until the user closes the box, so callers go on only after the
    // message was seen.
    box.exec();
}

}  // namespace

PictureButton* SetUpPictureDialog(QDialog* dialog, int width, int height, QStringView background) {
    // Changing window flags hides a window that is already visible, so this belongs before the
    // first show.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowTitle(QString::fromUtf16(kMessageTitle));
    dialog->setFixedSize(width, height);
    QPalette white = dialog->palette();
    white.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(white);
    dialog->setAutoFillBackground(true);
    // Siblings created later are stacked on top, so the picture has to be the dialog's first
    // control or it would cover the others.
    auto* picture = new PictureButton(dialog);
    picture->setGeometry(0, 0, width, height);
    picture->SetPicture(LoadPicture(background, kJpg, dialog->devicePixelRatioF()));
    EnableWindowDrag(picture);
    return picture;
}

PictureTextButton* MakeHoverButton(QWidget* parent, QStringView pictureName, const QRect& place) {
    auto* button = new PictureTextButton(parent);
    button->setGeometry(place);
    button->setCursor(Qt::PointingHandCursor);
    button->SetPressable(ButtonNameOfPicture(pictureName));
    SwapOnHover(button, pictureName);
    return button;
}

PictureButton* MakeHoverImage(QWidget* parent, QStringView pictureName, const QRect& place) {
    auto* image = new PictureButton(parent);
    image->setGeometry(place);
    image->SetPressable(ButtonNameOfPicture(pictureName));
    SwapOnHover(image, pictureName);
    return image;
}

PageButton MakePageButton(QWidget* parent, const QString& caption, const QRect& place) {
    PageButton page;
    page.button = new PictureTextButton(parent);
    page.button->setGeometry(place);
    page.button->setCursor(Qt::PointingHandCursor);
    page.button->SetPressable(caption);
    SetHoverImage(page.button, u"ieb1");
    page.label = new QLabel(caption, parent);
    // Only the top edge moves: a place at y 40 with height 28 becomes y 42 with height 26, which
    // puts the centred caption one pixel lower.
    page.label->setGeometry(place.adjusted(0, 2, 0, 0));
    page.label->setAlignment(Qt::AlignCenter);
    QFont bold = page.label->font();
    bold.setBold(true);
    page.label->setFont(bold);
    page.label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return page;
}

void ShowPageButtonSelected(const PageButton& page, bool selected) {
    if (selected) {
        SetHoverImage(page.button, u"ieb2");
    } else {
        SetHoverImage(page.button, u"ieb1");
    }
    QPalette colours = page.label->palette();
    const QWidget* owner = page.label->parentWidget();
    // The normal colour comes from the parent, since the label's own palette still holds white
    // after it was selected once.
    const QPalette ownColours = owner != nullptr ? owner->palette() : QPalette();
    colours.setColor(QPalette::WindowText,
                     selected ? kSelectedPageColour : ownColours.color(QPalette::WindowText));
    page.label->setPalette(colours);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    return label;
}

QLabel* MakeNote(QWidget* parent, const QString& text, const QRect& place) {
    QLabel* note = MakeLabel(parent, text, place);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette grey = note->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    note->setPalette(grey);
    return note;
}

QFont ArialFont(int pixelSize) {
    QFont font;
    // Liberation Sans has Arial's widths; the condensed DejaVu comes close enough for the
    // captions to fit their places.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixelSize);
    return font;
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        // Subtracting the window's own centre turns the screen's centre into a top-left corner. On
        // an available area of 1920 by 1040 at the origin, a 490 by 349 window moves to (959 -
        // 244, 519 - 174) = (715, 345). With no screen at all the window stays where it is.
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
}

void ShowPlainMessage(QWidget* parent, const QString& text) {
    ShowMessage(parent, text, QMessageBox::NoIcon);
}

void ShowInformationMessage(QWidget* parent, const QString& text) {
    ShowMessage(parent, text, QMessageBox::Information);
}

void ShowWarningMessage(QWidget* parent, const QString& text) {
    ShowMessage(parent, text, QMessageBox::Warning);
}

}  // namespace twinfold
