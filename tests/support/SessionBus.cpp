#include "SessionBus.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace twinfold::test {

SessionBus::SessionBus() {
    char folder[] = "/tmp/twinfold-bus-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        m_error = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    m_folder = folder;
    const std::string listen = "--address=unix:path=" + m_folder + "/bus";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // The copy made by dup2 stays open across exec, while both original pipe ends close.
        dup2(out[1], STDOUT_FILENO);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
               "--print-address=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end closed, a daemon that exits early gives end of file; otherwise the read below
    // would block for ever.
    close(out[1]);
    // The daemon prints its address once it listens.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (line.empty()) {
        m_error = "dbus-daemon did not start (is it installed?)";
        return;
    }
    m_address = line;
}

SessionBus::~SessionBus() {
    // After a failed fork m_pid is -1, and kill(-1) would signal every process this one may
    // signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

namespace {

// Reads the arguments in the order of the signature "susssasa{sv}i", since a message can only be
// read front to back: five basic values, the actions (skipped), then the hints. The final integer
// is left unread. A negative return makes sd-bus answer with an error, and the notice is then not
// stored.
int OnNotify(sd_bus_message* call, void* data, sd_bus_error* /*error*/) {
    auto* server = static_cast<FakeNotificationServer*>(data);
    ReceivedNotice notice;
    const char* app = nullptr;
    uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    int r = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
    if (r < 0) return r;
    notice.appName = app;
    notice.icon = icon;
    notice.summary = summary;
    notice.body = body;
    if ((r = sd_bus_message_skip(call, "as")) < 0) return r;
    if ((r = sd_bus_message_enter_container(call, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(call, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(call, "s", &key)) < 0) return r;
        // Urgency is expected as a byte inside a variant; without this hint the notice keeps -1.
        // Other hints must still be skipped, or the entry could not be left.
        if (std::strcmp(key, "urgency") == 0) {
            uint8_t urgency = 0;
            if ((r = sd_bus_message_read(call, "v", "y", &urgency)) < 0) return r;
            notice.urgency = urgency;
        } else if ((r = sd_bus_message_skip(call, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(call)) < 0) return r;
    }
    if (r < 0) return r;
    server->Add(std::move(notice));
    return sd_bus_reply_method_return(call, "u", uint32_t{1});
}

int OnGetCapabilities(sd_bus_message* call, void* data, sd_bus_error* /*error*/) {
    auto* server = static_cast<FakeNotificationServer*>(data);
    if (server->bodyMarkup())
        return sd_bus_reply_method_return(call, "as", 2, "body", "body-markup");
    return sd_bus_reply_method_return(call, "as", 1, "body");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", OnGetCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// m_thread is the last member, so the mutex, condition variable and flags exist before Serve()
// uses them. The lambda copies the address, which may therefore die before the thread reads it.
FakeNotificationServer::FakeNotificationServer(const std::string& address, bool bodyMarkup)
    : m_bodyMarkup(bodyMarkup), m_thread([this, address] { Serve(address); }) {}

FakeNotificationServer::~FakeNotificationServer() {
    m_stop = true;
    m_thread.join();
}

// r carries the first failure through the setup steps, each of which runs only if those before it
// succeeded. finish() is called once either way, so Ready() wakes on failure too.
void FakeNotificationServer::Serve(std::string address) {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    const auto finish = [&](const std::string& error) {
        std::lock_guard lock(m_mutex);
        m_started = true;
        m_error = error;
        m_ready = error.empty();
        m_changed.notify_all();
    };
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r >= 0) {
        r = sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", kVtable, this);
    }
    // The name is requested after the object is added, so a client that sees the name finds the
    // methods in place.
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
    finish(r < 0 ? std::string("bus: ") + std::strerror(-r) : std::string());
    while (r >= 0 && !m_stop) {
        r = sd_bus_process(bus, nullptr);
        // A positive result means that work was done and more may be queued, so it waits only
        // after a 0.
        if (r > 0) continue;
        // The limit is in microseconds: an idle thread checks m_stop about every 0.1 s, which
        // bounds how long the destructor's join takes.
        if (r >= 0) r = sd_bus_wait(bus, 100'000);  // wakes up to see m_stop
    }
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
}

bool FakeNotificationServer::Ready() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started; });
    return m_ready;
}

void FakeNotificationServer::Add(ReceivedNotice notice) {
    std::lock_guard lock(m_mutex);
    m_received.push_back(std::move(notice));
    m_changed.notify_all();
}

// Has no time limit, and returns all notices so far, which may be more than `count`.
std::vector<ReceivedNotice> FakeNotificationServer::WaitFor(size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_received.size() >= count; });
    return m_received;
}

std::vector<ReceivedNotice> FakeNotificationServer::Received() {
    std::lock_guard lock(m_mutex);
    return m_received;
}

}  // namespace twinfold::test
