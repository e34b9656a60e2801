/*
 * Reads a source through one descriptor and builds its copy under a temporary name in the target's
 * folder, turning errno values into the program's own error codes. A new file is written, then
 * given its time and mode, then closed, and last renamed to the target's name. Writing and setting
 * attributes need the descriptor open, while the two placing calls close it themselves if it still
 * is. One flag, set only after a successful rename, tells the destructor whether the temporary
 * name must still be removed.
 */
#include "platform/LocalFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/ConfinedTree.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"

namespace twinfold {

namespace {

// Call this straight after the failing system call, since a later call may overwrite errno.
ErrorCode LastErrorCode() { return LookupCode(errno); }

}  // namespace

PathStatus StatusFromStat(const struct stat& st) {
    PathStatus status;
    status.kind = S_ISREG(st.st_mode)   ? PathKind::kFile
                  : S_ISDIR(st.st_mode) ? PathKind::kFolder
                                        : PathKind::kOther;
    status.dosTime = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    status.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    status.mode = st.st_mode & 07777;
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes. A sparse file can therefore have less allocated than its size.
    status.allocated = static_cast<int64_t>(st.st_blocks) * 512;
    status.device = static_cast<uint64_t>(st.st_dev);
    status.timeNs = UnixNanoseconds(st.st_mtim);
    status.fileId = static_cast<uint64_t>(st.st_ino);
    return status;
}

// For example, 0664 becomes 0444 with the read-only bit and 0444 becomes 0644 without it. An
// attributes value of -1 has every bit set and would count as read-only, so callers must handle
// "leave as is" beforehand.
mode_t ModeWithAttributes(mode_t mode, int32_t attributes) {
    const mode_t permissions = mode & 0777;
    if ((attributes & kAttrReadOnly) != 0) {
        return permissions & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    }
    return permissions | S_IWUSR;
}

ErrorCode RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) {
        return kErrorSuccess;
    }
    // Only these two codes lead to the fallback, as they are how an unsupported flag or system
    // call shows; other failures are final.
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

LocalFileReader::LocalFileReader(UniqueFd fd, const struct stat& opened)
    : m_fd(std::move(fd)), m_opened(opened) {}

// Returns 0 at the end of the file and may return fewer bytes than asked for, so a short read does
// not mean the end.
IoResult LocalFileReader::Read(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = read(m_fd.get(), buffer, size);
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            return LastErrorCode();
        }
    }
}

ErrorCode LocalFileReader::CheckUnchanged() {
    struct stat now {};
    if (fstat(m_fd.get(), &now) != 0) {
        return LastErrorCode();
    }
    // The nanoseconds matter: a rewrite of equal length within the same second can differ in them
    // alone.
    const bool same = now.st_size == m_opened.st_size &&
                      now.st_mtim.tv_sec == m_opened.st_mtim.tv_sec &&
                      now.st_mtim.tv_nsec == m_opened.st_mtim.tv_nsec;
    return same ? kErrorSuccess : kErrorSourceChanged;
}

LocalNewFile::LocalNewFile(UniqueFd fd, std::shared_ptr<UniqueFd> folder, std::string name,
                           std::string targetName, std::string path)
    : m_fd(std::move(fd)),
      m_folder(std::move(folder)),
      m_name(std::move(name)),
      m_targetName(std::move(targetName)),
      m_path(std::move(path)) {}

// A failed rename leaves m_placed false, so the temporary file goes here. After a successful one
// the old name is no longer this object's to remove.
LocalNewFile::~LocalNewFile() {
    m_fd.Reset();
    if (!m_placed) {
        unlinkat(m_folder->get(), m_name.c_str(), 0);
    }
}

ErrorCode LocalNewFile::Write(const char* data, size_t size) {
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
        // A write may take only part of the data: if 4096 of 10000 bytes are taken, the next round
        // starts there with 5904 left.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return kErrorSuccess;
}

// Call it after the last Write, because writing more would move the modification time on again. A
// dosTime of -1, attributes of -1 and a mode of 0 each mean "not given".
ErrorCode LocalNewFile::SetTimeAndAttributes(int32_t dosTime, int32_t attributes, uint32_t mode) {
    if (!m_fd.valid()) {
        return kErrorInvalidParameter;
    }
    if (dosTime != -1) {
        const time_t seconds = UnixFromDosDateTime(dosTime);
        if (seconds == -1) {
            return kErrorInvalidParameter;
        }
        // The first entry is the access time, left alone; the second is the modification time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        if (futimens(m_fd.get(), times) != 0) {
            return LastErrorCode();
        }
    }
    if (attributes == -1 && mode == 0) {
        return kErrorSuccess;
    }
    struct stat st {};
    if (fstat(m_fd.get(), &st) != 0) {
        return LastErrorCode();
    }
    // With attributes but no mode, the attributes are applied to the mode the file already has.
    if (mode == 0) {
        mode = st.st_mode;
    }
    const mode_t wanted =
        attributes == -1 ? static_cast<mode_t>(mode & 0777) : ModeWithAttributes(mode, attributes);
    // Most new files already have the mode they are to get (0644 from a 0644 source under
    // the usual umask): a change of mode would only give the file system an inode to write.
    if ((st.st_mode & 07777) == wanted) {
        return kErrorSuccess;
    }
    return fchmod(m_fd.get(), wanted) == 0 ? kErrorSuccess : LastErrorCode();
}

ErrorCode LocalNewFile::ReplaceTarget() {
    if (const ErrorCode err = Ready(); err != kErrorSuccess) {
        return err;
    }
    // Only a regular file is ever replaced: a link, a folder or a pipe in the target's
    // place stays as it is, and the file fails.
    struct stat st {};
    if (fstatat(m_folder->get(), m_targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        return kErrorCantAccessFile;
    }
    // The rename swaps the name in one step, so others opening the target find either the old file
    // or the new one.
    if (renameat(m_folder->get(), m_name.c_str(), m_folder->get(), m_targetName.c_str()) != 0) {
        return LastErrorCode();
    }
    m_placed = true;
    return kErrorSuccess;
}

ErrorCode LocalNewFile::CreateTarget() {
    if (const ErrorCode err = Ready(); err != kErrorSuccess) {
        return err;
    }
    const int dir = m_folder->get();
    if (const ErrorCode err = RenameNoReplace(dir, m_name.c_str(), dir, m_targetName.c_str());
        err != kErrorSuccess) {
        return err;
    }
    m_placed = true;
    return kErrorSuccess;
}

ErrorCode LocalNewFile::Close(bool flush) {
    if (!m_fd.valid()) {
        // Closing again before the file is placed does no harm; after that it is an error.
        return m_placed ? kErrorInvalidParameter : kErrorSuccess;
    }
    // The data reaches the disk before the file can take the target's name, so that a
    // crash never leaves an empty or partial file under the target's name. Unflushed,
    // the caller flushes the whole file system before the rename instead.
    const int syncErr = !flush || fdatasync(m_fd.get()) == 0 ? 0 : errno;
    const int closeErr = m_fd.Close();
    // EINVAL and EROFS mean that this file cannot be synced at all, which does not count as a
    // failed write.
    if (syncErr != 0 && syncErr != EINVAL && syncErr != EROFS) {
        return Win32CodeFromErrno(syncErr);
    }
    return Win32CodeFromErrno(closeErr);
}

ErrorCode LocalNewFile::Ready() {
    if (m_placed) {
        return kErrorInvalidParameter;
    }
    // A file still open is flushed and closed here; one already closed by FinishUnflushed is not
    // flushed again.
    return m_fd.valid() ? Finish() : kErrorSuccess;
}

}  // namespace twinfold
