#include "ui/QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace twinfold {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no object holds the handlers.
volatile sig_atomic_t g_writeFd = -1;
std::atomic<bool> g_taken{false};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void NoteSignal(int signal) {
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // A full pipe already holds a wake-up; the byte is not needed then.
        (void)!write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

QuitOnSignal::QuitOnSignal(CloseFunction close, QObject* parent)
    : QObject(parent), m_close(std::move(close)) {
    if (g_taken.exchange(true)) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_taken = false;
        return;
    }
    m_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::OnSignal);

    struct sigaction action {};
    action.sa_handler = NoteSignal;
    // SA_RESTART: a signal in the middle of a save does not make its writes fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
    // A parent may have started us with these signals blocked; they must reach the handler.
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal : kSignals) sigaddset(&mask, signal);
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    m_installed = true;
}

QuitOnSignal::~QuitOnSignal() {
    if (!m_installed) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    delete m_notifier;
    close(writeFd);
    close(m_readFd);
    g_taken = false;
}

void QuitOnSignal::WatchSession(QGuiApplication& app) {
#if QT_CONFIG(sessionmanager)
    // The session manager waits for commitData to return; the direct connection runs the
    // close while it waits, as Qt asks of this signal.
    connect(
        &app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Close(); },
        Qt::DirectConnection);
#endif
    connect(&app, &QCoreApplication::aboutToQuit, this, &QuitOnSignal::Close);
}

void QuitOnSignal::OnSignal() {
    char buffer[64];
    while (read(m_readFd, buffer, sizeof buffer) > 0) {
    }
    Close();
}

void QuitOnSignal::Close() {
    if (m_closing) return;
    m_closing = true;
    if (m_close) m_close();
}

}  // namespace twinfold
