#include "platform/LocalFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/PathParts.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

// Entries whose type the directory already tells and that are never listed.
bool IsSkippedType(unsigned char type) {
    return type == DT_LNK || type == DT_SOCK || type == DT_FIFO || type == DT_CHR || type == DT_BLK;
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// The Win32 code for an errno of a look-up: a link met below a tree's root (ELOOP) or a path
// leading out of it (EXDEV) is a link standing in the way.
int CodeOf(int err) {
    return err == ELOOP || err == EXDEV ? kErrorCantAccessFile : Win32CodeFromErrno(err);
}

int LastErrorCode() { return CodeOf(errno); }

bool IsFileOrFolder(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// Only read, write and execute bits are ever given to a file: never set-id or sticky bits.
mode_t ModeWithAttributes(mode_t mode, int32_t attributes) {
    const mode_t permissions = mode & 0777;
    if ((attributes & kAttrReadOnly) != 0) {
        return permissions & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    }
    return permissions | S_IWUSR;
}

PathStatus StatusFromStat(const struct stat& st) {
    PathStatus status;
    status.kind = S_ISREG(st.st_mode)   ? PathKind::kFile
                  : S_ISDIR(st.st_mode) ? PathKind::kFolder
                                        : PathKind::kOther;
    status.dosTime = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    status.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    status.mode = st.st_mode & 07777;
    status.allocated = static_cast<int64_t>(st.st_blocks) * 512;
    status.device = static_cast<uint64_t>(st.st_dev);
    return status;
}

// openat2 confined below a folder without links, or a walk name by name where the kernel
// lacks it. Returns the descriptor or -errno.
int OpenBeneath(int base, const std::string& relative, int flags, mode_t mode) {
    static std::atomic<bool> haveOpenat2{true};
    if (haveOpenat2) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            const long fd = syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno != ENOSYS && errno != EPERM) return -errno;
            break;
        }
        haveOpenat2 = false;
    }
    // Name by name, each folder opened without following a link.
    UniqueFd current;
    int at = base;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash - start);
        if (name == "..") return -EXDEV;
        if (slash == std::string::npos) {
            const int fd = openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
            return fd >= 0 ? fd : -errno;
        }
        if (!name.empty() && name != ".") {
            const int fd = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                // A link opened with O_NOFOLLOW and O_DIRECTORY fails as "not a folder".
                struct stat st {};
                const int err = errno;
                return fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISLNK(st.st_mode)
                           ? -ELOOP
                           : -err;
            }
            current = UniqueFd(fd);
            at = fd;
        }
        start = slash + 1;
    }
}

class LocalFileReader final : public FileReader {
  public:
    LocalFileReader(UniqueFd fd, const struct stat& opened)
        : m_fd(std::move(fd)), m_opened(opened) {}

    IoResult Read(char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = read(m_fd.get(), buffer, size);
            if (n >= 0) {
                return {static_cast<size_t>(n), kErrorSuccess};
            }
            if (errno != EINTR) {
                return {0, LastErrorCode()};
            }
        }
    }

    int NativeHandle() const override { return m_fd.get(); }

    PathStatus StatusAtOpen() const override { return StatusFromStat(m_opened); }

    int CheckUnchanged() override {
        struct stat now {};
        if (fstat(m_fd.get(), &now) != 0) {
            return LastErrorCode();
        }
        const bool same = now.st_size == m_opened.st_size &&
                          now.st_mtim.tv_sec == m_opened.st_mtim.tv_sec &&
                          now.st_mtim.tv_nsec == m_opened.st_mtim.tv_nsec;
        return same ? kErrorSuccess : kErrorSourceChanged;
    }

  private:
    UniqueFd m_fd;
    struct stat m_opened;
};

// Renames without ever replacing what `to` names: kErrorAlreadyExists when anything does.
int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) {
        return kErrorSuccess;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? kErrorAlreadyExists : LastErrorCode();
    }
    // A file system without an exclusive rename: look first, then rename.
    struct stat st {};
    if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return kErrorAlreadyExists;
    }
    return renameat(fromDir, from, toDir, to) == 0 ? kErrorSuccess : LastErrorCode();
}

