#pragma once

#include <QObject>

#include <functional>

class QGuiApplication;
class QSocketNotifier;

namespace twinfold {

// Closes the program the way Exit does when the system, not the user, ends it:
//  - SIGTERM: `kill`, and systemd when the user's session or the machine goes down (logind
//    sends SIGTERM to the session's processes, SIGKILL only after a grace period);
//  - SIGINT: Ctrl+C in the terminal that started the program;
//  - SIGHUP: that terminal went away;
//  - the desktop session ending: on X11 desktops with session management (XSMP: Plasma, Xfce,
//    GNOME for X11 programs) the session manager asks each program to save its data, which Qt
//    reports as commitDataRequest, and then tells it to die, which Qt turns into quit() and so
//    aboutToQuit. Wayland has no such protocol: there the compositor closes the windows or the
//    session's processes get SIGTERM.
//
// The signal handlers only write a byte to a pipe (the one thing a handler may safely do); the
// close function runs later on the thread that made this object, from its event loop. The
// close function runs at most once: signals that come while it runs, or after it, are taken
// and dropped, so a second Ctrl+C or a repeated SIGTERM cannot kill the program while it is
// saving. Only one object may hold the handlers at a time.
class QuitOnSignal : public QObject {
    Q_OBJECT

  public:
    using CloseFunction = std::function<void()>;

    // Installs the handlers for SIGTERM, SIGINT and SIGHUP; a signal the program was started
    // with set to be ignored (nohup, a background job of a shell) stays ignored.
    explicit QuitOnSignal(CloseFunction close, QObject* parent = nullptr);
    // Puts the handlers that were there before back: keep this object alive until the program
    // has saved what it saves on the way out.
    ~QuitOnSignal() override;
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

    // False when the handlers could not be installed (another object holds them, or the
    // system refused a pipe); the program then ends on these signals as it would without us.
    [[nodiscard]] bool Installed() const { return m_installed; }

    // Also closes when the desktop session ends: commitDataRequest and aboutToQuit call the
    // same close function (still at most once).
    void WatchSession(QGuiApplication& app);

    // The program is closing its own way (Exit): later signals and the session's end do
    // nothing more.
    void NoteClosing() { m_closing = true; }

    [[nodiscard]] bool Closing() const { return m_closing; }

  private:
    void OnSignal();
    void Close();

    CloseFunction m_close;
    QSocketNotifier* m_notifier = nullptr;
    int m_readFd = -1;
    bool m_installed = false;
    bool m_closing = false;
};

}  // namespace twinfold
