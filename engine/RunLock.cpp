#include "engine/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

#include "network/SmbPath.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// A lock to take: a file or folder to open, and whether it is the tree's own root.
struct LockStep {
    std::string path;
    bool exclusive = false;
    bool mustOpen = false;  // a root must be opened; an ancestor we may not open is passed
    std::string root;       // the tree the lock is taken for, as the caller named it
};

// A local root as the kernel sees it, so that links and ".." name one folder once.
std::string CanonicalFolder(const std::string& root) {
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) == nullptr) return {};
    return resolved;
}

void AddLocalSteps(const std::string& canonical, const std::string& given,
                   std::vector<LockStep>& steps) {
    for (std::string_view folder = FolderOf(canonical, '/'); !folder.empty() && folder != "/";
         folder = FolderOf(folder, '/')) {
        steps.push_back({std::string(folder), false, false, given});
    }
    if (canonical != "/") steps.push_back({"/", false, false, given});
    steps.push_back({canonical, true, true, given});
}

std::string LockFileName(std::string_view key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const size_t hash = std::hash<std::string_view>{}(key);
    std::string name = "share-";
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kDigits[(hash >> shift) & 0xf]);
    return name + ".lock";
}

void AddShareSteps(const std::string& root, const std::string& lockFolder,
                   std::vector<LockStep>& steps) {
    std::string key;
    const std::vector<std::string_view> names = NetworkNamesOf(root);
    for (size_t i = 0; i < names.size(); ++i) {
        key += '\\';
        for (char c : names[i]) key.push_back(static_cast<char>(std::tolower(c)));
        steps.push_back({lockFolder + "/" + LockFileName(key), i + 1 == names.size(), true, root});
    }
}

}  // namespace

int RunLock::TryLock(const std::vector<std::string>& roots, const std::string& lockFolder,
                     std::string& busyRoot) {
    Unlock();
    // Roots that lie inside another root of the same run are covered by its lock.
    std::vector<std::pair<std::string, std::string>> local;  // canonical, as given
    std::vector<std::string> shares;
    for (const std::string& given : roots) {
        const std::string root(TrimBlanksAndControls(given));
        if (IsNetworkPath(root)) {
            shares.push_back(root);
            continue;
        }
        std::string canonical = CanonicalFolder(root);
        if (canonical.empty()) return kErrorRootUnreachable;
        local.emplace_back(std::move(canonical), root);
    }
    std::vector<LockStep> steps;
    for (const auto& [canonical, given] : local) {
        const bool covered = std::any_of(local.begin(), local.end(), [&](const auto& other) {
            return other.first != canonical && IsSameOrBelow(canonical, other.first);
        });
        if (!covered) AddLocalSteps(canonical, given, steps);
    }
    if (!shares.empty()) {
        if (const int err = EnsureFolder(lockFolder, 0700); err != kErrorSuccess) return err;
        for (const std::string& share : shares) AddShareSteps(share, lockFolder, steps);
    }
    // Two roots may share ancestors: the exclusive lock of a path wins over a shared one.
    std::sort(steps.begin(), steps.end(), [](const LockStep& a, const LockStep& b) {
        return a.path != b.path ? a.path < b.path : a.exclusive > b.exclusive;
    });
    steps.erase(std::unique(steps.begin(), steps.end(),
                            [](const LockStep& a, const LockStep& b) { return a.path == b.path; }),
                steps.end());

    for (const LockStep& step : steps) {
        const bool isFile = step.path.starts_with(lockFolder + "/") && !lockFolder.empty();
        UniqueFd fd(isFile
                        ? open(step.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                        : open(step.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) {
            if (!step.mustOpen) continue;
            const int err = Win32CodeFromErrno(errno);
            Unlock();
            return err;
        }
        if (flock(fd.get(), (step.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int err = errno;
            Unlock();
            if (err != EWOULDBLOCK) return Win32CodeFromErrno(err);
            busyRoot = step.root;
            return kErrorFolderBusy;
        }
        m_held.push_back(std::move(fd));
    }
    return kErrorSuccess;
}

}  // namespace twinfold
