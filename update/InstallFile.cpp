#include "update/InstallFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace twinfold::update {

namespace {

std::string RandomSuffix() {
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix.push_back(digits[device() % 16]);
    return suffix;
}

int OpenFolderAt(int parent, const std::string& name, bool create) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == ENOTDIR) {
            struct stat st {};
            if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                errno = ELOOP;
            }
            return -1;
        }
        if (errno != ENOENT || !create || attempt > 0) return -1;
        if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

bool IsSafeLocalName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string BackupNameOf(std::string_view fileName) {
    const size_t dot = fileName.find_last_of('.');
    const std::string_view stem =
        dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    return std::string(stem) + ".BAK";
}

int ProbeWritableFolder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const std::string probe = ".update-probe-" + RandomSuffix();
    const int fd = openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        close(fd);
        unlinkat(dir, probe.c_str(), 0);
    }
    close(dir);
    return error;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) close(m_fd);
}

bool FolderLock::Take(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const int fd =
        openat(dir, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
    return true;
}

InstallTarget::~InstallTarget() {
    DiscardTemporary();
    if (m_dirFd >= 0) close(m_dirFd);
}

int InstallTarget::Open(const std::string& installFolder, const std::string& name) {
    if (!IsSafeLocalName(name)) return EINVAL;
    int dir = open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    size_t start = 0;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        const int next = OpenFolderAt(dir, name.substr(start, slash - start), true);
        const int error = errno;
        close(dir);
        if (next < 0) return error;
        dir = next;
        start = slash + 1;
    }
    m_base = name.substr(start);
    struct stat st {};
    if (fstatat(dir, m_base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        close(dir);
        return S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
    }
    m_dirFd = dir;
    return 0;
}

int InstallTarget::CreateTemporary() {
    DiscardTemporary();
    RemoveLeftovers();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = "." + m_base + ".update-" + RandomSuffix();
        const int fd =
            openat(m_dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_tempFd = fd;
            m_tempName = std::move(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

bool IsProbeName(std::string_view entry) {
    constexpr std::string_view prefix = ".update-probe-";
    return entry.size() == prefix.size() + 12 && entry.starts_with(prefix) &&
           entry.substr(prefix.size()).find_first_not_of("0123456789abcdef") ==
               std::string_view::npos;
}

bool IsWorkingNameOf(std::string_view entry, std::string_view base) {
    const std::string prefix = "." + std::string(base) + ".update-";
    if (entry.size() != prefix.size() + 12 || !entry.starts_with(prefix)) return false;
    return entry.substr(prefix.size()).find_first_not_of("0123456789abcdef") ==
           std::string_view::npos;
}

void InstallTarget::RemoveLeftovers() {
    const int listFd = openat(m_dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (!IsWorkingNameOf(entry->d_name, m_base)) continue;
        struct stat st {};
        if (fstatat(m_dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            unlinkat(m_dirFd, entry->d_name, 0);
        }
    }
    closedir(dir);
}

void InstallTarget::DiscardTemporary() {
    if (m_tempFd < 0) return;
    close(m_tempFd);
    unlinkat(m_dirFd, m_tempName.c_str(), 0);
    m_tempFd = -1;
    m_tempName.clear();
}

InstallResult InstallTarget::Install(bool executable) {
    InstallResult result;
    const std::string backup = BackupNameOf(m_base);
    mode_t mode = executable ? 0755 : 0644;
    bool renamedAway = false;
    struct stat st {};
    if (fstatat(m_dirFd, m_base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.error = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
            return result;
        }
        mode = st.st_mode & 0777;
        if (unlinkat(m_dirFd, backup.c_str(), 0) != 0 && errno != ENOENT) {
            result.error = errno;
            result.backupFailed = true;
            return result;
        }
        // A second name for the old file keeps the target in place until the new one
        // replaces it in one step; where the file system has no hard links, it moves aside.
        if (linkat(m_dirFd, m_base.c_str(), m_dirFd, backup.c_str(), 0) != 0) {
            if (renameat(m_dirFd, m_base.c_str(), m_dirFd, backup.c_str()) != 0) {
                result.error = errno;
                result.backupFailed = true;
                return result;
            }
            renamedAway = true;
        }
    } else if (errno != ENOENT) {
        result.error = errno;
        return result;
    }
    if (fchmod(m_tempFd, mode) != 0 || fsync(m_tempFd) != 0 ||
        renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_base.c_str()) != 0) {
        result.error = errno;
        if (renamedAway) renameat(m_dirFd, backup.c_str(), m_dirFd, m_base.c_str());
        return result;
    }
    close(m_tempFd);
    m_tempFd = -1;
    m_tempName.clear();
    fsync(m_dirFd);
    return result;
}

}  // namespace twinfold::update
