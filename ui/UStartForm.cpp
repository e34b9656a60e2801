/*
 * Builds a frameless, always-on-top splash window in its constructor, filled edge to edge by one
 * picture.
 */
#include "ui/UStartForm.h"

#include "ui/DialogFrame.h"
#include "ui/ImageEx.h"
#include "ui/PictureHelpers.h"

namespace twinfold {

TStartForm::TStartForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Twinfold"));
    setFixedSize(kClientWidth, kClientHeight);
    // The form is its Qt parent and deletes it.
    auto* picture = new TImageEx(this);
    picture->setGeometry(0, 0, kClientWidth, kClientHeight);
    picture->SetPicture(LoadPicture(u"Splash", u"JPG", devicePixelRatioF()));
    // Runs after setFixedSize, so centring sees the final size.
    CentreOnScreen(this);
}

}  // namespace twinfold
