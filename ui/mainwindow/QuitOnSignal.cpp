#include "ui/mainwindow/QuitOnSignal.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace twinfold {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe lives as long as the process: a handler running on another thread while the
// holder goes away must never write into a descriptor number that was closed and reused.
int g_pipe[2] = {-1, -1};
// The write end for the handler; -1 while no object holds the handlers.
volatile sig_atomic_t g_writeFd = -1;
std::atomic<bool> g_taken{false};
struct sigaction g_previous[std::size(kSignals)];
bool g_ours[std::size(kSignals)];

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

void Drain(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

QuitOnSignal::QuitOnSignal(CloseFunction close, QObject* parent)
    : QObject(parent), m_close(std::move(close)) {
    if (g_taken.exchange(true)) return;
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        g_taken = false;
        return;
    }
    m_readFd = g_pipe[0];
    Drain(m_readFd);
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::OnSignal);
    g_writeFd = g_pipe[1];

    struct sigaction action {};
    action.sa_handler = NoteSignal;
    // SA_RESTART: a signal in the middle of a save does not make its writes fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A signal the starter set to be ignored stays ignored (nohup, a background job).
        g_ours[i] = g_previous[i].sa_handler != SIG_IGN;
        if (!g_ours[i]) continue;
        sigaction(kSignals[i], &action, nullptr);
        sigaddset(&unblock, kSignals[i]);
    }
    // A starter may have blocked them too; the ones we take must reach the handler.
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    m_installed = true;
}

QuitOnSignal::~QuitOnSignal() {
    if (!m_installed) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_ours[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    g_writeFd = -1;
    delete m_notifier;
    Drain(m_readFd);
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
    Drain(m_readFd);
    Close();
}

void QuitOnSignal::Close() {
    if (m_closing) return;
    m_closing = true;
    if (m_close) m_close();
}

}  // namespace twinfold