// A new file created in its target's folder, held by that folder's descriptor, so that it
// takes the target's name in that very folder whatever happens to the path meanwhile.
class LocalNewFile final : public NewFile {
  public:
    LocalNewFile(UniqueFd fd, std::shared_ptr<UniqueFd> folder, std::string name,
                 std::string targetName, std::string path)
        : m_fd(std::move(fd)),
          m_folder(std::move(folder)),
          m_name(std::move(name)),
          m_targetName(std::move(targetName)),
          m_path(std::move(path)) {}
    ~LocalNewFile() override {
        m_fd.Reset();
        if (!m_placed) {
            unlinkat(m_folder->get(), m_name.c_str(), 0);
        }
    }
    LocalNewFile(const LocalNewFile&) = delete;
    LocalNewFile& operator=(const LocalNewFile&) = delete;

    int Write(const char* data, size_t size) override {
        if (!m_fd.valid()) {
            return kErrorInvalidParameter;
        }
        while (size > 0) {
            const ssize_t n = write(m_fd.get(), data, size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return LastErrorCode();
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return kErrorSuccess;
    }

    int NativeHandle() const override { return m_fd.get(); }

    int SetTimeAndAttributes(int32_t dosTime, int32_t attributes, uint32_t mode) override {
        if (!m_fd.valid()) {
            return kErrorInvalidParameter;
        }
        if (dosTime != -1) {
            const time_t seconds = UnixFromDosDateTime(dosTime);
            if (seconds == -1) {
                return kErrorInvalidParameter;
            }
            const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
            if (futimens(m_fd.get(), times) != 0) {
                return LastErrorCode();
            }
        }
        if (attributes == -1 && mode == 0) {
            return kErrorSuccess;
        }
        if (mode == 0) {
            struct stat st {};
            if (fstat(m_fd.get(), &st) != 0) {
                return LastErrorCode();
            }
            mode = st.st_mode;
        }
        const mode_t wanted = attributes == -1 ? static_cast<mode_t>(mode & 0777)
                                               : ModeWithAttributes(mode, attributes);
        return fchmod(m_fd.get(), wanted) == 0 ? kErrorSuccess : LastErrorCode();
    }

    int Finish() override { return Close(/*flush=*/true); }
    int FinishUnflushed() override { return Close(/*flush=*/false); }

    const std::string& Path() const override { return m_path; }

    int ReplaceTarget() override {
        if (const int err = Ready(); err != kErrorSuccess) {
            return err;
        }
        // Only a regular file is ever replaced: a link, a folder or a pipe in the target's
        // place stays as it is, and the file fails.
        struct stat st {};
        if (fstatat(m_folder->get(), m_targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st.st_mode)) {
            return kErrorCantAccessFile;
        }
        if (renameat(m_folder->get(), m_name.c_str(), m_folder->get(), m_targetName.c_str()) != 0) {
            return LastErrorCode();
        }
        m_placed = true;
        return kErrorSuccess;
    }

    int CreateTarget() override {
        if (const int err = Ready(); err != kErrorSuccess) {
            return err;
        }
        const int dir = m_folder->get();
        if (const int err = RenameNoReplace(dir, m_name.c_str(), dir, m_targetName.c_str());
            err != kErrorSuccess) {
            return err;
        }
        m_placed = true;
        return kErrorSuccess;
    }

  private:
    int Close(bool flush) {
        if (!m_fd.valid()) {
            return m_placed ? kErrorInvalidParameter : kErrorSuccess;
        }
        // The data reaches the disk before the file can take the target's name, so that a
        // crash never leaves an empty or partial file under the target's name. Unflushed,
        // the caller flushes the whole file system before the rename instead.
        const int syncErr = !flush || fdatasync(m_fd.get()) == 0 ? 0 : errno;
        const int closeErr = m_fd.Close();
        if (syncErr != 0 && syncErr != EINVAL && syncErr != EROFS) {
            return Win32CodeFromErrno(syncErr);
        }
        return Win32CodeFromErrno(closeErr);
    }

    int Ready() {
        if (m_placed) {
            return kErrorInvalidParameter;
        }
        return m_fd.valid() ? Finish() : kErrorSuccess;
    }

    UniqueFd m_fd;
    std::shared_ptr<UniqueFd> m_folder;
    std::string m_name;
    std::string m_targetName;
    std::string m_path;
    bool m_placed = false;
};

int ListOpenFolder(UniqueFd folder, FolderEntrySink& sink) {
    DIR* dir = fdopendir(folder.get());
    if (dir == nullptr) {
        return LastErrorCode();
    }
    const int fd = folder.release();  // closed with the directory stream
    FolderEntry entry;
    struct stat st {};
    errno = 0;
    while (const dirent* d = readdir(dir)) {
        const std::string_view name(d->d_name);
        if (IsDotOrDotDot(name) || IsSkippedType(d->d_type)) {
            continue;
        }
        // An entry that vanished since the directory was read is simply not listed; one
        // that cannot be looked at (a folder without search right) fails the listing.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                errno = 0;
                continue;
            }
            const int err = errno;
            closedir(dir);
            return CodeOf(err);
        }
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && !S_ISREG(st.st_mode)) {
            errno = 0;
            continue;
        }
        entry.name = name;
        entry.isFolder = isFolder;
        entry.dosTime = DosDateTimeFromUnix(st.st_mtim.tv_sec);
        entry.size = isFolder ? 0 : static_cast<int64_t>(st.st_size);
        entry.attributes = AttributesOf(entry.name, st.st_mode);
        sink.OnEntry(entry);
        errno = 0;
    }
    // A listing cut short by an I/O error is a failure, not a short folder.
    const int readErr = errno;
    closedir(dir);
    return readErr == 0 ? kErrorSuccess : CodeOf(readErr);
}

}  // namespace

