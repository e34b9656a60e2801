// Runs the updater's window on the given folders as its own process, answers nothing and
// prints the state and the text of the first message the window shows; then ends. The
// tests kill it at chosen points and start it again, as a user's machine would.
//
//   update_driver [--as-nobody] [--twinfold-start] INSTALL DATA CONFIG BASEURL PUBLICKEY
//
// PUBLICKEY "-" takes the key the way the Update program does: the built-in one, else the
// setting, from a settings file that only its owner can change. --twinfold-start does what
// the main program does at its start instead: finish or undo a broken-off install.

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>

#include "settings/SettingsStore.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateSettings.h"
#include "tests/support/AsNobody.h"
#include "update/UpdaterWindow.h"

int main(int argc, char* argv[]) {
    bool asNobody = false;
    bool twinfoldStart = false;
    std::vector<char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--as-nobody") == 0) {
            asNobody = true;
        } else if (std::strcmp(argv[i], "--twinfold-start") == 0) {
            twinfoldStart = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 5) return 2;
    // Before Qt starts any thread.
    if (asNobody && geteuid() == 0 && !twinfold::test::DropToNobody()) return 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(twinfold::kUpdaterApplicationTitle));
    twinfold::ConfigFileSettingsStore store(QString::fromLocal8Bit(args[2]));

    if (twinfoldStart) {
        twinfold::UpdateCheck::Setup setup;
        setup.installFolder = QString::fromLocal8Bit(args[0]);
        setup.dataFolder = QString::fromLocal8Bit(args[1]);
        setup.store = &store;
        twinfold::UpdateCheck dm(setup);
        const twinfold::update::Recovery recovery = dm.FinishInterruptedUpdate();
        std::printf("recovery=%d\n", static_cast<int>(recovery.outcome));
        return 0;
    }

    twinfold::UpdaterWindow::Setup setup;
    setup.installFolder = QString::fromLocal8Bit(args[0]);
    setup.dataFolder = QString::fromLocal8Bit(args[1]);
    setup.store = &store;
    setup.baseUrl = QString::fromLocal8Bit(args[3]);
    if (std::strcmp(args[4], "-") == 0) {
        const twinfold::UpdateKeyLookup key =
            twinfold::LookUpUpdatePublicKey(store, twinfold::BuiltInUpdatePublicKey());
        setup.publicKey = key.key;
        setup.publicKeyIgnored = key.ignored;
    } else {
        setup.publicKey = QString::fromLocal8Bit(args[4]);
    }
    setup.startProgram = [](const QString&) { return true; };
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
                std::fflush(stdout);
                status = 0;
                QApplication::quit();
            }
        }
    });
    poll.start(5);
    QTimer::singleShot(60000, &application, &QApplication::quit);
    QApplication::exec();
    return status;
}
