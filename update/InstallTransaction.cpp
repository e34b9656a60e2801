/*
 * Swaps a set of staged files into an install folder and, in a later run, finishes or undoes a
 * swap that was broken off. Prepare, CreateStagedFile for each entry and then Commit are called in
 * that order and share the two folder descriptors and the staged ones. What is on disk carries the
 * state: a staging folder without a record is only downloads, a record alone means "put back", and
 * a record with the completed mark means "finish". PutBack and Finish work from a Record and the
 * kept files alone, so Commit can run them with the record in memory and RecoverInstall with one
 * read from disk.
 */
#include "update/InstallTransaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>

#include "platform/DataFolder.h"
#include "platform/UniqueFd.h"
#include "update/InstallFile.h"

namespace twinfold::update {

namespace {

// Names inside the staging folder.
constexpr char kRecordName[] = "record";
// Content is written under this name first and then renamed, so a file found under its final name
// is a complete one.
constexpr char kRecordTemporaryName[] = "record.tmp";
// An empty file whose mere presence says that all targets have been replaced.
constexpr char kCompletedName[] = "done";
// ParseRecord compares this first line as a whole and rejects a record that starts with anything
// else.
constexpr char kRecordHeader[] = "twinfold-update-record 1";

// The index of an entry links its staged file, its kept old file and its line in the record: entry
// 3 uses "new-3" and "old-3".
std::string NewName(size_t index) { return "new-" + std::to_string(index); }
std::string OldName(size_t index) { return "old-" + std::to_string(index); }

// True for the names our staging folder may hold, and nothing else.
bool IsStagingEntry(const std::string& name) {
    if (name == kRecordName || name == kRecordTemporaryName || name == kCompletedName) return true;
    for (const char* prefix : {"new-", "old-"}) {
        const std::string p(prefix);
        // At least one digit must follow the prefix, and nothing but digits: "new-12" passes,
        // "new-" and "new-1a" do not.
        if (name.size() > p.size() && name.starts_with(p) &&
            name.find_first_not_of("0123456789", p.size()) == std::string::npos) {
            return true;
        }
    }
    return false;
}

// Names and the version go into the record as hexadecimal digits, so a blank or line break in them
// cannot upset its lines and words: "a b" becomes "612062".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The bytes are taken as unsigned, since a negative char shifted right would index in front of
    // the digits.
    for (const unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// The reverse of Hex. It takes lower-case digits only and fails on an odd length; empty text gives
// empty bytes and succeeds. After a failure `bytes` may hold the part decoded so far.
bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            // The first digit ends up in the upper four bits: "2f" gives 2, then 2 * 16 + 15 = 47.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else {
                return false;
            }
        }
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

// The folder part and the last component of a relative name.
std::vector<std::string> Components(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        // Without a further slash the count is far too large and substr cuts it at the end of the
        // name, so "lib/a.so" gives "lib" and "a.so". There is always at least one part, which
        // lets callers use back() unchecked.
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// A folder opened below the install folder, or why it could not be.
struct OpenedFolder {
    UniqueFd fd;
    int error = 0;  // the errno when fd is not valid (ELOOP for a link on the way)
};

// Opens the folder that holds `name` below the install folder, one component at a time and
// never through a link. With `create`, missing folders are made.
OpenedFolder OpenParent(int installFd, const std::string& name, bool create, std::string& base) {
    const std::vector<std::string> parts = Components(name);
    base = parts.back();
    // The walk starts on a duplicate, because each step closes the folder it came from and the
    // caller's descriptor must stay open.
    OpenedFolder dir{UniqueFd(dup(installFd))};
    if (!dir.fd.valid()) return {UniqueFd(), errno};
    // Stops before the last component, which is handed back in `base` and not looked at here. For
    // "a/b/c" the folders "a" and "b" are opened and `base` is "c".
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        UniqueFd next(openat(dir.fd.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && create) {
            // EEXIST is no failure: the folder appeared since the first try, and the open below
            // decides whether it is usable.
            if (mkdirat(dir.fd.get(), part, 0755) != 0 && errno != EEXIST) {
                return {UniqueFd(), errno};
            }
            next = UniqueFd(
                openat(dir.fd.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) {
            // Kept aside because fstatat below may change errno. A link opened with O_DIRECTORY
            // and O_NOFOLLOW can report ENOTDIR, just as a plain file does, so the item itself is
            // looked at to tell the two apart.
            int error = errno;
            struct stat st {};
            if (error == ENOTDIR && fstatat(dir.fd.get(), part, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                error = ELOOP;
            }
            return {UniqueFd(), error};
        }
        dir.fd = std::move(next);
    }
    return dir;
}

// A listing of the folder on a descriptor of its own; nullptr when none can be made.
DIR* OpenListing(int folderFd) {
    // A duplicate shares its read position with the original descriptor, so a listing starts at
    // the top only when that descriptor has not been listed before. Both callers pass a freshly
    // opened one.
    UniqueFd listFd(dup(folderFd));
    DIR* dir = listFd.valid() ? fdopendir(listFd.get()) : nullptr;
    if (dir != nullptr) (void)listFd.release();  // the listing owns it now
    return dir;
}

// Looks at the name itself, so a dangling link counts as existing. Any failure to look counts as
// absent.
bool Exists(int dirFd, const char* name) {
    struct stat st {};
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes what the staging folder holds and the folder itself. Only names of ours are
// removed; anything else keeps the folder (and shows in the error).
int RemoveStaging(int installFd) {
    {
        const UniqueFd fd(
            openat(installFd, kStagingFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return errno == ENOENT ? 0 : errno;
        // The record goes first: without it, what is left is only to be removed.
        unlinkat(fd.get(), kRecordName, 0);
        if (DIR* dir = OpenListing(fd.get())) {
            // The names are gathered before the first one is removed, so the folder does not
            // change while it is being read.
            std::vector<std::string> names;
            while (const dirent* entry = readdir(dir)) {
                if (IsStagingEntry(entry->d_name)) names.emplace_back(entry->d_name);
            }
            closedir(dir);
            for (const std::string& name : names) unlinkat(fd.get(), name.c_str(), 0);
        }
        fsync(fd.get());
    }
    // Fails with ENOTEMPTY when something other than our own names is left inside; a removal that
    // failed above shows up here too.
    if (unlinkat(installFd, kStagingFolderName, AT_REMOVEDIR) != 0) return errno;
    fsync(installFd);
    return 0;
}

// The record of an install: what each target was before, so that it can be put back.
struct Record {
    // One target. Device and inode are those of the staged file; a rename within the file system
    // keeps both, so PutBack can tell our new file from one that somebody else put there.
    struct File {
        size_t index = 0;
        bool hadOld = false;
        dev_t newDevice = 0;
        ino_t newInode = 0;
        std::string name;
    };
    std::string version;
    std::vector<std::string> createdFolders;  // in the order they are made
    std::vector<File> files;
};

// One item to a line, with the kind first. Entry 0 named "a" that replaces an old file, staged as
// inode 77 on device 5, becomes "file 0 1 5 77 61".
std::string FormatRecord(const Record& record) {
    std::ostringstream text;
    text << kRecordHeader << "\n";
    text << "version " << Hex(record.version) << "\n";
    for (const std::string& folder : record.createdFolders)
        text << "folder " << Hex(folder) << "\n";
    for (const Record::File& file : record.files) {
        text << "file " << file.index << " " << (file.hadOld ? 1 : 0) << " "
             << static_cast<unsigned long long>(file.newDevice) << " "
             << static_cast<unsigned long long>(file.newInode) << " " << Hex(file.name) << "\n";
    }
    // The last line shows that the record is whole; ParseRecord refuses a text without it.
    text << "end\n";
    return text.str();
}

// Strict, because the result decides which files are renamed and removed: an unknown kind, a blank
// line, a missing field or a name that IsSafeLocalName refuses fails the whole record. `record`
// may then be partly filled and must not be used.
bool ParseRecord(const std::string& text, Record& record) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kRecordHeader) return false;
    bool ended = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // The version starts after the eight characters of "version ", so "version 312e32" gives
        // "1.2". It is cut out by position because reading a word would fail on an empty version.
        if (kind == "version") {
            // An empty version is written as nothing after the blank.
            if (line.size() < 8 || !FromHex(line.substr(8), record.version)) return false;
        } else if (kind == "folder") {
            std::string hex, folder;
            if (!(words >> hex) || !FromHex(hex, folder) || !IsSafeLocalName(folder)) return false;
            record.createdFolders.push_back(folder);
        } else if (kind == "file") {
            Record::File file;
            int hadOld = 0;
            unsigned long long device = 0, inode = 0;
            std::string hex;
            if (!(words >> file.index >> hadOld >> device >> inode >> hex) ||
                !FromHex(hex, file.name) || !IsSafeLocalName(file.name)) {
                return false;
            }
            file.hadOld = hadOld != 0;
            file.newDevice = static_cast<dev_t>(device);
            file.newInode = static_cast<ino_t>(inode);
            record.files.push_back(file);
        } else if (kind == "end") {
            ended = true;
        } else {
            return false;
        }
    }
    return ended;
}

// Gives 0, the errno, or EBADMSG for text that does not parse. RecoverInstall relies on ENOENT
// meaning that no record was written.
int ReadRecord(int stagingFd, Record& record) {
    std::string text;
    {
        const UniqueFd fd(openat(stagingFd, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return errno;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
            // Bounds the memory used: reading stops once more than 16 MiB (16 << 20 = 16777216
            // bytes) are held, and what was read goes to the parser.
            if (text.size() > (16u << 20)) break;
        }
    }
    return ParseRecord(text, record) ? 0 : EBADMSG;
}

// Writes a small file of the staging folder in one step and makes it last.
int WriteStagingFile(int stagingFd, const char* name, const std::string& content) {
    // A killed run may have left this name behind, and O_EXCL below would then fail.
    unlinkat(stagingFd, kRecordTemporaryName, 0);
    UniqueFd fd(openat(stagingFd, kRecordTemporaryName,
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno;
    int error = WriteAll(fd.get(), content);
    // The content must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (error == 0 && fsync(fd.get()) != 0) error = errno;
    fd.Reset();
    if (error == 0 && renameat(stagingFd, kRecordTemporaryName, stagingFd, name) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlinkat(stagingFd, kRecordTemporaryName, 0);
        return error;
    }
    // The rename itself lasts only once the folder is synced. When this fails an error is returned
    // although the file already has its final name.
    return fsync(stagingFd) == 0 ? 0 : errno;
}

// Puts every target of the record back as it was. Returns the failure of the first file that
// could not be put back; the others are still tried.
std::optional<InstallFailure> PutBack(int installFd, int stagingFd, const Record& record) {
    std::optional<InstallFailure> failure;
    // Backwards, so that a name listed twice ends with its oldest content: "old-1" holds the first
    // new file and "old-0" the original, which has to be put back last.
    for (auto file = record.files.rbegin(); file != record.files.rend(); ++file) {
        std::string base;
        const OpenedFolder opened = OpenParent(installFd, file->name, false, base);
        if (!opened.fd.valid()) {
            // No folder, so no new file in it either.
            if (opened.error != ENOENT && !failure) {
                failure = InstallFailure{file->name, InstallFailure::Step::kPutBack, opened.error};
            }
            continue;
        }
        const int parent = opened.fd.get();
        const std::string old = OldName(file->index);
        // Safe to repeat after a broken-off attempt: a kept file that was put back is gone from
        // the staging folder. When a target had an old file and none is kept, it was either not
        // reached yet or is already back, and nothing is done.
        if (Exists(stagingFd, old.c_str())) {
            // A rename between two names of one file does nothing; the kept name then simply
            // goes with the staging folder.
            if (renameat(stagingFd, old.c_str(), parent, base.c_str()) != 0 && !failure) {
                failure = InstallFailure{file->name, InstallFailure::Step::kPutBack, errno};
            }
        } else if (!file->hadOld) {
            // A file the old version did not have goes, but only the very file we put there.
            struct stat st {};
            // When the name is absent or now belongs to another file, it is left alone and this is
            // not counted as a failure.
            if (fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_dev == file->newDevice && st.st_ino == file->newInode &&
                unlinkat(parent, base.c_str(), 0) != 0 && !failure) {
                failure = InstallFailure{file->name, InstallFailure::Step::kPutBack, errno};
            }
        }
        fsync(parent);
    }
    // Folders made for new files go again when they are empty.
    for (auto folder = record.createdFolders.rbegin(); folder != record.createdFolders.rend();
         ++folder) {
        std::string base;
        const OpenedFolder parent = OpenParent(installFd, *folder, false, base);
        // AT_REMOVEDIR removes empty folders only, so one that holds other files stays. Going
        // backwards takes "a/b" before "a", which would otherwise not be empty yet.
        if (parent.fd.valid()) unlinkat(parent.fd.get(), base.c_str(), AT_REMOVEDIR);
    }
    return failure;
}

// With every file in place: records the version and makes the kept files the ".BAK" copies.
std::optional<InstallFailure> Finish(int installFd, int stagingFd, const Record& record,
                                     const RecordVersion& recordVersion) {
    std::optional<InstallFailure> failure;
    // An empty function skips this step. A failure is noted but the backups are still made, since
    // the new files are in place either way.
    if (recordVersion && !recordVersion(record.version)) {
        failure = InstallFailure{kStagingFolderName, InstallFailure::Step::kVersion, EIO};
    }
    for (const Record::File& file : record.files) {
        const std::string old = OldName(file.index);
        // Nothing is kept for a file that is new in this release, or for one whose backup was
        // already made by a run that was then killed; this lets recovery call Finish again.
        if (!Exists(stagingFd, old.c_str())) continue;
        std::string base;
        const OpenedFolder opened = OpenParent(installFd, file.name, false, base);
        if (!opened.fd.valid()) continue;
        const int parent = opened.fd.get();
        // Names listed twice would keep the second one's backup over the first one's; each
        // backup is still a file the old version had.
        if (renameat(stagingFd, old.c_str(), parent, BackupNameOf(base).c_str()) != 0 && !failure) {
            failure = InstallFailure{file.name, InstallFailure::Step::kBackup, errno};
        }
        fsync(parent);
    }
    return failure;
}

}  // namespace

// Each name is walked from the install folder down, and the first find ends everything. For
// "lib/a.so" it looks at "lib", "lib/a.so" and "lib/a.BAK". Nothing is changed on disk.
std::optional<ForeignItem> FindForeignItem(const std::string& installFolder,
                                           const std::vector<std::string>& names, uid_t user) {
    const UniqueFd installFd(open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!installFd.valid()) {
        return ForeignItem{installFolder, ForeignItem::Why::kNoAccess, 0, errno};
    }
    struct stat st {};
    std::optional<ForeignItem> found;
    if (fstat(installFd.get(), &st) != 0) {
        found = ForeignItem{installFolder, ForeignItem::Why::kNoAccess, 0, errno};
    } else if (st.st_uid != user) {
        found = ForeignItem{installFolder, ForeignItem::Why::kNotOwned, st.st_uid, 0};
    }
    // Looks at one item; false when the walk cannot go on below it.
    auto look = [&](int dir, const std::string& name, const std::string& path, bool folder) {
        struct stat item {};
        if (fstatat(dir, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
            // A missing item is not in the way: the walk ends for this name without a find, as
            // nothing can exist below it.
            if (errno != ENOENT) found = ForeignItem{path, ForeignItem::Why::kNoAccess, 0, errno};
            return false;
        }
        if (S_ISLNK(item.st_mode)) {
            found = ForeignItem{path, ForeignItem::Why::kLink, item.st_uid, 0};
        } else if (folder ? !S_ISDIR(item.st_mode) : !S_ISREG(item.st_mode)) {
            found = ForeignItem{path, ForeignItem::Why::kNotAFile, item.st_uid, 0};
        } else if (item.st_uid != user) {
            found = ForeignItem{path, ForeignItem::Why::kNotOwned, item.st_uid, 0};
        }
        return !found;
    };
    for (const std::string& name : names) {
        if (found) break;
        const std::vector<std::string> parts = Components(name);
        UniqueFd dir(dup(installFd.get()));
        std::string path = installFolder;
        bool reached = dir.valid();
        for (size_t i = 0; reached && !found && i + 1 < parts.size(); ++i) {
            path += "/" + parts[i];
            if (!look(dir.get(), parts[i], path, true)) {
                reached = false;
                break;
            }
            // The item was looked at by name a moment ago; O_NOFOLLOW and O_DIRECTORY make the
            // open fail if it has been swapped for a link or a file since.
            dir = UniqueFd(openat(dir.get(), parts[i].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dir.valid()) {
                found = ForeignItem{path, ForeignItem::Why::kNoAccess, 0, errno};
                reached = false;
            }
        }
        if (reached && !found) {
            const std::string folder = path;
            (void)look(dir.get(), parts.back(), folder + "/" + parts.back(), false);
            // Tests `found` and not the result of look, which is also false for a missing file;
            // the backup name is checked even when the file itself is absent.
            if (!found) {
                const std::string backup = BackupNameOf(parts.back());
                (void)look(dir.get(), backup, folder + "/" + backup, false);
            }
        }
    }
    return found;
}

InstallTransaction::InstallTransaction(std::string installFolder)
    : m_installFolder(std::move(installFolder)) {}

// Closes the descriptors and leaves the disk alone. A staging folder that neither Commit nor
// Discard removed stays until the next Prepare or RecoverInstall.
InstallTransaction::~InstallTransaction() = default;

int InstallTransaction::Prepare() {
    m_stagingFd.Reset();
    m_installFd = UniqueFd(open(m_installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_installFd.valid()) return errno;
    // A record means a broken-off install that must be recovered first, never just removed.
    const UniqueFd old(openat(m_installFd.get(), kStagingFolderName,
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // EBUSY tells the caller to run RecoverInstall first: the staging folder may hold the only
    // copy of an old file.
    if (old.valid() && Exists(old.get(), kRecordName)) return EBUSY;
    if (const int error = RemoveStaging(m_installFd.get()); error != 0) return error;
    if (mkdirat(m_installFd.get(), kStagingFolderName, 0700) != 0) return errno;
    m_stagingFd = UniqueFd(openat(m_installFd.get(), kStagingFolderName,
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return m_stagingFd.valid() ? 0 : errno;
}

int InstallTransaction::CreateStagedFile(size_t index, int& fd) {
    if (!m_stagingFd.valid()) return EBADF;
    // Indexes may come in any order; the gaps hold invalid descriptors, which Commit reports as
    // files that were not staged.
    if (m_stagedFds.size() <= index) m_stagedFds.resize(index + 1);
    m_stagedFds[index].Reset();
    const std::string name = NewName(index);
    // A second call for the same index starts over with an empty file; O_EXCL needs the name to be
    // free.
    unlinkat(m_stagingFd.get(), name.c_str(), 0);
    UniqueFd staged(openat(m_stagingFd.get(), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!staged.valid()) return errno;
    // The caller only borrows the number. It is closed by Commit, by Discard or by another call
    // for this index.
    fd = staged.get();
    m_stagedFds[index] = std::move(staged);
    return 0;
}

// Does nothing on disk before Prepare has opened the install folder. Errors are dropped, as the
// next Prepare or recovery tries the removal again.
void InstallTransaction::Discard() {
    m_stagedFds.clear();
    m_stagingFd.Reset();
    if (m_installFd.valid()) (void)RemoveStaging(m_installFd.get());
}

// Works in two passes. The first checks all entries and collects the record without replacing a
// target, so a failure there only needs Discard. The second starts after the record is on disk and
// replaces the targets; a failure there goes through `undo`.
std::optional<InstallFailure> InstallTransaction::Commit(const std::vector<ReleaseEntry>& entries,
                                                         const std::string& version,
                                                         const RecordVersion& recordVersion) {
    if (!m_stagingFd.valid())
        return InstallFailure{kStagingFolderName, InstallFailure::Step::kRecord, EBADF};
    auto fail = [this](std::string name, InstallFailure::Step step, int error) {
        Discard();
        return InstallFailure{std::move(name), step, error};
    };

    // What each target is now, and the folders the new files need.
    Record record;
    record.version = version;
    // Folders already listed, so that two new files in one new folder list it once.
    std::set<std::string> planned;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ReleaseEntry& entry = entries[i];
        const int fd = i < m_stagedFds.size() ? m_stagedFds[i].get() : -1;
        if (fd < 0) return fail(entry.name, InstallFailure::Step::kStage, EBADF);
        Record::File file;
        file.index = i;
        file.name = entry.name;
        mode_t mode = entry.executable ? 0755 : 0644;
        std::string base;
        const OpenedFolder opened = OpenParent(m_installFd.get(), entry.name, false, base);
        if (opened.fd.valid()) {
            const int parent = opened.fd.get();
            struct stat st {};
            if (fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISREG(st.st_mode)) {
                    return fail(entry.name, InstallFailure::Step::kReplace,
                                S_ISLNK(st.st_mode) ? ELOOP : EISDIR);
                }
                file.hadOld = true;
                // Keeps the nine permission bits and drops set-id and sticky bits: 04755 becomes
                // 0755.
                mode = st.st_mode & 0777;
            } else if (errno != ENOENT) {
                return fail(entry.name, InstallFailure::Step::kReplace, errno);
            }
            struct stat backup {};
            // Finish renames the kept file to this name. A folder there would make that fail after
            // the new version is in place, so it is refused while nothing has changed.
            if (fstatat(parent, BackupNameOf(base).c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISREG(backup.st_mode)) {
                return fail(entry.name, InstallFailure::Step::kBackup,
                            S_ISLNK(backup.st_mode) ? ELOOP : EISDIR);
            }
            // Working files an earlier updater left beside its targets.
            InstallTarget leftovers;
            if (leftovers.Open(m_installFolder, entry.name) == 0) leftovers.RemoveLeftovers();
        } else if (opened.error == ENOENT) {
            const std::vector<std::string> parts = Components(entry.name);
            std::string folder;
            bool missing = false;
            // Lists the folders that are missing, outermost first. For "a/b/c/f" with only "a"
            // present, these are "a/b" and "a/b/c".
            for (size_t p = 0; p + 1 < parts.size(); ++p) {
                folder += (p == 0 ? "" : "/") + parts[p];
                if (!missing) {
                    std::string ignored;
                    // OpenParent leaves out the last component, so "/x" is added to make it open
                    // `folder` itself. Below the first missing folder no further try is needed.
                    if (OpenParent(m_installFd.get(), folder + "/x", false, ignored).fd.valid()) {
                        continue;
                    }
                    missing = true;
                }
                if (planned.insert(folder).second) record.createdFolders.push_back(folder);
            }
        } else {
            return fail(entry.name, InstallFailure::Step::kReplace, opened.error);
        }
        struct stat staged {};
        // Mode and content are settled through the descriptor before the rename, so the target's
        // name does not show a half-written file or one with the wrong permissions.
        if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || fstat(fd, &staged) != 0) {
            return fail(entry.name, InstallFailure::Step::kStage, errno);
        }
        file.newDevice = staged.st_dev;
        file.newInode = staged.st_ino;
        record.files.push_back(std::move(file));
    }
    m_stagedFds.clear();

    // The turning point: a run killed before this has changed no target and is only cleaned up,
    // while one killed after it is put back from the record.
    if (const int error = WriteStagingFile(m_stagingFd.get(), kRecordName, FormatRecord(record));
        error != 0) {
        return fail(kStagingFolderName, InstallFailure::Step::kRecord, error);
    }

    // From here on, a failure puts every file back.
    auto undo = [&](InstallFailure failure) -> InstallFailure {
        if (const auto notBack = PutBack(m_installFd.get(), m_stagingFd.get(), record)) {
            // The record stays: the next recovery tries again.
            m_stagingFd.Reset();
            // Reports the file that is not back rather than the failure that started the undo,
            // since the install folder is still mixed.
            return *notBack;
        }
        Discard();
        return failure;
    };
    for (const Record::File& file : record.files) {
        std::string base;
        const OpenedFolder opened = OpenParent(m_installFd.get(), file.name, true, base);
        if (!opened.fd.valid()) {
            return undo({file.name, InstallFailure::Step::kReplace, opened.error});
        }
        const int parent = opened.fd.get();
        const int staging = m_stagingFd.get();
        const std::string old = OldName(file.index);
        // With a second link the old file keeps its name until the rename below replaces it in one
        // step, so the target is present throughout.
        if (file.hadOld && linkat(parent, base.c_str(), staging, old.c_str(), 0) != 0) {
            // Where the file system has no hard links, the old file moves aside instead; the
            // target is then absent for a moment, which the record covers.
            if (renameat(parent, base.c_str(), staging, old.c_str()) != 0) {
                return undo({file.name, InstallFailure::Step::kBackup, errno});
            }
        }
        if (renameat(staging, NewName(file.index).c_str(), parent, base.c_str()) != 0) {
            return undo({file.name, InstallFailure::Step::kReplace, errno});
        }
        fsync(parent);
    }
    // From this mark on a killed run is finished and no longer undone, so it may be written only
    // after the last target is replaced.
    if (const int error = WriteStagingFile(m_stagingFd.get(), kCompletedName, std::string());
        error != 0) {
        return undo({kStagingFolderName, InstallFailure::Step::kRecord, error});
    }
    std::optional<InstallFailure> failure =
        Finish(m_installFd.get(), m_stagingFd.get(), record, recordVersion);
    // Tells the caller that only the version or a backup went wrong and the new files stay.
    if (failure) failure->newVersionInPlace = true;
    m_stagingFd.Reset();
    (void)RemoveStaging(m_installFd.get());
    return failure;
}

namespace {

// Removes the probe files of runs killed while they tested the folder: plain files of ours.
void RemoveProbes(int installFd) {
    DIR* dir = OpenListing(installFd);
    if (dir == nullptr) return;
    std::vector<std::string> probes;
    while (const dirent* entry = readdir(dir)) {
        if (IsProbeName(entry->d_name)) probes.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : probes) {
        struct stat st {};
        // The name alone is not enough: a file with content or of another owner is kept.
        if (fstatat(installFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == 0) {
            unlinkat(installFd, name.c_str(), 0);
        }
    }
}

}  // namespace

// Chooses by what the staging folder holds: no record, clean up; an unreadable record, fail and
// touch nothing in it; a record with the mark, Finish; a record without it, PutBack.
Recovery RecoverInstall(const std::string& installFolder, const RecordVersion& recordVersion) {
    Recovery recovery;
    const UniqueFd installFolderFd(open(installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!installFolderFd.valid()) return recovery;
    const int installFd = installFolderFd.get();
    RemoveProbes(installFd);
    UniqueFd stagingFolderFd(
        openat(installFd, kStagingFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Checked on the opened descriptor, so the owner is that of the very folder used below.
    if (!stagingFolderFd.valid() || fstat(stagingFolderFd.get(), &st) != 0 ||
        st.st_uid != geteuid()) {
        // Nothing of ours; a staging folder of another user is left to that user.
        return recovery;
    }
    const int stagingFd = stagingFolderFd.get();
    Record record;
    const int readError = ReadRecord(stagingFd, record);
    if (readError == ENOENT) {
        recovery.outcome = Recovery::Outcome::kCleanedUp;
    } else if (readError != 0) {
        recovery.outcome = Recovery::Outcome::kFailed;
        recovery.failure =
            InstallFailure{kStagingFolderName, InstallFailure::Step::kPutBack, readError};
    } else if (Exists(stagingFd, kCompletedName)) {
        recovery.outcome = Recovery::Outcome::kCompleted;
        recovery.version = record.version;
        // A failure here leaves the outcome at kCompleted, so callers have to look at `failure` as
        // well.
        recovery.failure = Finish(installFd, stagingFd, record, recordVersion);
    } else {
        recovery.outcome = Recovery::Outcome::kPutBack;
        recovery.failure = PutBack(installFd, stagingFd, record);
        if (recovery.failure) recovery.outcome = Recovery::Outcome::kFailed;
    }
    stagingFolderFd.Reset();
    // After kFailed the record and the kept files must stay, because the next recovery needs them.
    if (recovery.outcome != Recovery::Outcome::kFailed) {
        // An earlier failure is not overwritten by one from the removal. The outcome stays as it
        // is, so kCleanedUp and kPutBack can also come with a `failure`.
        if (const int error = RemoveStaging(installFd); error != 0 && !recovery.failure) {
            recovery.failure =
                InstallFailure{kStagingFolderName, InstallFailure::Step::kPutBack, error};
        }
    }
    return recovery;
}

}  // namespace twinfold::update