int Win32CodeFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EROFS:
            return kErrorWriteProtect;
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EISDIR:
            return kErrorDirectory;
        case EXDEV:
            return kErrorNotSameDevice;
        case ELOOP:
            return kErrorCantAccessFile;
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case ENOTCONN:
        case EPIPE:
        case ETIMEDOUT:
        case EHOSTDOWN:
            return kErrorNoNetwork;
        default:
            return kErrorGenFailure;
    }
}

LocalFileSystemImpl::LocalFileSystemImpl() = default;

LocalFileSystemImpl::LocalFileSystemImpl(std::string root, UniqueFd rootFd)
    : m_confined(true), m_root(std::move(root)), m_rootFd(std::move(rootFd)) {}

bool LocalFileSystemImpl::RelativePart(const std::string& path, std::string& relative) const {
    if (!m_confined) {
        relative = path;
        return true;
    }
    relative.clear();
    if (path == m_root) {
        return true;
    }
    const std::string below = RelativeToRoot(path, m_root, '/');
    if (below.empty()) {
        return false;
    }
    // Separators written twice or at the end name nothing more.
    for (const char c : below) {
        if (c != '/' || (!relative.empty() && relative.back() != '/')) {
            relative.push_back(c);
        }
    }
    if (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return true;
}

int LocalFileSystemImpl::Open(const std::string& path, int flags, mode_t mode) const {
    std::string relative;
    if (!RelativePart(path, relative)) {
        return -EXDEV;
    }
    if (!m_confined) {
        const int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : -errno;
    }
    if (relative.empty()) {
        const int fd = openat(m_rootFd.get(), ".", flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : -errno;
    }
    return OpenBeneath(m_rootFd.get(), relative, flags, mode);
}

int LocalFileSystemImpl::OpenFile(const std::string& path, int flags, int& code) {
    code = kErrorSuccess;
    if (!m_confined) {
        const int fd = Open(path, flags);
        code = fd >= 0 ? kErrorSuccess : CodeOf(-fd);
        return fd;
    }
    // Files of one folder come one after another: open them by name in their folder.
    const Parent parent = ParentOf(path);
    if (parent.error != kErrorSuccess) {
        code = parent.error;
        return -1;
    }
    const int fd =
        openat(parent.folder->get(), parent.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        code = LastErrorCode();
    }
    return fd;
}

LocalFileSystemImpl::Parent LocalFileSystemImpl::ParentOf(const std::string& path) {
    std::string folder = LocalFolderOf(path);
    std::string name(NameOf(path, '/'));
    if (name.empty() || IsDotOrDotDot(name)) {
        return {nullptr, {}, kErrorInvalidParameter};
    }
    if (!m_confined) {
        // The process-wide instance lives as long as the program: a folder looked up once
        // may have been replaced since, so nothing is kept.
        const int fd = Open(folder, O_PATH | O_DIRECTORY);
        if (fd < 0) {
            return {nullptr, {}, CodeOf(-fd)};
        }
        return {std::make_shared<UniqueFd>(fd), std::move(name), kErrorSuccess};
    }
    // One folder per thread is kept: the threads of a run work in folders of their own.
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(m_cacheLock);
        for (const CachedFolder& cached : m_cache) {
            if (cached.thread == self && cached.fd && cached.folder == folder) {
                return {cached.fd, std::move(name), kErrorSuccess};
            }
        }
    }
    const int fd = Open(folder, O_PATH | O_DIRECTORY);
    if (fd < 0) {
        return {nullptr, {}, CodeOf(-fd)};
    }
    auto opened = std::make_shared<UniqueFd>(fd);
    std::lock_guard lock(m_cacheLock);
    CachedFolder* slot = &m_cache[m_nextSlot];
    for (CachedFolder& cached : m_cache) {
        if (cached.thread == self) {
            slot = &cached;
            break;
        }
    }
    if (slot == &m_cache[m_nextSlot] && slot->thread != self) {
        m_nextSlot = (m_nextSlot + 1) % m_cache.size();
    }
    *slot = {self, std::move(folder), opened};
    return {std::move(opened), std::move(name), kErrorSuccess};
}

int LocalFileSystemImpl::ListFolder(const std::string& folder, FolderEntrySink& sink) {
    const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return CodeOf(-fd);
    }
    return ListOpenFolder(UniqueFd(fd), sink);
}

