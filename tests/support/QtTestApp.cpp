/*
 * Hands out the process's existing QApplication or makes one, whose argc and argv are static
 * because Qt keeps referring to them for as long as it lives.
 */
#include "tests/support/QtTestApp.h"

#include <QApplication>

namespace twinfold::test {

QApplication& TestApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "twinfold-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace twinfold::test
