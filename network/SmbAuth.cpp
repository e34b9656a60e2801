/*
 * Settles which logon a server gets: the user's credentials file first, then a login name for
 * Kerberos, then guest. LogonFor reads the file anew and hands a refusal on inside the logon,
 * while Refusal answers the same question beforehand from a remembered verdict, tied to what lstat
 * said about the file. Passwords travel in SmbLogon objects, whose moves and destructor keep old
 * ones from lingering. The mutex guards that remembered verdict alone.
 */
#include "network/SmbAuth.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/TextTrim.h"
#include "platform/UniqueFd.h"

namespace twinfold {

namespace {

void Wipe(std::string& secret) {
    if (!secret.empty()) {
        // Must run before clear(), after which size() is 0 and nothing would be overwritten.
        explicit_bzero(secret.data(), secret.size());
        secret.clear();
    }
}

std::string LoginName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives result 0 with a null pointer, so both are tested. The name
    // points into the local buffer and is copied into the returned string before that goes away.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

// Reads a small file whole through a handle that was checked, so that the check and the
// read concern the same file.
bool ReadCheckedFile(int fd, std::string& content) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) {
            return true;
        }
        // The size is tested before the append, so content can pass 64 KiB by up to one buffer:
        // 65536 bytes still pass and may grow to 69632. On failure the part already read stays in
        // content for the caller to wipe.
        if (n < 0 || content.size() > 64 * 1024) {
            return false;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

SmbLogon::SmbLogon(std::string domainName, std::string userName, std::string secret)
    : domain(std::move(domainName)), user(std::move(userName)), password(std::move(secret)) {}

SmbLogon::SmbLogon(SmbLogon&& other) noexcept
    : domain(std::move(other.domain)),
      user(std::move(other.user)),
      guest(other.guest),
      refusal(other.refusal) {
    password.swap(other.password);
}

SmbLogon& SmbLogon::operator=(SmbLogon&& other) noexcept {
    if (this != &other) {
        domain = std::move(other.domain);
        user = std::move(other.user);
        // Wiped before the swap; otherwise the old password would move into other and live as long
        // as it does.
        Wipe(password);
        password.swap(other.password);
        guest = other.guest;
        refusal = other.refusal;
    }
    return *this;
}

SmbLogon::~SmbLogon() { Wipe(password); }

SmbLogon GuestLogon() {
    SmbLogon logon("", "guest", "guest");
    // AuthenticateCallback allows the automatic anonymous logon for this flag alone; a credentials
    // file naming the user "guest" does not set it.
    logon.guest = true;
    return logon;
}

CredentialsFile ReadSmbCredentialsFile(const std::string& path) {
    CredentialsFile result;
    // O_NOFOLLOW makes a symbolic link in the last place fail, which counts as refused, not
    // absent. O_NONBLOCK keeps a FIFO from blocking the open until a writer comes; the fstat below
    // then turns it away.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT && errno != ENOTDIR) {
            result.status = CredentialsFile::kRefused;
            result.code = kErrorCredentialsUnreadable;
            result.note = std::string("cannot be opened (") + std::strerror(errno) + ")";
        }
        return result;
    }
    // Refused from here on, until a user name has been found; an early return therefore cannot
    // pass for an absent file.
    result.status = CredentialsFile::kRefused;
    struct stat st {};
    std::string content;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.code = kErrorCredentialsUnreadable;
        result.note = "not a regular file";
    } else if (st.st_uid != geteuid()) {
        result.code = kErrorCredentialsForeignOwner;
        result.note = "belongs to another user";
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Any group or other bit is enough: 0640 leaves 040 and is refused, 0600 leaves 0.
        result.code = kErrorCredentialsOpenToOthers;
        result.note = "other users may read or change it (make it private: chmod 600)";
    } else if (!ReadCheckedFile(fd.get(), content)) {
        result.code = kErrorCredentialsUnreadable;
        result.note = "cannot be read";
    }
    fd.Reset();
    // Each refusal above sets a note, so an empty one means the content was read whole.
    if (!result.note.empty()) {
        Wipe(content);
        return result;
    }

    SmbLogon logon;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string_view line =
            TrimBlanksAndControls(std::string_view(content).substr(start, end - start));
        start = end + 1;
        // The first equals sign splits the line, so "password=a=b" gives the value "a=b".
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string::npos) {
            continue;
        }
        const std::string_view key = TrimBlanksAndControls(line.substr(0, equals));
        const std::string_view value = TrimBlanksAndControls(line.substr(equals + 1));
        if (key == "username") {
            logon.user.assign(value);
        } else if (key == "password") {
            // With repeated lines the last one wins; the earlier password is wiped before it is
            // replaced.
            Wipe(logon.password);
            logon.password.assign(value);
        } else if (key == "domain") {
            logon.domain.assign(value);
        }
    }
    // Only after the loop, since key and value are views into content; the logon holds its own
    // copies.
    Wipe(content);
    if (logon.user.empty()) {
        result.code = kErrorCredentialsNoUser;
        result.note = "names no user (username=...)";
        return result;
    }
    result.status = CredentialsFile::kRead;
    result.logon = std::move(logon);
    return result;
}

