#include "platform/LocalFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"

namespace twinfold {

namespace {

// Entries whose type the directory already tells and that are never listed.
bool IsSkippedType(unsigned char type) {
    return type == DT_LNK || type == DT_SOCK || type == DT_FIFO || type == DT_CHR || type == DT_BLK;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int LastErrorCode() { return Win32CodeFromErrno(errno); }

// The folder part of a path: everything before its last separator ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

class LocalFileReader final : public FileReader {
  public:
    explicit LocalFileReader(int fd) : m_fd(fd) {}
    ~LocalFileReader() override { close(m_fd); }
    LocalFileReader(const LocalFileReader&) = delete;
    LocalFileReader& operator=(const LocalFileReader&) = delete;

    IoResult Read(char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = read(m_fd, buffer, size);
            if (n >= 0) {
                return {static_cast<size_t>(n), kErrorSuccess};
            }
            if (errno != EINTR) {
                return {0, LastErrorCode()};
            }
        }
    }

  private:
    int m_fd;
};

class LocalNewFile final : public NewFile {
  public:
    LocalNewFile(int fd, std::string path, std::string target)
        : m_fd(fd), m_path(std::move(path)), m_target(std::move(target)) {}
    ~LocalNewFile() override {
        if (m_fd >= 0) {
            close(m_fd);
        }
        if (!m_replaced) {
            unlink(m_path.c_str());
        }
    }
    LocalNewFile(const LocalNewFile&) = delete;
    LocalNewFile& operator=(const LocalNewFile&) = delete;

    int Write(const char* data, size_t size) override {
        if (m_fd < 0) {
            return kErrorInvalidParameter;
        }
        while (size > 0) {
            const ssize_t n = write(m_fd, data, size);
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

    int Finish() override { return Close(/*flush=*/true); }
    int FinishUnflushed() override { return Close(/*flush=*/false); }

    int Close(bool flush) {
        if (m_fd < 0) {
            return m_replaced ? kErrorInvalidParameter : kErrorSuccess;
        }
        // The data reaches the disk before the file can take the target's name, so that a
        // crash never leaves an empty or partial file under the target's name. Unflushed,
        // the caller flushes the whole file system before the rename instead.
        const int syncErr = !flush || fdatasync(m_fd) == 0 ? 0 : errno;
        const int closeErr = close(m_fd) == 0 ? 0 : errno;
        m_fd = -1;
        if (syncErr != 0 && syncErr != EINVAL && syncErr != EROFS) {
            return Win32CodeFromErrno(syncErr);
        }
        return Win32CodeFromErrno(closeErr);
    }

    const std::string& Path() const override { return m_path; }

    int CreateTarget() override {
        if (m_fd >= 0) {
            const int finished = Finish();
            if (finished != kErrorSuccess) {
                return finished;
            }
        }
        if (m_replaced) {
            return kErrorInvalidParameter;
        }
        if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) !=
            0) {
            return LastErrorCode();
        }
        m_replaced = true;
        return kErrorSuccess;
    }

    int ReplaceTarget() override {
        if (m_fd >= 0) {
            const int finished = Finish();
            if (finished != kErrorSuccess) {
                return finished;
            }
        }
        if (m_replaced) {
            return kErrorInvalidParameter;
        }
        if (rename(m_path.c_str(), m_target.c_str()) != 0) {
            return LastErrorCode();
        }
        m_replaced = true;
        return kErrorSuccess;
    }

  private:
    int m_fd;
    std::string m_path;
    std::string m_target;
    bool m_replaced = false;
};

bool IsFileOrFolder(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// Changes a file or folder itself, never what a symbolic link points to: through a handle
// when one can be opened, else (no read permission) by name after checking what it is.
template <typename ByHandle, typename ByName>
int ChangeEntry(const std::string& path, ByHandle byHandle, ByName byName) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return LastErrorCode();
    }
    if (!IsFileOrFolder(st.st_mode)) {
        return kErrorCantAccessFile;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES) {
            return LastErrorCode();
        }
        return byName(st) ? kErrorSuccess : LastErrorCode();
    }
    int result = kErrorSuccess;
    if (fstat(fd, &st) != 0) {
        result = LastErrorCode();
    } else if (!IsFileOrFolder(st.st_mode)) {
        result = kErrorCantAccessFile;
    } else if (!byHandle(fd, st)) {
        result = LastErrorCode();
    }
    close(fd);
    return result;
}

mode_t ModeWithAttributes(mode_t mode, int32_t attributes) {
    const mode_t permissions = mode & 07777;
    if ((attributes & kAttrReadOnly) != 0) {
        return permissions & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    }
    return permissions | S_IWUSR;
}

}  // namespace

