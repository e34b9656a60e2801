/*
 * Carries out the file services on local paths with POSIX and Linux calls, either for whatever
 * path the process is given or confined to one tree whose root is held open. Calls that need a
 * whole file or folder opened go through Open, while those that act on a name go through ParentOf,
 * which yields an open folder and the last name in it. Open reports failures as negative errno
 * values, and the public methods turn these into ErrorCode. A copied file starts in CreateBeside
 * and can be flushed with others by FlushToDisk before it takes its target's place. The state that
 * threads share is the cache of parent folders in a confined instance, guarded by m_cacheLock.
 */
#include "platform/LocalFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ConfinedTree.h"
#include "platform/DosDateTime.h"
#include "platform/FoldersWithoutLeftovers.h"
#include "platform/LocalFiles.h"
#include "platform/LocalListing.h"
#include "platform/PathParts.h"
#include "platform/UnwrittenData.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

// Reads errno, so it has to run before another call, a close included, can overwrite the failure.
ErrorCode LastErrorCode() { return LookupCode(errno); }

bool IsFileOrFolder(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace

LocalFileSystemImpl::LocalFileSystemImpl() = default;

LocalFileSystemImpl::LocalFileSystemImpl(std::string root, UniqueFd rootFd)
    : m_confined(true), m_root(std::move(root)), m_rootFd(std::move(rootFd)) {}

// Without confinement the path passes through unchanged and the result is true; false means a
// confined path has no place below m_root.
bool LocalFileSystemImpl::RelativePart(const std::string& path, std::string& relative) const {
    if (!m_confined) {
        relative = path;
        return true;
    }
    return ConfinedRelativePart(path, m_root, relative);
}

// Returns a descriptor or the negative errno, never a bare -1, so callers pass the negated value
// to LookupCode: a missing file comes back as -ENOENT and is looked up as ENOENT.
int LocalFileSystemImpl::Open(const std::string& path, int flags, mode_t mode) const {
    std::string relative;
    if (!RelativePart(path, relative)) {
        return -EXDEV;
    }
    if (!m_confined) {
        const int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : -errno;
    }
    // An empty remainder names the root itself. The held root descriptor is opened with O_PATH and
    // cannot be read or listed, so "." is opened again under it with the flags the caller asked
    // for.
    if (relative.empty()) {
        const int fd = openat(m_rootFd.get(), ".", flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : -errno;
    }
    return OpenBeneath(m_rootFd.get(), relative, flags, mode);
}

// On failure the result is negative and `code` holds the reason. The number itself is no errno to
// rely on, since the confined way returns -1 for whatever went wrong.
int LocalFileSystemImpl::OpenFile(const std::string& path, int flags, ErrorCode& code) {
    code = kErrorSuccess;
    if (!m_confined) {
        const int fd = Open(path, flags);
        code = fd >= 0 ? kErrorSuccess : LookupCode(-fd);
        return fd;
    }
    // Files of one folder come one after another: open them by name in their folder.
    const Parent parent = ParentOf(path);
    if (parent.error != kErrorSuccess) {
        code = parent.error;
        return -1;
    }
    // The folder is already resolved, so only the last name is left to look up, and O_NOFOLLOW
    // makes the open fail if that name is a symbolic link.
    const int fd =
        openat(parent.folder->get(), parent.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        code = LastErrorCode();
    }
    return fd;
}

// Splits a path into an open folder and a name, so "/data/a.txt" becomes a handle on "/data" and
// "a.txt". The handle is opened with O_PATH: it needs no read permission on the folder and serves
// the *at calls and fstat, but not listing or syncfs.
LocalFileSystemImpl::Parent LocalFileSystemImpl::ParentOf(const std::string& path) {
    std::string folder = LocalFolderOf(path);
    std::string name(NameOf(path, '/'));
    // An empty name, "." or ".." would make the *at calls act on the folder itself or on its
    // parent instead of an entry in it.
    if (name.empty() || IsDotOrDotDot(name)) {
        return {nullptr, {}, kErrorInvalidParameter};
    }
    if (!m_confined) {
        // The process-wide instance lives as long as the program: a folder looked up once
        // may have been replaced since, so nothing is kept.
        const int fd = Open(folder, O_PATH | O_DIRECTORY);
        if (fd < 0) {
            return {nullptr, {}, LookupCode(-fd)};
        }
        return {std::make_shared<UniqueFd>(fd), std::move(name), kErrorSuccess};
    }
    // One folder per thread is kept: the threads of a run work in folders of their own.
    const std::thread::id self = std::this_thread::get_id();
    {
        // The lock covers only the search and is released before the folder is opened, so a slow
        // open does not hold up other threads. The returned shared pointer keeps the descriptor
        // open even if the slot is overwritten later.
        std::lock_guard lock(m_cacheLock);
        for (const CachedFolder& cached : m_cache) {
            if (cached.thread == self && cached.fd && cached.folder == folder) {
                return {cached.fd, std::move(name), kErrorSuccess};
            }
        }
    }
    const int fd = Open(folder, O_PATH | O_DIRECTORY);
    if (fd < 0) {
        return {nullptr, {}, LookupCode(-fd)};
    }
    auto opened = std::make_shared<UniqueFd>(fd);
    std::lock_guard lock(m_cacheLock);
    // A thread that already has a slot reuses that one, so it occupies one at most. Otherwise it
    // takes the slot at m_nextSlot, whoever used it before; that thread simply opens its folder
    // again next time.
    CachedFolder* slot = &m_cache[m_nextSlot];
    for (CachedFolder& cached : m_cache) {
        if (cached.thread == self) {
            slot = &cached;
            break;
        }
    }
    // The position moves on only when the slot was not this thread's own. With m_nextSlot at 2, a
    // new thread takes slot 2 and the position becomes 3; the same thread's next folder overwrites
    // slot 2 and the position stays 3. This must be tested before the slot is assigned, because
    // the assignment sets its thread.
    if (slot == &m_cache[m_nextSlot] && slot->thread != self) {
        m_nextSlot = (m_nextSlot + 1) % m_cache.size();
    }
    *slot = {self, std::move(folder), opened};
    return {std::move(opened), std::move(name), kErrorSuccess};
}

ErrorCode LocalFileSystemImpl::ListFolder(const std::string& folder, FolderEntrySink& sink) {
    // Listing needs a descriptor opened for reading. O_NOFOLLOW is left out, so the process-wide
    // instance also lists a folder reached through a link, in line with KindOf.
    const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return LookupCode(-fd);
    }
    return ListOpenFolder(UniqueFd(fd), sink);
}

Opened<FileReader> LocalFileSystemImpl::OpenForReading(const std::string& path) {
    // Non-blocking open, so that a pipe put in a file's place cannot hang the run.
    ErrorCode code;
    const int opened = OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, code);
    if (opened < 0) {
        return code;
    }
    UniqueFd fd(opened);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return LastErrorCode();
    }
    // Opening a folder or a pipe for reading can succeed, so the type is checked afterwards. It is
    // checked on the descriptor, so the answer holds for the very file that will be read, whatever
    // happens to its name.
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorCantAccessFile;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    return std::make_unique<LocalFileReader>(std::move(fd), st);
}

