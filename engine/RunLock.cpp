#include "engine/RunLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "network/SmbPath.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// A lock to take: a lock file, and whether it stands for a tree's own root.
struct LockStep {
    std::string name;  // the lock file's name in the lock folder
    bool exclusive = false;
    std::string root;                 // the tree the lock is taken for, as the caller named it
    std::vector<std::string> within;  // a root's: the names of its ancestors' lock files
};

// The first line of every record, so that a file of another kind is never taken for one.
constexpr std::string_view kRecordMark = "twinfold-run";
// A record is a few short lines; anything longer is not ours.
constexpr size_t kMaxRecord = 64 * 1024;

std::string Hex(uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string FolderLockName(const struct stat& folder) {
    return "tree-" + Hex(folder.st_dev) + "-" + Hex(folder.st_ino) + ".lock";
}

std::string ShareLockName(std::string_view key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const size_t hash = std::hash<std::string_view>{}(key);
    std::string name = "share-";
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kDigits[(hash >> shift) & 0xf]);
    return name + ".lock";
}

// A local root as the kernel sees it, so that links and ".." name one folder once.
std::string CanonicalFolder(const std::string& root) {
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// The root's own file and one per ancestor up to "/". An ancestor that cannot be looked at
// is passed: no run of this user can reach a tree through it either.
ErrorCode AddLocalSteps(const std::string& canonical, const std::string& given,
                        std::vector<LockStep>& steps) {
    struct stat info {};
    if (stat(canonical.c_str(), &info) != 0) return Win32CodeFromErrno(errno);
    LockStep root{FolderLockName(info), true, given, {}};
    std::string_view path = canonical;
    for (;;) {
        const std::string_view parent = FolderOf(path, '/');
        if (parent.empty() || parent == path) break;
        if (stat(std::string(parent).c_str(), &info) == 0) {
            root.within.push_back(FolderLockName(info));
            steps.push_back({root.within.back(), false, given, {}});
        }
        path = parent;
    }
    steps.push_back(std::move(root));
    return kErrorSuccess;
}

void AddShareSteps(const std::string& root, std::vector<LockStep>& steps) {
    std::string key;
    std::vector<std::string> ancestors;
    const std::vector<std::string_view> names = NetworkNamesOf(root);
    for (size_t i = 0; i < names.size(); ++i) {
        key += '\\';
        for (char c : names[i]) key.push_back(static_cast<char>(std::tolower(c)));
        if (i + 1 < names.size()) {
            ancestors.push_back(ShareLockName(key));
            steps.push_back({ancestors.back(), false, root, {}});
        } else {
            steps.push_back({ShareLockName(key), true, root, ancestors});
        }
    }
}

// Opens the lock folder, made for this user alone when missing. A folder of another user,
// or one that others may write into, could hand our locks to them: it is refused.
ErrorCode OpenLockFolder(const std::string& folder, UniqueFd& dir) {
    if (folder.empty() || EnsureFolder(folder, 0700) != 0) return kErrorLockFolderUnusable;
    dir = UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!dir.valid() || fstat(dir.get(), &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return kErrorLockFolderUnusable;
    }
    return kErrorSuccess;
}

ErrorCode OpenLockFile(int dir, const std::string& name, UniqueFd& fd) {
    fd = UniqueFd(
        openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno == ELOOP ? kErrorCantAccessFile : Win32CodeFromErrno(errno);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return Win32CodeFromErrno(errno);
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) return kErrorCantAccessFile;
    return kErrorSuccess;
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string Unescaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i] == 'n' ? '\n' : text[i]);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string RecordText(const std::string& job, const LockStep& root) {
    std::string text(kRecordMark);
    text += "\npid=" + std::to_string(getpid()) + "\njob=" + Escaped(job) +
            "\nroot=" + Escaped(root.root) + "\n";
    for (const std::string& name : root.within) text += "within=" + name + "\n";
    return text;
}

// What a holder wrote into its root's file.
struct Record {
    long process = 0;
    std::string job;
    std::vector<std::string> within;
};

bool ReadRecord(int fd, Record& record) {
    std::string text(kMaxRecord, '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), 0);
    if (got <= 0) return false;
    text.resize(static_cast<size_t>(got));
    std::string_view rest = text;
    bool marked = false;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;  // a record being written
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!marked) {
            if (line != kRecordMark) return false;
            marked = true;
        } else if (line.starts_with("pid=")) {
            record.process = std::strtol(std::string(line.substr(4)).c_str(), nullptr, 10);
        } else if (line.starts_with("job=")) {
            record.job = Unescaped(line.substr(4));
        } else if (line.starts_with("within=")) {
            record.within.emplace_back(line.substr(7));
        }
    }
    return marked && record.process > 0;
}

