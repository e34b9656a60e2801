#include "ui/mainwindow/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/DataFolder.h"

namespace twinfold {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kLockFileName[] = "instance.lock";
// A socket address holds 108 bytes; Qt binds through a temporary name beside the final one,
// which stays shorter than this.
constexpr qsizetype kMaxSocketPath = 100;
// The record in the lock file is one short line; anything longer is not ours.
constexpr size_t kMaxRecord = 256;
// Starts handled at once; more are dropped (a later start retries).
constexpr int kMaxPendingConnections = 16;
// A connection that does not say its message in this time is dropped.
constexpr int kMessageWaitMs = 5000;
constexpr milliseconds kRetryPause{100};

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString PathText(const std::string& path) { return QString::fromStdString(path); }

// Whether the other end of a connected local socket runs as this process's user.
bool PeerIsUs(qintptr descriptor) {
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (descriptor < 0 ||
        getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return false;
    }
    return peer.uid == geteuid();
}

// A folder only this user can enter and write: owned by us, no rights for group or others.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && folder.front() == '/' && lstat(folder.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

void Drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

}  // namespace

SingleInstance::SingleInstance(std::string dataFolder, QObject* parent)
    : QObject(parent),
      m_dataFolder(std::move(dataFolder)),
      m_lockPath(m_dataFolder + "/" + kLockFileName) {}

SingleInstance::~SingleInstance() { StopListening(); }

void SingleInstance::StopListening() {
    // The socket goes while the lock is still held: a start that takes the lock after us
    // must never lose its fresh socket to our clean-up.
    delete m_server;
    m_server = nullptr;
    if (!m_address.isEmpty() && m_lockFd.valid()) {
        (void)ftruncate(m_lockFd.get(), 0);
    }
    m_address.clear();
}

void SingleInstance::connectNotify(const QMetaMethod& signal) {
    if (signal != QMetaMethod::fromSignal(&SingleInstance::StartRequested)) return;
    // Queued: the connection being made is complete by the time they arrive.
    for (; m_unheardStarts > 0; --m_unheardStarts) {
        QMetaObject::invokeMethod(this, &SingleInstance::Announce, Qt::QueuedConnection);
    }
}

void SingleInstance::Announce() {
    if (isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::StartRequested))) {
        emit StartRequested();
    } else {
        ++m_unheardStarts;
    }
}

QString SingleInstance::SocketFileName(const std::string& dataFolder) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256);
    return QStringLiteral("twinfold-%1.sock").arg(QString::fromLatin1(hash.toHex().left(16)));
}

SingleInstance::Role SingleInstance::Claim() {
    m_lastError.clear();
    const Clock::time_point deadline = Clock::now() + m_patience;
    for (;;) {
        switch (TakeLock()) {
            case LockResult::kTaken:
                Listen();
                return Role::kPrimary;
            case LockResult::kFailed:
                return Role::kFailed;
            case LockResult::kBusy:
                break;
        }
        // A running instance that is still starting has not recorded its place yet; one that
        // is ending may vanish, and then the lock above is ours on the next round.
        const QString address = RecordedAddress();
        if (!address.isEmpty()) {
            switch (TryHandover(address, deadline)) {
                case Handover::kDone:
                    m_lastError.clear();
                    return Role::kHandedOver;
                case Handover::kRefused:
                    m_lastError =
                        tr("The program listening at %1 runs as another user.").arg(address);
                    break;
                case Handover::kRetry:
                    break;
            }
        }
        const int left = Remaining(deadline);
        if (left <= 0) {
            if (m_lastError.isEmpty()) {
                m_lastError = tr("Twinfold is already running for the data folder %1, but it "
                                 "does not answer.")
                                  .arg(PathText(m_dataFolder));
            }
            return Role::kFailed;
        }
        std::this_thread::sleep_for(std::min(kRetryPause, milliseconds(left)));
    }
}

SingleInstance::LockResult SingleInstance::TakeLock() {
    if (!m_lockFd.valid()) {
        if (const int err = EnsureFolder(m_dataFolder, 0700); err != 0) {
            m_lastError =
                tr("Cannot use the data folder %1: %2").arg(PathText(m_dataFolder), ErrnoText(err));
            return LockResult::kFailed;
        }
        // O_NONBLOCK: a FIFO put in the lock file's place must not hang the start.
        UniqueFd fd(open(m_lockPath.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
        if (!fd.valid()) {
            const int err = errno;
            m_lastError = err == ELOOP ? tr("The lock file %1 is a symbolic link; Twinfold does "
                                            "not follow it.")
                                             .arg(PathText(m_lockPath))
                                       : tr("Cannot open the lock file %1: %2")
                                             .arg(PathText(m_lockPath), ErrnoText(err));
            return LockResult::kFailed;
        }
        struct stat info {};
        if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            m_lastError =
                tr("The lock file %1 is not a plain file of this user.").arg(PathText(m_lockPath));
            return LockResult::kFailed;
        }
        m_lockFd = std::move(fd);
    }
    for (;;) {
        if (flock(m_lockFd.get(), LOCK_EX | LOCK_NB) == 0) return LockResult::kTaken;
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EWOULDBLOCK) return LockResult::kBusy;
        m_lastError = tr("Cannot lock %1: %2").arg(PathText(m_lockPath), ErrnoText(err));
        return LockResult::kFailed;
    }
}

