#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <string>

#include "platform/UniqueFd.h"

class QLocalServer;
class QLocalSocket;

namespace twinfold {

// One running program per data folder. The first process to start takes an exclusive lock on
// "instance.lock" in the data folder for its whole life and listens on a local socket; a later
// start finds the lock taken, hands itself over through the socket and ends, so two processes
// never hold (and save) the same task list. The kernel drops the lock when a process dies in
// any way, so a crash never keeps the next start out.
//
// The lock file records where the running process listens: $XDG_RUNTIME_DIR when it is the
// user's own private folder, else the data folder, else (for paths too long for a socket
// address) an abstract socket name. A later start reads the place from there, so the two
// processes need not agree on their environment.
//
// Both ends check that the other end runs as the same user; a connection from anyone else is
// dropped without an answer.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role {
        kPrimary,     // this process is the one instance; it listens for later starts
        kHandedOver,  // a running instance took the start over; this process should end (0)
        kFailed,      // neither: LastError() says why; this process must not run
    };

    explicit SingleInstance(std::string dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Decides this process's role; called once, before the task list is read. A later start
    // waits here (blocking, without spinning) up to the handover patience for a running
    // instance that is still starting to listen and answer.
    [[nodiscard]] Role Claim();

    // Why Claim failed, or why a primary could not listen (it still runs; later starts then
    // fail with a message instead of running beside it). Empty when nothing went wrong.
    [[nodiscard]] const QString& LastError() const { return m_lastError; }

    // Where the primary listens: a socket path, or "@name" for an abstract socket name.
    // Empty before Claim, in a later start, or when no place could be used.
    [[nodiscard]] const QString& ListeningAddress() const { return m_address; }

    // Stops answering later starts, for a primary that is ending: the socket goes at once
    // (while the lock is still held), so a start from now on waits for the lock and becomes
    // the next primary instead of handing itself to a process that will not act on it. Runs
    // by itself when the application's event loop is about to end.
    void StopListening();

    // How long a later start tries to reach a running instance (default 10 s).
    void SetHandoverPatience(std::chrono::milliseconds patience) { m_patience = patience; }

    // The socket's file name for a data folder: "twinfold-<hash of the path>.sock".
    [[nodiscard]] static QString SocketFileName(const std::string& dataFolder);

    // The fixed texts of the handover: what a later start sends and what it gets back.
    static constexpr char kStartMessage[] = "twinfold:start\n";
    static constexpr char kAcknowledgement[] = "twinfold:ok\n";

  signals:
    // A later start handed itself over (once per start). Starts that came before anything
    // was connected to this signal are delivered to the first connection.
    void StartRequested();

  protected:
    void connectNotify(const QMetaMethod& signal) override;

  private:
    enum class LockResult { kTaken, kBusy, kFailed };

    LockResult TakeLock();
    void Listen();
    bool ListenAt(const QString& address);
    void RecordAddress();
    [[nodiscard]] QString RecordedAddress() const;
    enum class Handover { kDone, kRetry, kRefused };
    Handover TryHandover(const QString& address, std::chrono::steady_clock::time_point deadline);
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void Announce();

    std::string m_dataFolder;
    std::string m_lockPath;
    UniqueFd m_lockFd;
    QLocalServer* m_server = nullptr;
    QString m_address;
    QString m_lastError;
    std::chrono::milliseconds m_patience{10000};
    int m_pendingConnections = 0;
    int m_unheardStarts = 0;
};

}  // namespace twinfold
