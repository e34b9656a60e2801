#include "platform/SystemJournal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/UniqueFd.h"

namespace twinfold {

namespace {

// One datagram is all a daemon takes; long texts (a job with many failures) are cut here
// rather than refused whole.
constexpr size_t kMaxValue = 16 * 1024;

std::string_view Cut(std::string_view value) { return value.substr(0, kMaxValue); }

// A field in the journal's native form: "NAME=value\n", or, for a value with a line break
// in it, the name, a line break, the value's length as 64 bits little-endian, the value and
// a line break.
void AppendField(std::string& datagram, std::string_view name, std::string_view value) {
    value = Cut(value);
    datagram += name;
    if (value.find('\n') == std::string_view::npos) {
        datagram += '=';
        datagram += value;
        datagram += '\n';
        return;
    }
    datagram += '\n';
    uint64_t length = value.size();
    for (int i = 0; i < 8; ++i, length >>= 8) datagram.push_back(static_cast<char>(length & 0xff));
    datagram += value;
    datagram += '\n';
}

bool ValidFieldName(std::string_view name) {
    if (name.empty() || name.front() == '_' || name.size() > 64) return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return !(name.front() >= '0' && name.front() <= '9');
}

int SendDatagram(const std::string& socketPath, const std::string& datagram) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty()) return ENOENT;
    if (socketPath.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return errno;
    ssize_t sent = 0;
    do {
        sent = sendto(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

std::string NativeDatagram(const JournalEntry& entry) {
    std::string datagram;
    AppendField(datagram, "PRIORITY", std::to_string(static_cast<int>(entry.priority)));
    AppendField(datagram, "SYSLOG_IDENTIFIER", kJournalIdentifier);
    AppendField(datagram, "SYSLOG_PID", std::to_string(getpid()));
    AppendField(datagram, "MESSAGE", entry.message);
    for (const auto& [name, value] : entry.fields) {
        if (ValidFieldName(name)) AppendField(datagram, name, value);
    }
    return datagram;
}

// A line in the form of RFC 3164 (user facility), which every syslog daemon reads. Line
// breaks would split it into lines of their own: they become blanks.
std::string SyslogDatagram(const JournalEntry& entry) {
    constexpr int kUserFacility = 1 << 3;
    char stamp[32] = "";
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    std::string text(Cut(entry.message));
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return "<" + std::to_string(kUserFacility + static_cast<int>(entry.priority)) + ">" + stamp +
           " " + kJournalIdentifier + "[" + std::to_string(getpid()) + "]: " + text;
}

}  // namespace

int WriteToJournal(const JournalEntry& entry, const JournalSockets& sockets) {
    const int journal = SendDatagram(sockets.journal, NativeDatagram(entry));
    if (journal == 0) return 0;
    const int syslog = SendDatagram(sockets.syslog, SyslogDatagram(entry));
    return syslog == 0 ? 0 : syslog;
}

}  // namespace twinfold
