// Update: installs the files that "Update.ini" in the data folder lists into the install
// folder, then offers to start Twinfold again.

#include <QApplication>

#include "update/UpdaterWindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(twinfold::kUpdaterApplicationTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    twinfold::UpdaterWindow form(twinfold::UpdaterWindow::UserSetup());
    QObject::connect(&form, &twinfold::UpdaterWindow::Finished, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    form.show();
    form.activateWindow();
    return QApplication::exec();
}
