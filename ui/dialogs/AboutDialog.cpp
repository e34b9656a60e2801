/*
 * Builds the about box from a full-size picture and two picture buttons, and routes a click on any
 * of them to accept(). Keyboard use is handed to BindDialogKeys.
 */
#include "ui/dialogs/AboutDialog.h"
#include "ui/controls/DialogKeys.h"

#include <QRect>

#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureNames.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    Picture = SetUpPictureDialog(this, kClientWidth, kClientHeight, u"AboutBox");
    // Has to follow SetUpPictureDialog, which gives every dialog the program's title first.
    setWindowTitle(QStringLiteral("About "));
    const pictures::PicturePlace ok = pictures::kAboutOkButton;
    const pictures::PicturePlace close = pictures::kAboutCloseButton;
    OkBtn = MakeHoverButton(this, u"Ok", QRect(ok.left, ok.top, 66, 25));
    RSMCLoseBtn = MakeHoverImage(this, u"RSMCLoseBtn", QRect(close.left, close.top, 22, 17));
    // A press that drags the box by its picture is no click, so it does not close it.
    connect(Picture, &PictureButton::OnClick, this, &QDialog::accept);
    connect(OkBtn, &PictureButton::OnClick, this, &QDialog::accept);
    connect(RSMCLoseBtn, &PictureButton::OnClick, this, &QDialog::accept);
    BindDialogKeys(this, {OkBtn}, RSMCLoseBtn);
}

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows skip the centring, so a box that was dragged and is shown again stays where the
    // user left it.
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
    }
}

}  // namespace twinfold