void SingleInstance::Listen() {
    // A dead instance's record names a place nobody listens at any more.
    if (ftruncate(m_lockFd.get(), 0) != 0) {
        m_lastError =
            tr("Cannot write the lock file %1: %2").arg(PathText(m_lockPath), ErrnoText(errno));
    }
    const QString name = SocketFileName(m_dataFolder);
    QStringList candidates;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime.toStdString())) {
        candidates << QFile::decodeName(runtime) + QLatin1Char('/') + name;
    }
    if (IsPrivateFolder(m_dataFolder)) {
        candidates << PathText(m_dataFolder) + QLatin1Char('/') + name;
    }
    // No file, so nothing to go stale and no path length; only the peer check guards it, and
    // a random part keeps another user from taking the name first. The name begins with '/'
    // so that Qt takes it as it stands instead of putting the temporary folder before it,
    // which a later start with another $TMPDIR would not find.
    candidates << QStringLiteral("@/twinfold-%1-%2")
                      .arg(geteuid())
                      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    for (const QString& candidate : candidates) {
        if (!candidate.startsWith(QLatin1Char('@')) &&
            QFile::encodeName(candidate).size() >= kMaxSocketPath) {
            continue;
        }
        if (ListenAt(candidate)) {
            m_address = candidate;
            RecordAddress();
            if (QCoreApplication* app = QCoreApplication::instance()) {
                connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::StopListening);
            }
            return;
        }
    }
    m_lastError = tr("Cannot listen for later starts of Twinfold: %1")
                      .arg(m_server != nullptr ? m_server->errorString() : QString());
}

bool SingleInstance::ListenAt(const QString& address) {
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setMaxPendingConnections(kMaxPendingConnections);
    QString name = address;
    if (address.startsWith(QLatin1Char('@'))) {
        m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        name = address.mid(1);
    } else {
        const QByteArray path = QFile::encodeName(address);
        struct stat info {};
        if (lstat(path.constData(), &info) == 0) {
            // We hold the lock, so a socket here belongs to an instance that is gone, or to
            // someone who put it in our way. Anything else may be a user's file: left alone.
            if (!S_ISSOCK(info.st_mode) || unlink(path.constData()) != 0) return false;
        }
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
    }
    if (!m_server->listen(name)) return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return true;
}

void SingleInstance::RecordAddress() {
    const QByteArray line = QFile::encodeName(m_address) + '\n';
    size_t done = 0;
    while (done < static_cast<size_t>(line.size())) {
        const ssize_t n = pwrite(m_lockFd.get(), line.constData() + done, line.size() - done,
                                 static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_lastError =
                tr("Cannot write the lock file %1: %2").arg(PathText(m_lockPath), ErrnoText(errno));
            return;
        }
        done += static_cast<size_t>(n);
    }
}

QString SingleInstance::RecordedAddress() const {
    char buffer[kMaxRecord];
    ssize_t n;
    do {
        n = pread(m_lockFd.get(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    // A record being written (no newline yet) or one that is not ours is read as none.
    if (n < 2 || static_cast<size_t>(n) == sizeof buffer || buffer[n - 1] != '\n') return {};
    const QByteArray line(buffer, n - 1);
    if (line.contains('\n') || line.contains('\0')) return {};
    if (line.startsWith('@')) return QString::fromLatin1(line);
    if (!line.startsWith('/') || line.size() >= kMaxSocketPath) return {};
    return QFile::decodeName(line);
}

SingleInstance::Handover SingleInstance::TryHandover(const QString& address,
                                                     Clock::time_point deadline) {
    QLocalSocket socket;
    QString name = address;
    if (address.startsWith(QLatin1Char('@'))) {
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        name = address.mid(1);
    }
    socket.connectToServer(name);
    if (!socket.waitForConnected(std::max(1, Remaining(deadline)))) return Handover::kRetry;
    if (!PeerIsUs(socket.socketDescriptor())) return Handover::kRefused;
    const qsizetype messageLength = sizeof kStartMessage - 1;
    if (socket.write(kStartMessage, messageLength) != messageLength) return Handover::kRetry;
    const qsizetype answerLength = sizeof kAcknowledgement - 1;
    QByteArray answer;
    while (answer.size() < answerLength) {
        const int left = Remaining(deadline);
        if (left <= 0 || !socket.waitForReadyRead(left)) return Handover::kRetry;
        answer += socket.read(answerLength - answer.size());
    }
    return answer == QByteArray(kAcknowledgement, answerLength) ? Handover::kDone
                                                                : Handover::kRetry;
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!PeerIsUs(socket->socketDescriptor()) ||
            m_pendingConnections >= kMaxPendingConnections) {
            Drop(socket);
            continue;
        }
        ++m_pendingConnections;
        connect(socket, &QObject::destroyed, this, [this] { --m_pendingConnections; });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kMessageWaitMs, socket, [socket] { Drop(socket); });
        // Bytes that came with the connection may already be waiting.
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket) {
    if (socket->state() != QLocalSocket::ConnectedState) return;
    const QByteArray expected(kStartMessage, sizeof kStartMessage - 1);
    if (socket->bytesAvailable() < expected.size()) {
        // Only a beginning of the message may wait for the rest.
        if (!expected.startsWith(socket->peek(expected.size()))) Drop(socket);
        return;
    }
    if (socket->bytesAvailable() > expected.size() || socket->read(expected.size()) != expected) {
        Drop(socket);
        return;
    }
    socket->write(kAcknowledgement, sizeof kAcknowledgement - 1);
    socket->disconnectFromServer();
    // The receiver runs from the event loop, not from inside the socket's notification.
    QMetaObject::invokeMethod(this, &SingleInstance::Announce, Qt::QueuedConnection);
}

}  // namespace twinfold
