#include "platform/LocalListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ConfinedTree.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/FoldersWithoutLeftovers.h"
#include "platform/PathParts.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

// Entries whose type the directory already tells and that are never listed.
bool IsSkippedType(unsigned char type) {
    return type == DT_LNK || type == DT_SOCK || type == DT_FIFO || type == DT_CHR || type == DT_BLK;
}

}  // namespace

ErrorCode ListOpenFolder(UniqueFd folder, FolderEntrySink& sink) {
    // The folder as it was before its first entry was read: anything made in it later
    // changes this.
    struct stat before {};
    const bool known = fstat(folder.get(), &before) == 0;
    bool leftovers = false;
    DIR* dir = fdopendir(folder.get());
    if (dir == nullptr) {
        return LookupCode(errno);
    }
    const int fd = folder.release();  // closed with the directory stream
    FolderEntry entry;
    struct stat st {};
    errno = 0;
    while (const dirent* d = readdir(dir)) {
        const std::string_view name(d->d_name);
        leftovers = leftovers || IsPlainTemporaryName(name);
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
            return LookupCode(err);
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
        entry.timeNs = UnixNanoseconds(st.st_mtim);
        entry.fileId = static_cast<uint64_t>(st.st_ino);
        sink.OnEntry(entry);
        errno = 0;
    }
    // A listing cut short by an I/O error is a failure, not a short folder.
    const int readErr = errno;
    closedir(dir);
    if (readErr != 0) {
        return LookupCode(readErr);
    }
    if (known && !leftovers) {
        NoteFolderWithoutLeftovers(before);
    }
    return kErrorSuccess;
}

ErrorCode ListPlainTemporaryFiles(int folder, std::vector<std::string>& names) {
    UniqueFd listing(dup(folder));
    DIR* dir = listing.valid() ? fdopendir(listing.get()) : nullptr;
    if (dir == nullptr) {
        return LookupCode(errno);
    }
    (void)listing.release();  // closed with the directory stream
    while (const dirent* d = readdir(dir)) {
        if (!IsPlainTemporaryName(d->d_name)) continue;
        struct stat st {};
        const bool regular =
            d->d_type == DT_REG ||
            (d->d_type == DT_UNKNOWN && fstatat(folder, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(st.st_mode));
        if (regular) names.emplace_back(d->d_name);
    }
    closedir(dir);
    return kErrorSuccess;
}

}  // namespace twinfold