std::string TemporaryFileName() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    uint64_t bits = generator();
    std::string name = ".~twinfold-";
    for (int i = 0; i < 12; ++i, bits >>= 4) {
        name.push_back(kDigits[bits & 0xf]);
    }
    name += ".tmp";
    return name;
}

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

int LocalFileSystemImpl::ListFolder(const std::string& folder, FolderEntrySink& sink) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Win32CodeFromErrno(errno);
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        close(fd);
        return Win32CodeFromErrno(err);
    }
    FolderEntry entry;
    struct stat st {};
    while (const dirent* d = readdir(dir)) {
        if (IsDotOrDotDot(d->d_name) || IsSkippedType(d->d_type)) {
            continue;
        }
        // An entry that vanished since the directory was read is simply not listed.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && !S_ISREG(st.st_mode)) {
            continue;
        }
        entry.name = std::string_view(d->d_name);
        entry.isFolder = isFolder;
        entry.dosTime = DosDateTimeFromUnix(st.st_mtim.tv_sec);
        entry.size = isFolder ? 0 : static_cast<int64_t>(st.st_size);
        entry.attributes = AttributesOf(entry.name, st.st_mode);
        sink.OnEntry(entry);
    }
    closedir(dir);  // closes fd as well
    return kErrorSuccess;
}

Opened<FileReader> LocalFileSystemImpl::OpenForReading(const std::string& path) {
    // Non-blocking open, so that a pipe put in a file's place cannot hang the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {nullptr, LastErrorCode()};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorCantAccessFile;
        close(fd);
        return {nullptr, code};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {std::make_unique<LocalFileReader>(fd), kErrorSuccess};
}

Opened<NewFile> LocalFileSystemImpl::CreateBeside(const std::string& target) {
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = folder + "/" + TemporaryFileName();
        // 0666 lets the process's umask decide, as for any file the user creates.
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return {std::make_unique<LocalNewFile>(fd, std::move(path), target), kErrorSuccess};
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
        std::string folder = FolderOf(path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) {
            continue;
        }
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) {
            return LastErrorCode();
        }
        folders.push_back(std::move(folder));
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) {
            continue;
        }
        const int fd = open(folders.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return LastErrorCode();
        }
        const int err = syncfs(fd) == 0 ? 0 : errno;
        close(fd);
        if (err != 0) {
            return Win32CodeFromErrno(err);
        }
        flushed.push_back(st.st_dev);
    }
    return kErrorSuccess;
}

int LocalFileSystemImpl::SetFileTime(const std::string& path, int32_t dosTime) {
    const time_t seconds = UnixFromDosDateTime(dosTime);
    if (seconds == -1) {
        return kErrorInvalidParameter;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    return ChangeEntry(
        path, [&](int fd, const struct stat&) { return futimens(fd, times) == 0; },
        [&](const struct stat&) {
            return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
        });
}

int LocalFileSystemImpl::SetAttributes(const std::string& path, int32_t attributes) {
    return ChangeEntry(
        path,
        [&](int fd, const struct stat& st) {
            const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
            return mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
        },
        [&](const struct stat& st) {
            const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
            return mode == (st.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
        });
}

int LocalFileSystemImpl::DeleteFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return LastErrorCode();
    }
    if (S_ISDIR(st.st_mode)) {
        return kErrorAccessDenied;
    }
    return unlink(path.c_str()) == 0 ? kErrorSuccess : LastErrorCode();
}

int LocalFileSystemImpl::Rename(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return kErrorSuccess;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return LastErrorCode();
    }
    // A file system without an exclusive rename: check first, then rename.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
        return kErrorAlreadyExists;
    }
    return rename(from.c_str(), to.c_str()) == 0 ? kErrorSuccess : LastErrorCode();
}

int LocalFileSystemImpl::MakeFolders(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return kErrorPathNotFound;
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

PathKind LocalFileSystemImpl::KindOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return PathKind::kMissing;
    }
    if (S_ISLNK(st.st_mode)) {
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? PathKind::kFolder
                                                                   : PathKind::kOther;
    }
    if (S_ISREG(st.st_mode)) {
        return PathKind::kFile;
    }
    return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

PathStatus LocalFileSystemImpl::StatusOf(const std::string& path) {
    PathStatus status;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        status.error = errno == ENOENT ? kErrorSuccess : LastErrorCode();
        return status;
    }
    status.kind = S_ISREG(st.st_mode)   ? PathKind::kFile
                  : S_ISDIR(st.st_mode) ? PathKind::kFolder
                                        : PathKind::kOther;
    status.dosTime = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    status.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return status;
}

int LocalFileSystemImpl::CheckName(std::string_view name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return kErrorInvalidName;
    }
    return name.size() > NAME_MAX ? kErrorFilenameTooLong : kErrorSuccess;
}

FileSystem& LocalFileSystem() {
    static LocalFileSystemImpl instance;
    return instance;
}

}  // namespace twinfold