Opened<FileReader> LocalFileSystemImpl::OpenForReading(const std::string& path) {
    // Non-blocking open, so that a pipe put in a file's place cannot hang the run.
    int code = kErrorSuccess;
    const int opened = OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, code);
    if (opened < 0) {
        return {nullptr, code};
    }
    UniqueFd fd(opened);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return {nullptr, LastErrorCode()};
    }
    if (!S_ISREG(st.st_mode)) {
        return {nullptr, S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorCantAccessFile};
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    return {std::make_unique<LocalFileReader>(std::move(fd), st), kErrorSuccess};
}

Opened<NewFile> LocalFileSystemImpl::CreateBeside(const std::string& target) {
    Parent parent = ParentOf(target);
    if (parent.error != kErrorSuccess) {
        return {nullptr, parent.error};
    }
    const std::string folder = LocalFolderOf(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = TemporaryFileName();
        // 0666 lets the process's umask decide, as for any file the user creates.
        const int fd = openat(parent.folder->get(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::string path = JoinPath(folder, name, '/');
            return {std::make_unique<LocalNewFile>(UniqueFd(fd), parent.folder, std::move(name),
                                                   std::move(parent.name), std::move(path)),
                    kErrorSuccess};
        }
        if (errno != EEXIST) {
            return {nullptr, LastErrorCode()};
        }
    }
    return {nullptr, kErrorFileExists};
}

int LocalFileSystemImpl::FlushToDisk(const std::vector<std::string>& paths) {
    // One syncfs per file system the paths lie on; files of one folder share one look.
    std::vector<std::string> folders;
    std::vector<dev_t> flushed;
    for (const std::string& path : paths) {
        std::string folder = LocalFolderOf(path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) {
            continue;
        }
        const Parent parent = ParentOf(path);
        if (parent.error != kErrorSuccess) {
            return parent.error;
        }
        struct stat st {};
        if (fstat(parent.folder->get(), &st) != 0) {
            return LastErrorCode();
        }
        folders.push_back(std::move(folder));
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) {
            continue;
        }
        // syncfs needs a descriptor opened for real; the new file itself is one we may read.
        UniqueFd fd(openat(parent.folder->get(), parent.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            return LastErrorCode();
        }
        if (syncfs(fd.get()) != 0) {
            return LastErrorCode();
        }
        flushed.push_back(st.st_dev);
    }
    return kErrorSuccess;
}

namespace {

// Changes a file or folder itself, never what a symbolic link points to: through a handle
// when one can be opened, else (no read permission) by name in its folder after checking
// what it is.
template <typename ByHandle, typename ByName>
int ChangeEntry(int opened, const LocalFileSystemImpl::Parent& parent, ByHandle byHandle,
                ByName byName) {
    struct stat st {};
    if (opened < 0) {
        if (-opened != EACCES) {
            return CodeOf(-opened);
        }
        if (parent.error != kErrorSuccess) {
            return parent.error;
        }
        if (fstatat(parent.folder->get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return LastErrorCode();
        }
        if (!IsFileOrFolder(st.st_mode)) {
            return kErrorCantAccessFile;
        }
        return byName(parent.folder->get(), parent.name.c_str(), st) ? kErrorSuccess
                                                                     : LastErrorCode();
    }
    const UniqueFd fd(opened);
    if (fstat(fd.get(), &st) != 0) {
        return LastErrorCode();
    }
    if (!IsFileOrFolder(st.st_mode)) {
        return kErrorCantAccessFile;
    }
    return byHandle(fd.get(), st) ? kErrorSuccess : LastErrorCode();
}

}  // namespace

int LocalFileSystemImpl::SetFileTime(const std::string& path, int32_t dosTime) {
    const time_t seconds = UnixFromDosDateTime(dosTime);
    if (seconds == -1) {
        return kErrorInvalidParameter;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    const int opened = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return ChangeEntry(
        opened, opened == -EACCES ? ParentOf(path) : Parent{},
        [&](int fd, const struct stat&) { return futimens(fd, times) == 0; },
        [&](int folder, const char* name, const struct stat&) {
            return utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW) == 0;
        });
}

int LocalFileSystemImpl::SetAttributes(const std::string& path, int32_t attributes) {
    const int opened = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return ChangeEntry(
        opened, opened == -EACCES ? ParentOf(path) : Parent{},
        [&](int fd, const struct stat& st) {
            const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
            return mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
        },
        [&](int folder, const char* name, const struct stat& st) {
            const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
            return mode == (st.st_mode & 07777) || fchmodat(folder, name, mode, 0) == 0;
        });
}

int LocalFileSystemImpl::DeleteFile(const std::string& path) {
    const Parent parent = ParentOf(path);
    if (parent.error != kErrorSuccess) {
        return parent.error;
    }
    struct stat st {};
    if (fstatat(parent.folder->get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return LastErrorCode();
    }
    if (S_ISDIR(st.st_mode)) {
        return kErrorAccessDenied;
    }
    return unlinkat(parent.folder->get(), parent.name.c_str(), 0) == 0 ? kErrorSuccess
                                                                       : LastErrorCode();
}

int LocalFileSystemImpl::ParentsOf(const std::string& from, const std::string& to, Parent& source,
                                   Parent& target) {
    source = ParentOf(from);
    if (source.error != kErrorSuccess) {
        return source.error;
    }
    target = ParentOf(to);
    return target.error;
}

int LocalFileSystemImpl::Rename(const std::string& from, const std::string& to) {
    Parent source;
    Parent target;
    if (const int err = ParentsOf(from, to, source, target); err != kErrorSuccess) {
        return err;
    }
    return RenameNoReplace(source.folder->get(), source.name.c_str(), target.folder->get(),
                           target.name.c_str());
}

int LocalFileSystemImpl::LinkReplacing(const std::string& from, const std::string& to) {
    Parent source;
    Parent target;
    if (const int err = ParentsOf(from, to, source, target); err != kErrorSuccess) {
        return err;
    }
    const int toDir = target.folder->get();
    struct stat st {};
    if (fstatat(toDir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        return kErrorCantAccessFile;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temporary = TemporaryFileName();
        if (linkat(source.folder->get(), source.name.c_str(), toDir, temporary.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            return LastErrorCode();
        }
        if (renameat(toDir, temporary.c_str(), toDir, target.name.c_str()) != 0) {
            const int err = errno;
            unlinkat(toDir, temporary.c_str(), 0);
            return CodeOf(err);
        }
        // When `to` already named the same file, rename leaves the temporary name in place.
        unlinkat(toDir, temporary.c_str(), 0);
        return kErrorSuccess;
    }
    return kErrorFileExists;
}

int LocalFileSystemImpl::MakeFoldersBelowRoot(const std::string& relative) {
    UniqueFd current;
    int at = m_rootFd.get();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") return kErrorCantAccessFile;
        if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return LastErrorCode();
        }
        const int fd = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Something other than a folder has the name: a link is never entered.
            struct stat st {};
            if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                return S_ISREG(st.st_mode) ? kErrorDirectory : kErrorCantAccessFile;
            }
            return LastErrorCode();
        }
        current = UniqueFd(fd);
        at = fd;
    }
    return kErrorSuccess;
}

int LocalFileSystemImpl::MakeFolders(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return kErrorPathNotFound;
    }
    if (m_confined) {
        std::string relative;
        if (!RelativePart(folder, relative)) {
            return kErrorCantAccessFile;
        }
        return MakeFoldersBelowRoot(relative);
    }
    struct stat st {};
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) != 0) {
            if (errno != EEXIST) {
                return LastErrorCode();
            }
            if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                return kErrorAlreadyExists;
            }
        }
        if (end == std::string::npos) {
            return kErrorSuccess;
        }
    }
}

