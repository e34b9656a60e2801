#include "platform/LocalCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/FileSystem.h"

namespace twinfold {

namespace {

constexpr size_t kBufferSize = 1024 * 1024;

// The disk starts writing a large file's data while the rest is still being copied, so
// that the flush before the rename finds little left to do; a run that copies and then
// flushes would otherwise leave the disk idle during the copy and the copy idle during the
// flush. Smaller files are left to the group's flush.
constexpr off_t kWritebackStretch = 16 * 1024 * 1024;

// Asks the kernel to begin writing out a stretch of the target without waiting for it; the
// flush before the rename still waits for the disk. Failing to start changes nothing.
void StartWriteback(int out, off_t offset, off_t length) {
    (void)sync_file_range(out, offset, length, SYNC_FILE_RANGE_WRITE);
}

// Starts the writeback of each whole stretch once it has been copied, and tells how far the
// copy has come.
class WritebackStarter {
  public:
    WritebackStarter(int out, off_t offset, const BytesWritten& onBytes)
        : m_out(out), m_started(offset), m_onBytes(onBytes) {}
    void Copied(off_t end) {
        if (m_onBytes) m_onBytes(static_cast<int64_t>(end));
        if (end - m_started >= kWritebackStretch) {
            StartWriteback(m_out, m_started, end - m_started);
            m_started = end;
        }
    }

  private:
    int m_out;
    off_t m_started;
    const BytesWritten& m_onBytes;
};

LocalCopyResult SourceError(int err) { return {Win32CodeFromErrno(err), true}; }
LocalCopyResult TargetError(int err) { return {Win32CodeFromErrno(err), false}; }

// What this thread learnt about copying from a device: a file system that cannot clone or
// cannot copy_file_range fails the same way for every file, so the call is not made again.
struct DeviceAbilities {
    dev_t device = 0;
    bool cloneFails = false;
    bool rangeFails = false;
};

DeviceAbilities& AbilitiesOf(dev_t device) {
    thread_local DeviceAbilities known[4];
    thread_local unsigned next = 0;
    for (DeviceAbilities& entry : known) {
        if (entry.device == device) return entry;
    }
    DeviceAbilities& slot = known[next++ % 4];
    slot = DeviceAbilities{device, false, false};
    return slot;
}

bool IsUnsupported(int err) {
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF ||
           err == ENOTTY;
}

// copy_file_range of `length` bytes from `offset` of both files. Sets `unsupported` when the
// kernel or the file systems cannot do it at all (before anything was copied), so the caller
// falls back to a buffered copy.
LocalCopyResult RangeCopy(int in, int out, off_t offset, off_t length, bool& unsupported,
                          const BytesWritten& onBytes) {
    unsupported = false;
    off_t inOffset = offset;
    off_t outOffset = offset;
    const off_t end = offset + length;
    WritebackStarter writeback(out, offset, onBytes);
    while (inOffset < end) {
        const ssize_t n = copy_file_range(
            in, &inOffset, out, &outOffset,
            static_cast<size_t>(std::min<off_t>(end - inOffset, kWritebackStretch)), 0);
        if (n > 0) {
            writeback.Copied(outOffset);
            continue;
        }
        if (n == 0) return {};  // the source is shorter than it was: the caller's check sees it
        if (errno == EINTR) continue;
        if (inOffset == offset && IsUnsupported(errno)) {
            unsupported = true;
            return {};
        }
        // Whether the source or the target failed is not told; a read error shows on the
        // source's side, everything else counts as the target's.
        return errno == EIO ? SourceError(errno) : TargetError(errno);
    }
    return {};
}

LocalCopyResult BufferedCopyAt(int in, int out, off_t offset, off_t length,
                               const BytesWritten& onBytes) {
    if (lseek(in, offset, SEEK_SET) < 0) return SourceError(errno);
    if (lseek(out, offset, SEEK_SET) < 0) return TargetError(errno);
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    WritebackStarter writeback(out, offset, onBytes);
    off_t left = length;
    while (left > 0) {
        const ssize_t got =
            read(in, buffer.get(), static_cast<size_t>(std::min<off_t>(left, kBufferSize)));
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
        left -= got;
        writeback.Copied(offset + (length - left));
    }
    return {};
}

// One stretch of data: by copy_file_range where the devices allow, else through a buffer.
LocalCopyResult CopyStretch(int in, int out, off_t offset, off_t length, DeviceAbilities& device,
                            const BytesWritten& onBytes) {
    if (!device.rangeFails) {
        bool unsupported = false;
        const LocalCopyResult ranged = RangeCopy(in, out, offset, length, unsupported, onBytes);
        if (!unsupported) return ranged;
        device.rangeFails = true;
    }
    if (length > static_cast<off_t>(kBufferSize))
        posix_fadvise(in, offset, length, POSIX_FADV_SEQUENTIAL);
    return BufferedCopyAt(in, out, offset, length, onBytes);
}

// A file with holes: only its data is copied, and the holes stay holes on the target.
LocalCopyResult SparseCopy(int in, int out, off_t size, DeviceAbilities& device,
                           const BytesWritten& onBytes) {
    off_t offset = 0;
    while (offset < size) {
        const off_t data = lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            return SourceError(errno);
        }
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0) return SourceError(errno);
        hole = std::min(hole, size);
        if (const LocalCopyResult copied = CopyStretch(in, out, data, hole - data, device, onBytes);
            copied.error != kErrorSuccess) {
            return copied;
        }
        offset = hole;
    }
    return ftruncate(out, size) == 0 ? LocalCopyResult{} : TargetError(errno);
}

}  // namespace

LocalCopyResult CopyLocalFileContent(int source, int destination, const PathStatus& opened,
                                     const BytesWritten& onBytes) {
    if (opened.kind != PathKind::kFile) return {kErrorCantAccessFile, true};
    const off_t size = static_cast<off_t>(opened.size);
    if (size == 0) return {};
    DeviceAbilities& device = AbilitiesOf(static_cast<dev_t>(opened.device));

    if (!device.cloneFails) {
        if (ioctl(destination, FICLONE, source) == 0) return {};
        if (IsUnsupported(errno)) device.cloneFails = true;
    }
    // Far fewer blocks than bytes: a file with holes, copied stretch by stretch.
    if (opened.allocated >= 0 && opened.allocated + 64 * 1024 < opened.size) {
        return SparseCopy(source, destination, size, device, onBytes);
    }
    return CopyStretch(source, destination, 0, size, device, onBytes);
}

}  // namespace twinfold
