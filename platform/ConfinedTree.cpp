/*
 * Opens entries and creates folders below an open folder descriptor without following a symbolic
 * link. OpenBeneath hands the whole path to the kernel in one openat2 call and falls back to
 * OpenBeneathByWalk, which goes from folder to folder by descriptor, as MakeFoldersBeneath does.
 * Each step starts from a folder already open, so replacing a path behind it cannot redirect the
 * walk. The base descriptor stays the caller's and is not closed here.
 */
#include "platform/ConfinedTree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "platform/UniqueFd.h"

namespace twinfold {
namespace {

// One name of a folder opened without following a link. A link there fails as ELOOP, as
// with openat2: with O_DIRECTORY the kernel would say ENOTDIR instead, and with O_PATH it
// would open the link itself. Returns the descriptor or -errno.
int OpenNameWithoutLink(int at, const std::string& name, int flags, mode_t mode) {
    struct stat st {};
    const int fd = openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        // Saved before fstatat can overwrite it. The second look by name only picks the error to
        // report; it never turns a failed open into a success.
        const int err = errno;
        return fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                   ? -ELOOP
                   : -err;
    }
    if ((flags & O_PATH) != 0 && fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        close(fd);
        return -ELOOP;
    }
    return fd;
}

}  // namespace

ErrorCode LookupCode(int err) {
    return err == ELOOP || err == EXDEV ? kErrorCantAccessFile : Win32CodeFromErrno(err);
}

int OpenBeneath(int base, const std::string& relative, int flags, mode_t mode) {
    static std::atomic<bool> haveOpenat2{true};
    if (haveOpenat2) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        // openat2 answers EINVAL to a mode given without a creating flag, where openat would
        // ignore it.
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            const long fd = syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == EAGAIN || errno == EINTR) continue;
            // Only ENOSYS and EPERM lead to the walk, which then repeats the open and reports its
            // own result. The flag is shared by all threads, so later calls skip openat2
            // altogether.
            if (errno != ENOSYS && errno != EPERM) return -errno;
            break;
        }
        haveOpenat2 = false;
    }
    return OpenBeneathByWalk(base, relative, flags, mode);
}

int OpenBeneathByWalk(int base, const std::string& relative, int flags, mode_t mode) {
    UniqueFd current;
    int at = base;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash - start);
        if (name == "..") return -EXDEV;
        if (slash == std::string::npos) return OpenNameWithoutLink(at, name, flags, mode);
        if (!name.empty() && name != ".") {
            const int fd = OpenNameWithoutLink(at, name, O_PATH | O_DIRECTORY, 0);
            if (fd < 0) return fd;
            // The next name is looked up relative to this descriptor, so it must stay open until
            // then. For a/b/c, a and b are held this way in turn and c is opened with the caller's
            // flags.
            current = UniqueFd(fd);
            at = fd;
        }
        start = slash + 1;
    }
}

ErrorCode MakeFoldersBeneath(int base, const std::string& relative) {
    UniqueFd current;
    int at = base;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") return kErrorCantAccessFile;
        // EEXIST is no failure, since the folder may be there already or another process may have
        // just made it; the open below decides whether it really is a folder. Folders made before
        // a later failure are left in place.
        if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return LookupCode(errno);
        }
        const int fd = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Something other than a folder has the name: a link is never entered.
            struct stat st {};
            // With these flags a file and a link both fail as ENOTDIR, so the entry's own type has
            // to tell them apart.
            if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                return S_ISREG(st.st_mode) ? kErrorDirectory : kErrorCantAccessFile;
            }
            return LookupCode(errno);
        }
        current = UniqueFd(fd);
        at = fd;
    }
    return kErrorSuccess;
}

bool ConfinedRelativePart(const std::string& path, const std::string& root, std::string& relative) {
    relative.clear();
    if (path == root) {
        return true;
    }
    const std::string below = RelativeToRoot(path, root, '/');
    if (below.empty()) {
        return false;
    }
    // Separators written twice or at the end name nothing more.
    for (const char c : below) {
        // A slash is kept only after a name: a//b/ becomes a/b/ here and a/b once the last slash
        // is dropped. Names such as .. pass through and are left for the open to refuse.
        if (c != '/' || (!relative.empty() && relative.back() != '/')) {
            relative.push_back(c);
        }
    }
    if (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return true;
}

}  // namespace twinfold