Opened<NewFile> LocalFileSystemImpl::CreateBeside(const std::string& target) {
    Parent parent = ParentOf(target);
    if (parent.error != kErrorSuccess) {
        return parent.error;
    }
    const std::string folder = LocalFolderOf(target);
    // O_EXCL makes the open fail with EEXIST when the name is taken, and only that failure draws
    // another name. Sixteen taken names in a row end in kErrorFileExists.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = TemporaryFileName();
        // 0666 lets the process's umask decide, as for any file the user creates.
        const int fd = openat(parent.folder->get(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::string path = JoinPath(folder, name, '/');
            // The new file shares the folder handle and keeps both names, so the folder's path
            // need not be resolved again for its later steps.
            return std::make_unique<LocalNewFile>(UniqueFd(fd), parent.folder, std::move(name),
                                                  std::move(parent.name), std::move(path));
        }
        if (errno != EEXIST) {
            return LastErrorCode();
        }
    }
    return kErrorFileExists;
}

namespace {

// Flushes of single files wait for the disk, not the processor: several at once let the
// file system commit them together.
constexpr size_t kFlushThreads = 4;
// Up to this many files are flushed by the calling thread alone; each further group, full or not,
// adds a thread until kFlushThreads is reached.
constexpr size_t kFilesPerFlushThread = 8;

}  // namespace

