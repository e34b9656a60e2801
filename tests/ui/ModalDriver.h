#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Driving modal windows from a test: the action is queued before the call that shows the
// window (exec() does not return until the window closes) and runs as soon as the window is
// the active modal one.

namespace twinfold::test {

// Runs `act` on the next modal window of type W once it is shown; checks again every few
// milliseconds while the event loop runs. The watch ends when the returned object is
// dropped, whether or not the window came.
template <typename W>
[[nodiscard]] std::unique_ptr<QTimer> WhenShown(std::function<void(W*)> act) {
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible()) {
            return;
        }
        timer->stop();
        act(window);
    });
    timer->start();
    return poll;
}

// The same for the next popup menu (QMenu::exec does not return until it closes either).
[[nodiscard]] inline std::unique_ptr<QTimer> WhenMenuShown(std::function<void(QMenu*)> act) {
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        timer->stop();
        act(menu);
    });
    timer->start();
    return poll;
}

// The entry of a menu with the given text; nullptr when it has none.
inline QAction* MenuEntry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// A left click on a menu's entry.
inline void ClickEntry(QMenu* menu, const QString& text) {
    QAction* action = MenuEntry(menu, text);
    if (action == nullptr) {
        menu->close();
        return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// A left click in the middle of a control (picture buttons, page buttons).
inline void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

// A left click on a check box's or radio button's indicator.
inline void Tick(QWidget* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

}  // namespace twinfold::test
