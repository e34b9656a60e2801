// A small program for the single-instance and signal tests, started by them as a real child
// process. Its first argument picks what it does:
//
//   claim [patience-ms]   claims the data folder of its environment and prints
//                         "primary <address>", "handed-over" or "failed"; a primary prints
//                         "start" for each later start and ends normally when its standard
//                         input closes.
//   quit <marker> [hold]  closes on SIGTERM, SIGINT or SIGHUP: the close function appends
//                         "close" to the marker file and quits. With "hold" it instead prints
//                         "closing", waits for a line on standard input, appends and prints
//                         "saved" and returns to the event loop, which ends when standard
//                         input closes.
//   quit-self <marker>    watches the session and quits by itself at once.
//
// Exit codes: 0 normal, 2 bad arguments, 3 the claim failed.

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/DataFolder.h"
#include "ui/mainwindow/QuitOnSignal.h"
#include "ui/mainwindow/SingleInstance.h"

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Append(const char* path, const char* line) {
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs(line, file);
        std::fputs("\n", file);
        std::fclose(file);
    }
}

int Claim(QApplication& app, int argc, char** argv) {
    twinfold::SingleInstance instance(twinfold::DataFolder());
    if (argc > 2) instance.SetHandoverPatience(std::chrono::milliseconds(std::atoi(argv[2])));
    switch (instance.Claim()) {
        case twinfold::SingleInstance::Role::kHandedOver:
            Say("handed-over");
            return 0;
        case twinfold::SingleInstance::Role::kFailed:
            Say("failed");
            std::fprintf(stderr, "%s\n", instance.LastError().toLocal8Bit().constData());
            return 3;
        case twinfold::SingleInstance::Role::kPrimary:
            break;
    }
    QObject::connect(&instance, &twinfold::SingleInstance::StartRequested, [] { Say("start"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    Say("primary " + instance.ListeningAddress().toStdString());
    return QApplication::exec();
}

int Quit(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* marker = argv[2];
    const bool hold = argc > 3 && std::strcmp(argv[3], "hold") == 0;
    twinfold::QuitOnSignal quit([marker, hold] {
        Append(marker, "close");
        if (!hold) {
            QCoreApplication::quit();
            return;
        }
        Say("closing");
        char byte = 0;
        while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
        }
        Append(marker, "saved");
        Say("saved");
    });
    if (!quit.Installed()) return 2;
    // Keeps the event loop running after a held close, so that signals taken during it would
    // reach the close function again if nothing stopped them.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(hold);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    Say("ready");
    return QApplication::exec();
}

int QuitSelf(QApplication& app, int argc, char** argv) {
    if (argc < 3) return 2;
    const char* marker = argv[2];
    twinfold::QuitOnSignal quit([marker] { Append(marker, "close"); });
    quit.WatchSession(app);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "claim") return Claim(app, argc, argv);
    if (mode == "quit") return Quit(argc, argv);
    if (mode == "quit-self") return QuitSelf(app, argc, argv);
    return 2;
}
