#include "platform/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/PathParts.h"
#include "platform/UniqueFd.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// $HOME, else the home folder of the user's account entry; empty when neither is known.
std::string HomeFolder() {
    std::string home = EnvValue("HOME");
    if (!home.empty()) {
        return WithoutTrailingSlashes(home);
    }
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return WithoutTrailingSlashes(found->pw_dir);
    }
    return {};
}

// "<base>/Twinfold", the base taken from an XDG variable or else from below the home folder.
std::string XdgProgramFolder(const char* variable, const char* belowHome) {
    std::string base = EnvValue(variable);
    // The XDG base-directory rules call a relative value invalid and have it ignored.
    if (base.empty() || base.front() != '/') {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return {};
        }
        base = (home == "/" ? std::string() : home) + belowHome;
    }
    base = WithoutTrailingSlashes(base);
    return (base == "/" ? std::string() : base) + "/Twinfold";
}

// Makes a rename or a new name inside the folder last across a power loss. Best effort: the
// file itself is already on the disk, and a folder that cannot be synced loses nothing more.
void SyncFolder(const std::string& folder) {
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        fsync(fd.get());
    }
}

// Gives the finished temporary file the target name unless a file already has it.
int PlaceWithoutReplacing(const std::string& temp, const std::string& path) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot rename without replacing; a hard link gives the same guarantee.
    const int err = link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    unlink(temp.c_str());
    return err;
}

// Makes the temporary file of a write and locks it for as long as it is open, so that a
// clean-up in another process can tell it from one that a killed write left behind. A file
// that such a clean-up took away between its creation and the lock is given up for a new one.
UniqueFd CreateHeldTemporary(const std::string& folder, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "/" + std::string(kDataFileTemporaryTemplate);
        UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
        if (!fd.valid()) {
            return fd;
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            continue;  // a clean-up holds it and takes it away
        }
        // Where the file system has no locks, the write goes on unlocked.
        struct stat info {};
        if (fstat(fd.get(), &info) == 0 && info.st_nlink > 0) {
            return fd;
        }
    }
    errno = EAGAIN;
    return UniqueFd();
}

// Removes one leftover when it is certainly ours and no write holds it: a regular file of the
// user, opened without following a link and without blocking, locked, and still the file of
// that name when it goes.
bool RemoveIfLeftover(int folderFd, const char* name) {
    const UniqueFd fd(
        openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
        return false;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;  // a write is using it
    }
    struct stat named {};
    if (fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return false;
    }
    return unlinkat(folderFd, name, 0) == 0;
}

}  // namespace

int RemoveLeftoverTemporaries(const std::string& folder) {
    const UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        return 0;
    }
    // The listing gets its own descriptor: closedir closes what fdopendir was given.
    const int listingFd = dup(folderFd.get());
    if (listingFd < 0) {
        return 0;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(listingFd), &closedir);
    if (!listing) {
        close(listingFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(listing.get())) {
        if (IsDataFileTemporaryName(entry->d_name)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string& name : candidates) {
        removed += RemoveIfLeftover(folderFd.get(), name.c_str()) ? 1 : 0;
    }
    if (removed > 0) {
        fsync(folderFd.get());
    }
    return removed;
}

std::string DataFolder() {
    const std::string home = EnvValue("TWINFOLD_HOME");
    if (!home.empty()) {
        return WithoutTrailingSlashes(home);
    }
    return XdgProgramFolder("XDG_DATA_HOME", "/.local/share");
}

std::string ConfigFolder() { return XdgProgramFolder("XDG_CONFIG_HOME", "/.config"); }

std::string SmbCredentialsPath() {
    const std::string folder = ConfigFolder();
    return folder.empty() ? std::string() : folder + "/smb-credentials";
}

std::string InstallFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return LocalFolderOf(std::string(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

int EnsureFolder(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return ENOENT;
    }
    if (mkdir(path.c_str(), mode) == 0) {
        return 0;
    }
    int err = errno;
    if (err == ENOENT) {
        const std::string parent = LocalFolderOf(path);
        if (parent == path || parent == ".") {
            return err;
        }
        err = EnsureFolder(parent, mode);
        if (err != 0) {
            return err;
        }
        if (mkdir(path.c_str(), mode) == 0) {
            return 0;
        }
        err = errno;
    }
    if (err == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            return errno;
        }
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    return err;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                        ExistingFile existing) {
    return WriteFileAtomically(path, mode, existing,
                               [bytes](int fd) { return WriteAll(fd, bytes); });
}

int WriteFileAtomically(const std::string& path, mode_t mode, ExistingFile existing,
                        const std::function<int(int fd)>& writeContent) {
    const std::string folder = LocalFolderOf(path);
    std::string temp;
    UniqueFd fd = CreateHeldTemporary(folder, temp);
    if (!fd.valid()) {
        return errno;
    }
    int err = fchmod(fd.get(), mode) == 0 ? 0 : errno;
    if (err == 0) {
        err = writeContent(fd.get());
    }
    if (err == 0 && fsync(fd.get()) != 0) {
        err = errno;
    }
    if (const int closeErr = fd.Close(); closeErr != 0 && err == 0) {
        err = closeErr;
    }
    if (err == 0) {
        if (existing == ExistingFile::kReplace) {
            err = rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
        } else {
            err = PlaceWithoutReplacing(temp, path);
        }
    }
    if (err != 0) {
        unlink(temp.c_str());
        return err;
    }
    SyncFolder(folder);
    return 0;
}

}  // namespace twinfold
