#include "network/SmbAuth.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/TextTrim.h"
#include "platform/UniqueFd.h"

namespace twinfold {

namespace {

void Wipe(std::string& secret) {
    if (!secret.empty()) {
        explicit_bzero(secret.data(), secret.size());
        secret.clear();
    }
}

std::string LoginName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_dir;
    }
    return "/";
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
        if (n < 0 || content.size() > 64 * 1024) {
            return false;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

// Tells the user once per file and reason why a credentials file was not used; the program
// has no other place for this in the core.
void WarnOnce(const std::string& path, const std::string& note) {
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    if (told.insert(path + '\n' + note).second) {
        std::fprintf(stderr, "Twinfold: SMB credentials file %s not used: %s\n", path.c_str(),
                     note.c_str());
    }
}

}  // namespace

SmbLogon::SmbLogon(std::string domainName, std::string userName, std::string secret)
    : domain(std::move(domainName)), user(std::move(userName)), password(std::move(secret)) {}

SmbLogon::SmbLogon(SmbLogon&& other) noexcept
    : domain(std::move(other.domain)), user(std::move(other.user)) {
    password.swap(other.password);
}

SmbLogon& SmbLogon::operator=(SmbLogon&& other) noexcept {
    if (this != &other) {
        domain = std::move(other.domain);
        user = std::move(other.user);
        Wipe(password);
        password.swap(other.password);
    }
    return *this;
}

SmbLogon::~SmbLogon() { Wipe(password); }

SmbLogon GuestLogon() { return SmbLogon("", "guest", "guest"); }

std::string SmbCredentialsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base =
        config != nullptr && *config == '/' ? std::string(config) : HomeFolder() + "/.config";
    return base + "/Twinfold/smb-credentials";
}

CredentialsFile ReadSmbCredentialsFile(const std::string& path) {
    CredentialsFile result;
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT && errno != ENOTDIR) {
            result.status = CredentialsFile::kRefused;
            result.note = std::string("cannot be opened (") + std::strerror(errno) + ")";
        }
        return result;
    }
    result.status = CredentialsFile::kRefused;
    struct stat st {};
    std::string content;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.note = "not a regular file";
    } else if (st.st_uid != geteuid()) {
        result.note = "belongs to another user";
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        result.note = "other users may read or change it (make it private: chmod 600)";
    } else if (!ReadCheckedFile(fd.get(), content)) {
        result.note = "cannot be read";
    }
    fd.Reset();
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
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string::npos) {
            continue;
        }
        const std::string_view key = TrimBlanksAndControls(line.substr(0, equals));
        const std::string_view value = TrimBlanksAndControls(line.substr(equals + 1));
        if (key == "username") {
            logon.user.assign(value);
        } else if (key == "password") {
            Wipe(logon.password);
            logon.password.assign(value);
        } else if (key == "domain") {
            logon.domain.assign(value);
        }
    }
    Wipe(content);
    if (logon.user.empty()) {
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
    const std::string path = SmbCredentialsPath();
    CredentialsFile file = ReadSmbCredentialsFile(path);
    if (file.status == CredentialsFile::kRead) {
        return std::move(file.logon);
    }
    if (file.status == CredentialsFile::kRefused) {
        WarnOnce(path, file.note);
    }
    if (UseKerberos()) {
        // The ticket speaks for the user; the name lets libsmbclient find it.
        return SmbLogon("", LoginName(), "");
    }
    return GuestLogon();
}

}  // namespace twinfold
