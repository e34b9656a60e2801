/*
 * Finds a display by connecting to it: the environment names the candidates, Wayland is tried
 * before X11, and the first that accepts gives the returned string. A candidate becomes one or
 * more socket addresses, local or TCP, which all go through the same time-limited connect. Nothing
 * is sent and the socket is closed again, so the answer holds only for the moment of the call.
 */
#include "schedule/DisplayProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace twinfold::schedule {

namespace {

// The longest a display server on another machine is given to accept.
constexpr int kConnectMilliseconds = 5000;
constexpr int kFirstX11Port = 6000;

// Connects without waiting longer than the limit; true when the other side accepted.
bool ConnectsWithin(int fd, const sockaddr* address, socklen_t length) {
    // The descriptor stays non-blocking afterwards, which does not matter to the callers here, as
    // they close it at once.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    if (connect(fd, address, length) == 0) return true;
    // EINPROGRESS means that the connection is still being made; any other error counts as no
    // answer.
    if (errno != EINPROGRESS) return false;
    pollfd watch{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = poll(&watch, 1, kConnectMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // A socket turns writable when the connection fails too, so the outcome has to be read from
    // SO_ERROR.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// `abstractName` puts the path in Linux's abstract namespace, where X servers listen too.
bool LocalSocketAnswers(const std::string& path, bool abstractName) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstractName ? 1 : 0;
    // The array holds 108 bytes on Linux, so a path may have 107 at most, which leaves a zero of
    // the cleared struct to end it. An abstract name may have 106, as its leading zero and the
    // same strict limit take one each.
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name is counted to its last byte; a path takes its terminating zero along.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstractName ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered = ConnectsWithin(fd, reinterpret_cast<const sockaddr*>(&address), length);
    close(fd);
    return answered;
}

bool TcpAnswers(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool answered = false;
    // A host can have several addresses, such as one for IPv6 and one for IPv4; each is tried
    // under its own time limit until one accepts.
    for (const addrinfo* at = found; at != nullptr && !answered; at = at->ai_next) {
        const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        answered = ConnectsWithin(fd, at->ai_addr, at->ai_addrlen);
        close(fd);
    }
    freeaddrinfo(found);
    return answered;
}

bool WaylandAnswers(const std::string& display, const std::string& runtimeFolder) {
    if (display.starts_with('/')) return LocalSocketAnswers(display, false);
    if (runtimeFolder.empty() || !runtimeFolder.starts_with('/')) return false;
    return LocalSocketAnswers(runtimeFolder + "/" + display, false);
}

bool X11Answers(const std::string& display) {
    // The last colon divides, so a host with colons of its own keeps them: "::1:0" gives host
    // "::1" and display 0.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    // Drops the screen, so "0.1" becomes "0"; without a dot, find gives npos and the number stays
    // whole.
    number = number.substr(0, number.find('.'));
    int value = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must be used up to its end, which refuses "0a", and may be 59535 at most, since
    // 6000 + 59535 is the last port.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() || value < 0 ||
        value > 65535 - kFirstX11Port) {
        return false;
    }
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        return LocalSocketAnswers(path, true) || LocalSocketAnswers(path, false);
    }
    // Display N of a host listens on port 6000 + N, so "host:1" is tried on 6001.
    return TcpAnswers(host, kFirstX11Port + value);
}

}  // namespace

std::string ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives a null pointer, from which a std::string must not be made.
    return value == nullptr ? std::string() : std::string(value);
}

std::string ReachableDisplay(const EnvironmentReader& environment) {
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (!wayland.empty() && WaylandAnswers(wayland, environment("XDG_RUNTIME_DIR"))) {
        return "wayland:" + wayland;
    }
    const std::string x11 = environment("DISPLAY");
    // Reached also when WAYLAND_DISPLAY is set but does not answer, so a stale value does not hide
    // a working X server.
    if (!x11.empty() && X11Answers(x11)) return "x11:" + x11;
    return {};
}

}  // namespace twinfold::schedule
