#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "messages/TaskListMessages.h"
#include "platform/DataFolder.h"
#include "settings/AppSettings.h"
#include "settings/UpdateCheck.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/QuitOnSignal.h"
#include "ui/mainwindow/SingleInstance.h"
#include "ui/mainwindow/SplashWindow.h"

namespace {

// The least time the splash shows.
constexpr qint64 kSplashMilliseconds = 1000;

}  // namespace

// The program reads no arguments: a start by the user, by the desktop's autostart or by a
// scheduled timer ("-Scan") is the same start.
int main(int argc, char* argv[]) {
    using namespace twinfold;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Twinfold"));
    QGuiApplication::setDesktopFileName(QStringLiteral("twinfold"));

    // Before anything is read: a second start hands itself to the running one, so that two
    // processes never hold and save the same jobs.
    SingleInstance instance(DataFolder());
    switch (instance.Claim()) {
        case SingleInstance::Role::kPrimary:
            break;
        case SingleInstance::Role::kHandedOver:
            return 0;
        case SingleInstance::Role::kFailed:
            // Started from the desktop's menu, nobody reads the standard error.
            std::fprintf(stderr, "Twinfold: %s\n", qPrintable(instance.LastError()));
            ShowWarningMessage(nullptr, instance.LastError());
            return 1;
    }

    ReadSettings();
    auto splash = std::make_unique<SplashWindow>();
    splash->show();
    QElapsedTimer splashShown;
    splashShown.start();
    splash->repaint();
    QApplication::processEvents();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Twinfold"));
    QGuiApplication::setWindowIcon(QIcon(LoadPicture(u"AppIcon", u"PNG")));
    // A save of the list killed half way left its temporary file beside it; a save still
    // running elsewhere holds its file and keeps it.
    RemoveSaveLeftovers(TaskListFilePath());
    DataModuleCreate(nullptr);
    CreateSyncTaskList();
    const TaskListLoadResult loaded = LoadTaskList(TaskListFilePath());

    // The handlers outlive the window, so a stop signal while its destructor saves the jobs
    // cannot end the program half way.
    QPointer<MainWindow> closing;
    QuitOnSignal quitOnSignal([&closing] {
        if (closing) closing->CloseForShutdown();
    });
    quitOnSignal.WatchSession(app);
    MainWindow mainWindow;
    closing = &mainWindow;
    DM()->SetDialogParent(&mainWindow);
    QObject::connect(&instance, &SingleInstance::StartRequested, &mainWindow,
                     &MainWindow::StartHandedOver);
    QObject::connect(&mainWindow, &MainWindow::JobsWritten, &quitOnSignal,
                     [&quitOnSignal] { quitOnSignal.NoteClosing(); });
    // The splash stays long enough to be read, however fast the jobs were loaded; the event
    // loop runs meanwhile, so a handover or a stop signal is answered at once.
    const QString loadProblem = QString::fromStdString(LoadMessage(TaskListFilePath(), loaded));
    const qint64 splashLeft = std::max<qint64>(0, kSplashMilliseconds - splashShown.elapsed());
    QTimer::singleShot(splashLeft, &mainWindow, [&mainWindow, &splash, loadProblem] {
        splash.reset();
        mainWindow.show();
        if (!loadProblem.isEmpty()) {
            QTimer::singleShot(0, &mainWindow, [&mainWindow, loadProblem] {
                ShowWarningMessage(&mainWindow, loadProblem);
            });
        }
    });
    return QApplication::exec();
}
