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

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

  private:
    int m_fd;
};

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

LocalCopyResult CopyLocalFileContent(const std::string& source, const std::string& destination) {
    Fd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return SourceError(errno);
    struct stat st {};
    if (fstat(in.get(), &st) != 0) return SourceError(errno);
    if (!S_ISREG(st.st_mode)) return {kErrorCantAccessFile, true};
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

    Fd out(open(destination.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (out.get() < 0) return TargetError(errno);
    if (fchmod(out.get(), st.st_mode & 07777) != 0) return TargetError(errno);
    if (st.st_size == 0) return {};

    if (ioctl(out.get(), FICLONE, in.get()) == 0) return {};
    bool unsupported = false;
    const LocalCopyResult ranged = RangeCopy(in.get(), out.get(), unsupported);
    if (!unsupported) return ranged;
    posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return BufferedCopy(in.get(), out.get());
}

int LinkReplacing(const std::string& from, const std::string& to) {
    const size_t slash = to.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temporary = folder + "/" + TemporaryFileName();
        if (link(from.c_str(), temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return Win32CodeFromErrno(errno);
        }
        if (rename(temporary.c_str(), to.c_str()) != 0) {
            const int err = errno;
            unlink(temporary.c_str());
            return Win32CodeFromErrno(err);
        }
        // When `to` already named the same file, rename leaves the temporary name in place.
        unlink(temporary.c_str());
        return kErrorSuccess;
    }
    return kErrorFileExists;
}

}  // namespace twinfold
