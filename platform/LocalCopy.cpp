#include "platform/LocalCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/FileSystem.h"

namespace twinfold {

namespace {

constexpr size_t kBufferSize = 1024 * 1024;

LocalCopyResult SourceError(int err) { return {Win32CodeFromErrno(err), true}; }
LocalCopyResult TargetError(int err) { return {Win32CodeFromErrno(err), false}; }

LocalCopyResult BufferedCopy(int in, int out) {
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
        const ssize_t got = read(in, buffer.get(), kBufferSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            return SourceError(errno);
        }
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer.get() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return TargetError(errno);
            }
            done += put;
        }
    }
}

// copy_file_range until the end of the source. Sets `unsupported` when the kernel or the
// file systems cannot do it at all, so the caller falls back to a buffered copy.
LocalCopyResult RangeCopy(int in, int out, bool& unsupported) {
    unsupported = false;
    bool copiedAny = false;
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            copiedAny = true;
            continue;
        }
        if (n == 0) return {};
        if (errno == EINTR) continue;
        if (!copiedAny && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                           errno == EOPNOTSUPP || errno == EBADF)) {
            unsupported = true;
            return {};
        }
        // Whether the source or the target failed is not told; a read error shows on the
        // source's side, everything else counts as the target's.
        return errno == EIO ? SourceError(errno) : TargetError(errno);
    }
}

}  // namespace

LocalCopyResult CopyLocalFileContent(int source, int destination) {
    struct stat st {};
    if (fstat(source, &st) != 0) return SourceError(errno);
    if (!S_ISREG(st.st_mode)) return {kErrorCantAccessFile, true};
    // Only read, write and execute bits travel: a set-id program never becomes one here.
    if (fchmod(destination, st.st_mode & 0777) != 0) return TargetError(errno);
    if (st.st_size == 0) return {};

    if (ioctl(destination, FICLONE, source) == 0) return {};
    bool unsupported = false;
    const LocalCopyResult ranged = RangeCopy(source, destination, unsupported);
    if (!unsupported) return ranged;
    return BufferedCopy(source, destination);
}

}  // namespace twinfold