ErrorCode LocalFileSystemImpl::FlushToDisk(const std::vector<std::string>& paths, int64_t bytes) {
    if (paths.empty()) {
        return kErrorSuccess;
    }
    // syncfs writes out everything pending on a file system, other programs' data included, while
    // fdatasync concerns one file. The choice therefore weighs what the whole system has unwritten
    // against the caller's own bytes.
    return ChooseFlush(SystemUnwrittenBytes(), bytes) == FlushWay::kWholeFileSystem
               ? FlushFileSystemsOf(paths)
               : FlushEachFile(paths);
}

ErrorCode LocalFileSystemImpl::FlushEachFile(const std::vector<std::string>& paths) const {
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    ErrorCode failure;
    // Each thread draws the next index from the shared counter, so every path is handled once. A
    // failure does not stop the others, and the first one recorded is returned.
    const auto flushSome = [&] {
        for (size_t i = next++; i < paths.size(); i = next++) {
            // A descriptor opened for reading is enough, since fdatasync flushes the file's data
            // whichever descriptor wrote it.
            const int opened = Open(paths[i], O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            int err = opened < 0 ? -opened : 0;
            if (opened >= 0) {
                const UniqueFd fd(opened);
                // A file system that cannot flush (EINVAL, EROFS) has nothing to wait for,
                // as when each file is flushed as it is closed.
                if (fdatasync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
                    // Saved here because closing the descriptor at the end of the block may change
                    // errno.
                    err = errno;
                }
            }
            if (err != 0) {
                const std::lock_guard lock(failureLock);
                if (failure == kErrorSuccess) failure = LookupCode(err);
            }
        }
    };
    // The calling thread counts as one of the flushers, hence the minus one: 8 files give 15 / 8 =
    // 1 and no helper, 20 give 27 / 8 = 3 and two helpers, 100 are capped at 4 and get three.
    // `paths` must not be empty, or the subtraction would wrap around; FlushToDisk returns early
    // in that case.
    const size_t helpers =
        std::min(kFlushThreads, (paths.size() + kFilesPerFlushThread - 1) / kFilesPerFlushThread) -
        1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        threads.emplace_back(flushSome);
    }
    flushSome();
    // The helpers use this function's locals by reference, so all must be joined before it
    // returns. After that `failure` can be read without the lock.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failure;
}

