#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// A socket that stands in for the journal's (or syslog's) and keeps every datagram sent to
// it, for tests where no journal daemon runs.

namespace twinfold::test {

class JournalStandIn {
  public:
    explicit JournalStandIn(std::string path) : m_path(std::move(path)) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        m_bound = m_fd >= 0 &&
                  bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~JournalStandIn() {
        if (m_fd >= 0) close(m_fd);
        unlink(m_path.c_str());
    }
    JournalStandIn(const JournalStandIn&) = delete;
    JournalStandIn& operator=(const JournalStandIn&) = delete;

    [[nodiscard]] bool bound() const { return m_bound; }
    [[nodiscard]] const std::string& path() const { return m_path; }

    // The datagrams received so far (and not taken before), as they came.
    std::vector<std::string> Take() {
        std::vector<std::string> datagrams;
        std::string buffer(256 * 1024, '\0');
        for (;;) {
            const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            datagrams.emplace_back(buffer.data(), static_cast<size_t>(n));
        }
        return datagrams;
    }

    // Waits for the next datagram (for a sender on another thread) and gives it.
    std::string Next() {
        std::string buffer(256 * 1024, '\0');
        const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
        return n < 0 ? std::string() : buffer.substr(0, static_cast<size_t>(n));
    }

    // A datagram of the journal's native form as its fields; empty when it is malformed.
    static std::map<std::string, std::string> Fields(const std::string& datagram) {
        std::map<std::string, std::string> fields;
        size_t at = 0;
        while (at < datagram.size()) {
            const size_t end = datagram.find('\n', at);
            if (end == std::string::npos) return {};
            const std::string line = datagram.substr(at, end - at);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                fields[line.substr(0, equals)] = line.substr(equals + 1);
                at = end + 1;
                continue;
            }
            // NAME, a line break, 64-bit little-endian length, the value, a line break.
            if (end + 9 > datagram.size()) return {};
            uint64_t length = 0;
            for (int i = 7; i >= 0; --i) {
                length = (length << 8) | static_cast<unsigned char>(datagram[end + 1 + i]);
            }
            const size_t valueAt = end + 9;
            if (valueAt + length + 1 > datagram.size() || datagram[valueAt + length] != '\n') {
                return {};
            }
            fields[line] = datagram.substr(valueAt, length);
            at = valueAt + length + 1;
        }
        return fields;
    }

  private:
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace twinfold::test
