#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/UTwinfoldFom.h"

namespace twinfold {
namespace {

QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(MainWindow, ShowsFramelessWithItsClientArea) {
    App();
    TTwinfoldFom window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.size(), QSize(892, 759));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
}

}  // namespace
}  // namespace twinfold