bool ProcessAlive(long process) {
    return kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

// True when another open file of the lock holds it exclusively.
bool HeldExclusively(int fd) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    flock(fd, LOCK_UN);
    return false;
}

void TakeHolder(const Record& record, LockHolder& holder) {
    if (!ProcessAlive(record.process)) return;  // a record left by a run that was killed
    holder.job = record.job;
    holder.process = record.process;
}

// A run into a folder below `root` holds the root's file shared: its record is in its own
// root's file, which names the root's file among its ancestors.
void FindRunBelow(int dir, const std::string& rootName, LockHolder& holder) {
    const int listFd = dup(dir);
    if (listFd < 0) return;
    DIR* listing = fdopendir(listFd);
    if (listing == nullptr) {
        close(listFd);
        return;
    }
    rewinddir(listing);
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(".lock") || name == rootName) continue;
        UniqueFd fd(openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        Record record;
        if (!ReadRecord(fd.get(), record)) continue;
        if (std::find(record.within.begin(), record.within.end(), rootName) ==
            record.within.end()) {
            continue;
        }
        if (!HeldExclusively(fd.get()) || !ProcessAlive(record.process)) continue;
        TakeHolder(record, holder);
        break;
    }
    closedir(listing);
}

LockHolder HolderOf(int dir, const LockStep& step, int fd) {
    LockHolder holder;
    holder.root = step.root;
    if (step.exclusive && !HeldExclusively(fd)) {
        FindRunBelow(dir, step.name, holder);
        return holder;
    }
    Record record;
    if (ReadRecord(fd, record)) TakeHolder(record, holder);
    return holder;
}

}  // namespace

ErrorCode RunLock::TryLock(const std::vector<std::string>& roots, const std::string& lockFolder,
                           std::string& busyRoot) {
    LockHolder busy;
    const ErrorCode result = TryLock(roots, lockFolder, std::string(), busy);
    busyRoot = busy.root;
    return result;
}

ErrorCode RunLock::TryLock(const std::vector<std::string>& roots, const std::string& lockFolder,
                           const std::string& jobName, LockHolder& busy) {
    Unlock();
    std::vector<LockStep> steps;
    for (const std::string& given : roots) {
        const std::string root(TrimBlanksAndControls(given));
        if (IsNetworkPath(root)) {
            AddShareSteps(root, steps);
            continue;
        }
        const std::string canonical = CanonicalFolder(root);
        if (canonical.empty() || AddLocalSteps(canonical, root, steps) != kErrorSuccess) {
            return kErrorRootUnreachable;
        }
    }
    if (steps.empty()) return kErrorSuccess;

    // Two roots of one run may share ancestors, lie one inside the other or be one folder by
    // two paths: each file is locked once, and exclusively when it is a root's.
    std::sort(steps.begin(), steps.end(), [](const LockStep& a, const LockStep& b) {
        return a.name != b.name ? a.name < b.name : a.exclusive > b.exclusive;
    });
    steps.erase(std::unique(steps.begin(), steps.end(),
                            [](const LockStep& a, const LockStep& b) { return a.name == b.name; }),
                steps.end());

    UniqueFd dir;
    if (const ErrorCode err = OpenLockFolder(lockFolder, dir); err != kErrorSuccess) return err;
    for (const LockStep& step : steps) {
        UniqueFd fd;
        if (const ErrorCode err = OpenLockFile(dir.get(), step.name, fd); err != kErrorSuccess) {
            Unlock();
            return err;
        }
        if (flock(fd.get(), (step.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int err = errno;
            Unlock();
            if (err != EWOULDBLOCK) return Win32CodeFromErrno(err);
            busy = HolderOf(dir.get(), step, fd.get());
            return kErrorFolderBusy;
        }
        if (step.exclusive) {
            // The record only names the holder for a run that waits; one that cannot be
            // written costs the waiting run that name, never the lock.
            const std::string record = RecordText(jobName, step);
            if (ftruncate(fd.get(), 0) == 0) (void)WriteAll(fd.get(), record);
        }
        m_held.push_back(std::move(fd));
    }
    return kErrorSuccess;
}

}  // namespace twinfold
