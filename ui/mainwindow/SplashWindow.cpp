/*
 * Fills a fixed 450 by 250 window with one picture child; the size is set before the window is
 * centred, since the centred position depends on it.
 */
#include "ui/mainwindow/SplashWindow.h"

#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Twinfold"));
    setFixedSize(kClientWidth, kClientHeight);
    auto* picture = new PictureButton(this);
    picture->setGeometry(0, 0, kClientWidth, kClientHeight);
    picture->SetPicture(LoadPicture(u"Splash", u"JPG", devicePixelRatioF()));
    CentreOnScreen(this);
}

}  // namespace twinfold