bool HasKerberosTicketCache() {
    struct stat st {};
    const char* name = std::getenv("KRB5CCNAME");
    if (name != nullptr && *name != '\0') {
        std::string_view cache(name);
        // "FILE:/tmp/x" and "/tmp/x" name the same cache. Only the file's existence is tested, not
        // whether its tickets are still valid, and a missing one does not lead on to the default
        // cache.
        if (cache.rfind("FILE:", 0) == 0) {
            cache.remove_prefix(5);
        } else if (cache.find(':') != std::string_view::npos) {
            return true;  // a keyring, KCM or directory cache: libsmbclient asks it itself
        }
        return stat(std::string(cache).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    const std::string fallback = "/tmp/krb5cc_" + std::to_string(geteuid());
    return stat(fallback.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool UserSmbAuthenticator::UseKerberos() const { return HasKerberosTicketCache(); }

SmbLogon UserSmbAuthenticator::LogonFor(std::string_view /*server*/, std::string_view /*share*/) {
    CredentialsFile file = ReadSmbCredentialsFile(SmbCredentialsPath());
    if (file.status == CredentialsFile::kRead) {
        // Moved explicitly, because returning a member would otherwise copy the password.
        return std::move(file.logon);
    }
    if (file.status == CredentialsFile::kRefused) {
        // Carries the code and no names; AuthenticateCallback checks the code before it looks at
        // the user.
        SmbLogon refused;
        refused.refusal = file.code;
        return refused;
    }
    if (UseKerberos()) {
        // The ticket speaks for the user; the name lets libsmbclient find it.
        return SmbLogon("", LoginName(), "");
    }
    return GuestLogon();
}

ErrorCode UserSmbAuthenticator::Refusal() {
    const std::string path = SmbCredentialsPath();
    struct stat st {};
    // lstat, like the open with O_NOFOLLOW, looks at a link itself and not at its target.
    const bool present = !path.empty() && lstat(path.c_str(), &st) == 0;
    std::lock_guard lock(m_mutex);
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The change time catches edits that put size and last-write time back, and a chmod that mends
    // a refused file.
    if (m_known && present == m_present &&
        (!present || (st.st_dev == m_seen.st_dev && st.st_ino == m_seen.st_ino &&
                      st.st_mode == m_seen.st_mode && st.st_uid == m_seen.st_uid &&
                      st.st_size == m_seen.st_size && same(st.st_mtim, m_seen.st_mtim) &&
                      same(st.st_ctim, m_seen.st_ctim)))) {
        return m_refusal;
    }
    // Only the verdict is kept, never the logon itself.
    const CredentialsFile file = present ? ReadSmbCredentialsFile(path) : CredentialsFile{};
    m_known = true;
    m_present = present;
    // This state was taken before the read. If the file changed in between, the next call sees a
    // difference and reads it again, so a stale verdict does not stick.
    m_seen = st;
    m_refusal = file.status == CredentialsFile::kRefused ? file.code : ErrorCode();
    return m_refusal;
}

}  // namespace twinfold