PathStatus LocalFileSystemImpl::StatusOf(const std::string& path) {
    PathStatus status;
    std::string relative;
    if (m_confined && RelativePart(path, relative) && relative.empty()) {
        struct stat st {};
        if (fstat(m_rootFd.get(), &st) != 0) {
            status.error = LastErrorCode();
            return status;
        }
        return StatusFromStat(st);
    }
    const Parent parent = ParentOf(path);
    struct stat st {};
    if (parent.error != kErrorSuccess) {
        // A link on the way is something in the way, not an absence.
        if (parent.error == kErrorCantAccessFile) {
            status.kind = PathKind::kOther;
        } else if (parent.error != kErrorFileNotFound && parent.error != kErrorPathNotFound) {
            status.error = parent.error;
        }
        return status;
    }
    if (fstatat(parent.folder->get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        status.error = errno == ENOENT ? kErrorSuccess : LastErrorCode();
        return status;
    }
    return StatusFromStat(st);
}

PathKind LocalFileSystemImpl::KindOf(const std::string& path) {
    if (!m_confined) {
        // The process-wide instance: a folder reached through a link counts as a folder (a
        // job's folder may be one); a file reached through one does not count as a file.
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            return PathKind::kMissing;
        }
        if (S_ISLNK(st.st_mode)) {
            return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? PathKind::kFolder
                                                                       : PathKind::kOther;
        }
        return StatusFromStat(st).kind;
    }
    return StatusOf(path).kind;
}

