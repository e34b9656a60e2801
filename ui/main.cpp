#include <QApplication>

#include "ui/UTwinfoldFom.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Twinfold"));
    twinfold::TTwinfoldFom mainWindow;
    mainWindow.show();
    return QApplication::exec();
}
