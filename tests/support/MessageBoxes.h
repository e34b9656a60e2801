#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

// Finding and answering the message boxes a window under test shows.

namespace twinfold::test {

// The message box that is showing, if any.
inline QMessageBox* ShownMessage() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    }
    return nullptr;
}

// Waits until a message box shows; nullptr when none came within the time.
inline QMessageBox* WaitForMessage(int milliseconds) {
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = ShownMessage()) != nullptr; }, milliseconds);
    return box;
}

// Clicks one of the box's buttons.
inline void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(button), nullptr);
    QTest::mouseClick(box->button(button), Qt::LeftButton);
}

}  // namespace twinfold::test
