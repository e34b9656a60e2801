// A Qt plugin that drives the real Twinfold program from inside, for the process tests: Qt
// loads it into the program at start when QT_QPA_GENERIC_PLUGINS names "twinfoldtestdriver"
// and QT_PLUGIN_PATH holds its folder. It clicks and types into the real windows with QTest,
// as a user would, and writes what it did to a log file the test reads.
//
//   TWINFOLD_TEST_DRIVER_SCRIPT  steps separated by ";":
//                                  add NAME    the "+" button, the name typed, OK
//                                  delete      Job menu, " Delete job", Yes
//   TWINFOLD_TEST_DRIVER_LOG     the log: "ready" once the window shows, then "added NAME" or
//                                "deleted" after each step has returned, "message TEXT" for
//                                every message box (answered Yes or OK; an offer to retry is
//                                declined), "jobs N" (the job buttons shown) after each step,
//                                and "done" at the end.
//
// The plugin sees the program only through its windows (object names and places), so it
// never shares code with it.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// Where the job editor's OK button sits in the editor.
constexpr QRect kEditorOk(408, 512, 66, 25);

class Driver : public QObject {
  public:
    Driver() {
        m_steps =
            qEnvironmentVariable("TWINFOLD_TEST_DRIVER_SCRIPT").split(u';', Qt::SkipEmptyParts);
        m_log = qEnvironmentVariable("TWINFOLD_TEST_DRIVER_LOG");
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
    }

  private:
    void Log(const QString& line) {
        if (std::FILE* file = std::fopen(m_log.toLocal8Bit().constData(), "a")) {
            std::fputs((line + u'\n').toUtf8().constData(), file);
            std::fclose(file);
        }
    }

    static QWidget* MainWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"TwinfoldFom" && widget->isVisible()) return widget;
        }
        return nullptr;
    }

    // Every action runs from a timer of its own: the poll's timer does not fire again while its
    // handler runs, and an action may wait in the nested loop of a window it opens.
    void Later(std::function<void()> action) { QTimer::singleShot(0, this, std::move(action)); }

    // Runs on every tick: answers message boxes and dialogs that are waiting for the current
    // step, and starts the next step once the window is idle.
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
            if (m_answered.contains(box)) return;
            m_answered.insert(box);
            Log(QStringLiteral("message ") + box->text().replace(u'\n', u' '));
            // Questions are answered yes, offers to retry are declined.
            for (const auto kind : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Discard,
                                    QMessageBox::Close, QMessageBox::Cancel, QMessageBox::No}) {
                if (QAbstractButton* answer = box->button(kind)) {
                    QPointer<QAbstractButton> button(answer);
                    Later([button] {
                        if (button) QTest::mouseClick(button, Qt::LeftButton);
                    });
                    break;
                }
            }
            return;
        }
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu && menu->isVisible() && !m_pendingEntry.isEmpty()) {
            QAction* entry = menu->findChild<QAction*>(m_pendingEntry);
            m_pendingEntry.clear();
            if (entry != nullptr) {
                QPointer<QMenu> shown(menu);
                Later([shown, entry] {
                    if (shown)
                        QTest::mouseClick(shown, Qt::LeftButton, {},
                                          shown->actionGeometry(entry).center());
                });
            }
            return;
        }
        if (m_pendingDialog && modal != nullptr && modal->isVisible() &&
            modal->objectName() != u"TwinfoldFom") {
            auto act = std::move(m_pendingDialog);
            m_pendingDialog = nullptr;
            QPointer<QWidget> dialog(modal);
            Later([dialog, act] {
                if (dialog) act(dialog);
            });
            return;
        }
        if (m_running) return;
        QWidget* window = MainWindow();
        if (window == nullptr || window->windowHandle() == nullptr ||
            !window->windowHandle()->isExposed()) {
            return;
        }
        if (!m_ready) {
            m_ready = true;
            Log(QStringLiteral("ready"));
        }
        if (m_steps.isEmpty()) {
            if (!m_done) Log(QStringLiteral("done"));
            m_done = true;
            return;
        }
        m_running = true;
        const QString step = m_steps.takeFirst().trimmed();
        QPointer<QWidget> target(window);
        Later([this, target, step] {
            if (target) RunStep(target, step);
            m_running = false;
        });
    }

    void RunStep(QWidget* window, const QString& step) {
        if (step.startsWith(u"add ")) {
            const QString name = step.mid(4);
            m_pendingDialog = [name](QWidget* editor) {
                auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("edit_TaskName"));
                if (edit != nullptr) QTest::keyClicks(edit, name);
                if (QWidget* ok = editor->childAt(kEditorOk.center())) {
                    QTest::mouseClick(ok, Qt::LeftButton);
                }
            };
            Click(window, "bt_addtask");
            Log(QStringLiteral("added ") + name);
        } else if (step == u"delete") {
            m_pendingEntry = QStringLiteral("Delete1");
            Click(window, "jobbutton");
            // A menu that opens without a nested loop is answered by the next ticks.
            while (!m_pendingEntry.isEmpty() || QApplication::activePopupWidget() != nullptr ||
                   QApplication::activeModalWidget() != nullptr) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            Log(QStringLiteral("deleted"));
        } else {
            Log(QStringLiteral("unknown step ") + step);
        }
        int shown = 0;
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->objectName().startsWith(u"JobButton") && child->isVisible()) ++shown;
        }
        Log(QStringLiteral("jobs %1").arg(shown));
    }

    void Click(QWidget* window, const char* name) {
        auto* control = window->findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr) {
            Log(QStringLiteral("no control ") + QString::fromLatin1(name));
            return;
        }
        QTest::mouseClick(control, Qt::LeftButton);
    }

    QStringList m_steps;
    QString m_log;
    QTimer m_poll;
    std::function<void(QWidget*)> m_pendingDialog;
    QString m_pendingEntry;
    QSet<QObject*> m_answered;
    bool m_running = false;
    bool m_ready = false;
    bool m_done = false;
};

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "TestDriverPlugin.json")

  public:
    QObject* create(const QString&, const QString&) override { return new Driver; }
};

}  // namespace

#include "TestDriverPlugin.moc"