int LocalFileSystemImpl::CheckName(std::string_view name) const {
    if (name.empty() || IsDotOrDotDot(name) || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return kErrorInvalidName;
    }
    return name.size() > NAME_MAX ? kErrorFilenameTooLong : kErrorSuccess;
}

int LocalFileSystemImpl::CleanUpFolder(const std::string& folder) {
    const int opened = Open(folder, O_RDONLY | O_DIRECTORY);
    if (opened < 0) {
        return CodeOf(-opened);
    }
    const UniqueFd folderFd(opened);
    // Only names of our exact form are looked at: the folder's other entries cost nothing.
    UniqueFd listing(dup(folderFd.get()));
    DIR* dir = listing.valid() ? fdopendir(listing.get()) : nullptr;
    if (dir == nullptr) {
        return CodeOf(errno);
    }
    (void)listing.release();  // closed with the directory stream
    std::vector<std::string> leftovers;
    while (const dirent* d = readdir(dir)) {
        if (!IsPlainTemporaryName(d->d_name)) continue;
        struct stat st {};
        const bool regular = d->d_type == DT_REG ||
                             (d->d_type == DT_UNKNOWN &&
                              fstatat(folderFd.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(st.st_mode));
        if (regular) leftovers.emplace_back(d->d_name);
    }
    closedir(dir);
    int result = kErrorSuccess;
    for (const std::string& name : leftovers) {
        if (unlinkat(folderFd.get(), name.c_str(), 0) != 0 && errno != ENOENT &&
            result == kErrorSuccess) {
            result = LastErrorCode();
        }
    }
    return result;
}

FileSystem& LocalFileSystem() {
    static LocalFileSystemImpl instance;
    return instance;
}

LocalTree OpenLocalTree(const std::string& root) {
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path.front() != '/') {
        return {nullptr, kErrorPathNotFound};
    }
    // The root may be reached through links; it is held open, never made.
    UniqueFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        return {nullptr, err == ENOENT || err == ENOTDIR ? kErrorRootUnreachable : CodeOf(err)};
    }
    return {std::make_unique<LocalFileSystemImpl>(std::move(path), std::move(fd)), kErrorSuccess};
}

}  // namespace twinfold