ErrorCode LocalFileSystemImpl::FlushFileSystemsOf(const std::vector<std::string>& paths) {
    // One syncfs per file system the paths lie on; files of one folder share one look.
    std::vector<std::string> folders;
    // Devices already synced. For /a/1, /a/2 and /b/3 on one device, the first path causes the
    // syncfs, the second is skipped by its folder and the third by its device.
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
        // Remembered before the device is checked, so that further files of this folder are
        // skipped even when its device was flushed for another folder.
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
ErrorCode ChangeEntry(int opened, const LocalFileSystemImpl::Parent& parent, ByHandle byHandle,
                      ByName byName) {
    struct stat st {};
    if (opened < 0) {
        // Only a refused permission leads to the way by name; any other failure to open is the
        // result. `parent` is looked at only on this path, so callers may leave it empty
        // otherwise.
        if (-opened != EACCES) {
            return LookupCode(-opened);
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
    // Takes over the descriptor and closes it on every return. The returned code is worked out
    // before the close, so errno still belongs to the failed change.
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

ErrorCode LocalFileSystemImpl::SetFileTime(const std::string& path, int32_t dosTime) {
    const time_t seconds = UnixFromDosDateTime(dosTime);
    // No valid DOS time can give -1, because DOS dates begin in 1980, so the value is free to mark
    // a failed conversion.
    if (seconds == -1) {
        return kErrorInvalidParameter;
    }
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the last
    // write, set to a whole second.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    // Reading rights are enough here: setting an explicit time depends on owning the file, not on
    // a descriptor open for writing.
    const int opened = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return ChangeEntry(
        opened, opened == -EACCES ? ParentOf(path) : Parent{},
        [&](int fd, const struct stat&) { return futimens(fd, times) == 0; },
        [&](int folder, const char* name, const struct stat&) {
            return utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW) == 0;
        });
}

ErrorCode LocalFileSystemImpl::SetAttributes(const std::string& path, int32_t attributes) {
    const int opened = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return ChangeEntry(
        opened, opened == -EACCES ? ParentOf(path) : Parent{},
        [&](int fd, const struct stat& st) {
            const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
            // The file type bits are masked off before comparing, so 0100644 counts as 0644. When
            // nothing differs chmod is skipped: it would fail on another user's file and would
            // move the change time by which a folder is recognised as unchanged.
            return mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
        },
        [&](int folder, const char* name, const struct stat& st) {
            const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
            return mode == (st.st_mode & 07777) || fchmodat(folder, name, mode, 0) == 0;
        });
}

ErrorCode LocalFileSystemImpl::DeleteFile(const std::string& path) {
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
    // Removes the name itself, so for a symbolic link the link goes and what it points to stays.
    return unlinkat(parent.folder->get(), parent.name.c_str(), 0) == 0 ? kErrorSuccess
                                                                       : LastErrorCode();
}

// Each Parent holds its own reference to its folder, so the second lookup may overwrite this
// thread's cache slot without closing the first handle. When `from` fails, `to` is not looked up.
ErrorCode LocalFileSystemImpl::ParentsOf(const std::string& from, const std::string& to,
                                         Parent& source, Parent& target) {
    source = ParentOf(from);
    if (source.error != kErrorSuccess) {
        return source.error;
    }
    target = ParentOf(to);
    return target.error;
}

ErrorCode LocalFileSystemImpl::Rename(const std::string& from, const std::string& to) {
    Parent source;
    Parent target;
    if (const ErrorCode err = ParentsOf(from, to, source, target); err != kErrorSuccess) {
        return err;
    }
    return RenameNoReplace(source.folder->get(), source.name.c_str(), target.folder->get(),
                           target.name.c_str());
}

ErrorCode LocalFileSystemImpl::LinkReplacing(const std::string& from, const std::string& to) {
    Parent source;
    Parent target;
    if (const ErrorCode err = ParentsOf(from, to, source, target); err != kErrorSuccess) {
        return err;
    }
    const int toDir = target.folder->get();
    struct stat st {};
    // A missing target is fine, as the rename then simply creates the name. Only something present
    // that is not a regular file is refused.
    if (fstatat(toDir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        return kErrorCantAccessFile;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temporary = TemporaryFileName();
        // A hard link cannot be made over an existing name, so the link first gets a temporary
        // name in the target's folder and is then renamed over the target in one step. Up to that
        // rename `to` is untouched, also when the two lie on different devices and linkat fails.
        if (linkat(source.folder->get(), source.name.c_str(), toDir, temporary.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            return LastErrorCode();
        }
        if (renameat(toDir, temporary.c_str(), toDir, target.name.c_str()) != 0) {
            // Kept before the clean-up, whose own unlinkat may change errno.
            const int err = errno;
            unlinkat(toDir, temporary.c_str(), 0);
            return LookupCode(err);
        }
        // When `to` already named the same file, rename leaves the temporary name in place.
        unlinkat(toDir, temporary.c_str(), 0);
        return kErrorSuccess;
    }
    return kErrorFileExists;
}

ErrorCode LocalFileSystemImpl::MakeFolders(const std::string& path) {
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
        return MakeFoldersBeneath(m_rootFd.get(), relative);
    }
    struct stat st {};
    // Works from the top down, since mkdir needs the parent to exist: "/a/b/c" gives "/a", "/a/b"
    // and then, when no separator is left, the whole path. Starting the search at 1 skips the
    // leading separator. A failure leaves the folders made so far in place.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) != 0) {
            if (errno != EEXIST) {
                return LastErrorCode();
            }
            // stat follows links, so a link to a folder counts as a folder on the way; a file
            // there ends the walk.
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
    // The root of a confined tree has no parent inside the tree, so ParentOf cannot serve it and
    // the held descriptor is asked instead.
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
        // Plain absence leaves kMissing with no error. Any other failure is reported, so that a
        // caller can tell "not there" from "could not look".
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
        // Every failure counts as missing here, a refused permission too; a caller that needs the
        // reason has to use StatusOf.
        if (lstat(path.c_str(), &st) != 0) {
            return PathKind::kMissing;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link whose target is missing or cannot be looked at gives kOther, just like a link
            // to a file.
            return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? PathKind::kFolder
                                                                       : PathKind::kOther;
        }
        return StatusFromStat(st).kind;
    }
    return StatusOf(path).kind;
}

ErrorCode LocalFileSystemImpl::CheckName(std::string_view name) const {
    // A separator would make the name a path, and a zero byte would cut it short once it is passed
    // on as a C string.
    if (name.empty() || IsDotOrDotDot(name) || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return kErrorInvalidName;
    }
    // The limit counts bytes, not letters: NAME_MAX is 255, so 200 letters of two UTF-8 bytes each
    // make 400 and are refused.
    return name.size() > NAME_MAX ? kErrorFilenameTooLong : kErrorSuccess;
}

ErrorCode LocalFileSystemImpl::CleanUpFolder(const std::string& folder) {
    const int opened = Open(folder, O_RDONLY | O_DIRECTORY);
    if (opened < 0) {
        return LookupCode(-opened);
    }
    const UniqueFd folderFd(opened);
    // A folder the analysis listed without a leftover, unchanged since, has none to remove.
    struct stat st {};
    // If fstat fails the shortcut is just not taken, and the folder is read as usual.
    if (fstat(folderFd.get(), &st) == 0 && IsFolderWithoutLeftovers(st)) {
        return kErrorSuccess;
    }
    // The names are gathered first and removed afterwards, so the folder does not change while it
    // is being read.
    std::vector<std::string> leftovers;
    if (const ErrorCode listed = ListPlainTemporaryFiles(folderFd.get(), leftovers);
        listed != kErrorSuccess) {
        return listed;
    }
    ErrorCode result;
    for (const std::string& name : leftovers) {
        // A file that has vanished in the meantime is as good as removed. Other failures do not
        // stop the loop, and the first of them is returned.
        if (unlinkat(folderFd.get(), name.c_str(), 0) != 0 && errno != ENOENT &&
            result == kErrorSuccess) {
            result = LastErrorCode();
        }
    }
    return result;
}

FileSystem& LocalFileSystem() {
    // Built once, on the first call, even when several threads make that call together.
    static LocalFileSystemImpl instance;
    return instance;
}

LocalTree OpenLocalTree(const std::string& root) {
    std::string path = root;
    // Trailing separators go, but "/" itself stays. The stripped form is what the instance keeps
    // as its root and compares paths with.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path.front() != '/') {
        return kErrorPathNotFound;
    }
    // The root may be reached through links; it is held open, never made.
    UniqueFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        // A root that is absent or not a folder gets a code of its own, apart from failures such
        // as a refused permission.
        return err == ENOENT || err == ENOTDIR ? kErrorRootUnreachable : LookupCode(err);
    }
    // The instance takes over the descriptor, so the tree remains the folder opened here even if
    // that folder is renamed later.
    return std::make_unique<LocalFileSystemImpl>(std::move(path), std::move(fd));
}

}  // namespace twinfold
