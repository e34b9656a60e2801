#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A D-Bus session bus of the test's own (a real dbus-daemon), and a small notification
// server on it that keeps what it was sent, for the tests of desktop notices.

namespace twinfold::test {

// Starts `dbus-daemon --session` on a socket in a folder of its own; stops it when the
// object dies. address() is empty when the daemon could not be started (error() says why).
class SessionBus {
  public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    [[nodiscard]] const std::string& address() const { return m_address; }
    [[nodiscard]] const std::string& error() const { return m_error; }

  private:
    pid_t m_pid = -1;
    std::string m_folder;
    std::string m_address;
    std::string m_error;
};

// One Notify call as the server received it.
struct ReceivedNotice {
    std::string appName;
    std::string icon;
    std::string summary;
    std::string body;
    int urgency = -1;
};

// Owns org.freedesktop.Notifications on the bus at `address` and answers Notify and
// GetCapabilities on a thread of its own until the object dies.
class FakeNotificationServer {
  public:
    FakeNotificationServer(const std::string& address, bool bodyMarkup);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // True once the server owns its name (false: error() says why).
    [[nodiscard]] bool Ready();
    [[nodiscard]] const std::string& error() const { return m_error; }
    // The notices received so far.
    [[nodiscard]] std::vector<ReceivedNotice> Received();
    // Waits until `count` notices have come (for a sender on another thread) and gives them.
    [[nodiscard]] std::vector<ReceivedNotice> WaitFor(size_t count);

    // Called by the bus handlers on the server's thread.
    void Add(ReceivedNotice notice);
    [[nodiscard]] bool bodyMarkup() const { return m_bodyMarkup; }

  private:
    void Serve(std::string address);

    const bool m_bodyMarkup;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_ready = false;
    std::string m_error;
    std::vector<ReceivedNotice> m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace twinfold::test
