#include "platform/LocalFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
        case ECONNREFUSED:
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

FileSystem& LocalFileSystem() {
    static LocalFileSystemImpl instance;
    return instance;
}

}  // namespace twinfold
