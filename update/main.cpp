// Update: installs the files that "Update.ini" in the data folder lists into the install
// folder, then offers to start Twinfold again.

#include <QApplication>

#include "update/MainUnit.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(twinfold::kUpdaterApplicationTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    twinfold::TMainForm form(twinfold::TMainForm::UserSetup());
    QObject::connect(&form, &twinfold::TMainForm::Finished, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    form.show();
    form.activateWindow();
    return QApplication::exec();
}
