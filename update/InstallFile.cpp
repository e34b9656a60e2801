/*
 * Replaces a file in an install folder by renaming a hidden temporary from the same folder over
 * it, with the old file kept under a .BAK name. The calls go in order: Open finds the folder,
 * CreateTemporary makes the file to be filled, Install swaps it in. These steps work relative to
 * m_dirFd, so the folder that Open found stays the one used even if its path is renamed meanwhile.
 * InstallTarget reports errors as errno values, with 0 for success.
 */
#include "update/InstallFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace twinfold::update {

namespace {

// IsProbeName and IsWorkingNameOf rely on the 12 lower-case hex digits; a change here must be made
// there too, or leftovers are no longer recognised.
std::string RandomSuffix() {
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix.push_back(digits[device() % 16]);
    return suffix;
}

// Opens one path part without following a link. With create set, a missing folder is made after
// the first try and opened on the second; EEXIST is accepted because another process may have made
// it in between.
int OpenFolderAt(int parent, const std::string& name, bool create) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        // A link is reported as ENOTDIR, just like a plain file, so the entry is looked at again
        // to give the caller ELOOP for a link.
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

// Checks each part between slashes: "bin/app" passes, while "/bin", "bin//app", "bin/" and
// "../app" fail.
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

// Only the last dot counts, and a leading one starts no extension: "app.tar.gz" gives
// "app.tar.BAK" and ".profile" gives ".profile.BAK".
std::string BackupNameOf(std::string_view fileName) {
    const size_t dot = fileName.find_last_of('.');
    const std::string_view stem =
        dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    return std::string(stem) + ".BAK";
}

int ProbeWritableFolder(const std::string& folder) {
    const UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    // A file without a name leaves nothing behind when the updater is killed right here.
    {
        const UniqueFd unnamed(openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (unnamed.valid()) return 0;
        // These three errors can mean that unnamed files are not supported here; another one, such
        // as EACCES, is already the answer.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    // A file system without unnamed files: a named probe, which the next run removes when a
    // kill left it.
    const std::string probe = ".update-probe-" + RandomSuffix();
    const UniqueFd fd(
        openat(dir.get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno;
    unlinkat(dir.get(), probe.c_str(), 0);
    return 0;
}

FolderLock::~FolderLock() = default;

bool FolderLock::Take(const std::string& folder) {
    UniqueFd fd;
    {
        const UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return false;
        fd = UniqueFd(openat(dir.get(), kLockFileName,
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    }
    if (!fd.valid()) return false;
    struct stat st {};
    // The lock lasts as long as m_fd keeps this descriptor open; LOCK_NB makes a lock held
    // elsewhere return false at once instead of waiting.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    m_fd = std::move(fd);
    return true;
}

InstallTarget::~InstallTarget() { DiscardTemporary(); }

int InstallTarget::Open(const std::string& installFolder, const std::string& name) {
    if (!IsSafeLocalName(name)) return EINVAL;
    UniqueFd dir(open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    size_t start = 0;
    // For "bin/lib/app.so" this opens bin, then lib inside it, making missing folders on the way,
    // and leaves "app.so" for m_base.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        UniqueFd next(OpenFolderAt(dir.get(), name.substr(start, slash - start), true));
        if (!next.valid()) return errno;
        dir = std::move(next);
        start = slash + 1;
    }
    m_base = name.substr(start);
    struct stat st {};
    if (fstatat(dir.get(), m_base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        return S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
    }
    m_dirFd = std::move(dir);
    return 0;
}

int InstallTarget::CreateTemporary() {
    DiscardTemporary();
    RemoveLeftovers();
    // O_EXCL guarantees a new file, so a name already taken only costs another suffix; any other
    // error ends the tries at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = "." + m_base + ".update-" + RandomSuffix();
        UniqueFd fd(openat(m_dirFd.get(), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) {
            m_tempFd = std::move(fd);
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

// For the base "app.exe" the prefix has 16 characters, so only a 28-character name ending in 12
// hex digits matches.
bool IsWorkingNameOf(std::string_view entry, std::string_view base) {
    const std::string prefix = "." + std::string(base) + ".update-";
    if (entry.size() != prefix.size() + 12 || !entry.starts_with(prefix)) return false;
    return entry.substr(prefix.size()).find_first_not_of("0123456789abcdef") ==
           std::string_view::npos;
}

void InstallTarget::RemoveLeftovers() {
    // The listing needs a descriptor of its own, since closedir closes the one it was given and
    // m_dirFd must stay open.
    UniqueFd listFd(openat(m_dirFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd.valid()) return;
    DIR* dir = fdopendir(listFd.get());
    if (dir == nullptr) return;
    (void)listFd.release();  // the listing owns it now
    while (const dirent* entry = readdir(dir)) {
        if (!IsWorkingNameOf(entry->d_name, m_base)) continue;
        struct stat st {};
        if (fstatat(m_dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            unlinkat(m_dirFd.get(), entry->d_name, 0);
        }
    }
    closedir(dir);
}

void InstallTarget::DiscardTemporary() {
    // No open descriptor means no temporary to remove; a successful Install leaves it so, and the
    // destructor then does nothing.
    if (!m_tempFd.valid()) return;
    m_tempFd.Reset();
    unlinkat(m_dirFd.get(), m_tempName.c_str(), 0);
    m_tempName.clear();
}

InstallResult InstallTarget::Install(bool executable) {
    InstallResult result;
    const std::string backup = BackupNameOf(m_base);
    mode_t mode = executable ? 0755 : 0644;
    bool renamedAway = false;
    struct stat st {};
    if (fstatat(m_dirFd.get(), m_base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.error = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
            return result;
        }
        // The old file's permissions win over the executable flag, without the special bits: 04755
        // becomes 0755.
        mode = st.st_mode & 0777;
        // linkat does not overwrite an existing name, so the previous backup has to go first;
        // having none is fine.
        if (unlinkat(m_dirFd.get(), backup.c_str(), 0) != 0 && errno != ENOENT) {
            result.error = errno;
            result.backupFailed = true;
            return result;
        }
        // A second name for the old file keeps the target in place until the new one
        // replaces it in one step; where the file system has no hard links, it moves aside.
        if (linkat(m_dirFd.get(), m_base.c_str(), m_dirFd.get(), backup.c_str(), 0) != 0) {
            if (renameat(m_dirFd.get(), m_base.c_str(), m_dirFd.get(), backup.c_str()) != 0) {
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
    // The data is flushed before the rename, so that a power cut does not leave the target name on
    // content that never reached the disk. On failure the temporary stays until DiscardTemporary
    // removes it.
    if (fchmod(m_tempFd.get(), mode) != 0 || fsync(m_tempFd.get()) != 0 ||
        renameat(m_dirFd.get(), m_tempName.c_str(), m_dirFd.get(), m_base.c_str()) != 0) {
        // errno is saved first because the rename that puts the old file back can overwrite it.
        result.error = errno;
        if (renamedAway) renameat(m_dirFd.get(), backup.c_str(), m_dirFd.get(), m_base.c_str());
        return result;
    }
    m_tempFd.Reset();
    m_tempName.clear();
    // Flushing the folder makes the rename itself last through a power cut.
    fsync(m_dirFd.get());
    return result;
}

}  // namespace twinfold::update
