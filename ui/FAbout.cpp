#include "ui/FAbout.h"

#include <QRect>

#include "ui/DialogFrame.h"
#include "ui/ImageEx.h"
#include "ui/PictureNames.h"

namespace twinfold {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    Picture = SetUpPictureDialog(this, kClientWidth, kClientHeight, u"AboutBox");
    setWindowTitle(QStringLiteral("About "));
    const pictures::PicturePlace ok = pictures::kAboutOkButton;
    const pictures::PicturePlace close = pictures::kAboutCloseButton;
    OkBtn = MakeHoverButton(this, u"Ok", QRect(ok.left, ok.top, 66, 25));
    RSMCLoseBtn = MakeHoverImage(this, u"RSMCLoseBtn", QRect(close.left, close.top, 22, 17));
    // A press that drags the box by its picture is no click, so it does not close it.
    connect(Picture, &TImageEx::OnClick, this, &QDialog::accept);
    connect(OkBtn, &TImageEx::OnClick, this, &QDialog::accept);
    connect(RSMCLoseBtn, &TImageEx::OnClick, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
    }
}

}  // namespace twinfold
