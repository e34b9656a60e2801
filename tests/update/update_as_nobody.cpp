// Runs the updater's window on the given folders as user nobody (when started as root) and
// prints the text of the first message it shows.
//
//   update_as_nobody INSTALL DATA CONFIG BASEURL PUBLICKEY

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "settings/SettingsStore.h"
#include "tests/support/AsNobody.h"
#include "update/UpdaterWindow.h"

int main(int argc, char* argv[]) {
    if (argc != 6) return 2;
    // Before Qt starts any thread.
    if (geteuid() == 0 && !twinfold::test::DropToNobody()) return 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    twinfold::ConfigFileSettingsStore store(QString::fromLocal8Bit(argv[3]));
    twinfold::UpdaterWindow::Setup setup;
    setup.installFolder = QString::fromLocal8Bit(argv[1]);
    setup.dataFolder = QString::fromLocal8Bit(argv[2]);
    setup.store = &store;
    setup.baseUrl = QString::fromLocal8Bit(argv[4]);
    setup.publicKey = QString::fromLocal8Bit(argv[5]);
    twinfold::UpdaterWindow form(setup);
    form.show();
    form.activateWindow();
    int status = 4;  // no message within the time below
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) {
                std::printf("state=%d\n%s\n", static_cast<int>(form.state()),
                            box->text().toUtf8().constData());
                status = 0;
                QApplication::quit();
            }
        }
    });
    poll.start(10);
    QTimer::singleShot(60000, &application, &QApplication::quit);
    QApplication::exec();
    return status;
}
