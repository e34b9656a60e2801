#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

#include "ui/UTwinfoldFom.h"

namespace twinfold {
namespace {

TEST(MainWindow, ShowsFramelessWithItsClientArea) {
    test::TestApp();
    TTwinfoldFom window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.size(), QSize(892, 759));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
}

}  // namespace
}  // namespace twinfold
