#include "platform/FolderIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/FileSystem.h"
#include "platform/PathParts.h"

namespace twinfold {

namespace {

std::vector<std::string> SplitNames(std::string_view path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string JoinNames(const std::vector<std::string>& names, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path.append("/").append(names[i]);
    return path.empty() ? "/" : path;
}

// The folder's path with every link and "." / ".." resolved, when the whole of it exists.
bool ResolveExistingFolder(const std::string& path, std::string& resolved, struct stat& st) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real || stat(real.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    resolved = real.get();
    return true;
}

// The folder above an absolute path; "/" above "/" itself, so that a walk upwards ends.
std::string ParentOf(const std::string& path) {
    const std::string_view folder = FolderOf(path, '/');
    return folder.empty() ? std::string("/") : std::string(folder);
}

// One line of the mount table: which folder of which device shows at which path.
struct Mount {
    std::string device;  // "major:minor"
    std::string root;    // the folder of the device that is mounted
    std::string point;   // where it shows
};

// The mount table writes blanks, tabs, newlines and backslashes as octal escapes.
std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(std::string(digits), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<Mount> ReadMounts() {
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point) {
            mounts.push_back({device, Unescape(root), Unescape(point)});
        }
    }
    return mounts;
}

// The mount that shows a path: the one with the longest mount point above it, the last
// one mounted when several share a point.
const Mount* MountOf(const std::vector<Mount>& mounts, const std::string& path) {
    const Mount* found = nullptr;
    for (const Mount& mount : mounts) {
        if (IsSameOrBelow(path, mount.point) &&
            (found == nullptr || mount.point.size() >= found->point.size())) {
            found = &mount;
        }
    }
    return found;
}

void LocateOnDevice(FolderIdentity& identity) {
    const std::vector<Mount> mounts = ReadMounts();
    const Mount* mount = MountOf(mounts, identity.existing);
    if (mount == nullptr) return;
    identity.mountDevice = mount->device;
    const std::string_view below =
        mount->point == "/" ? std::string_view(identity.existing)
                            : std::string_view(identity.existing).substr(mount->point.size());
    identity.pathOnDevice = JoinPath(mount->root, below, '/');
}

// A mount below `outer` that shows `inner`, a folder above it or one below it.
bool MountBelowShows(const FolderIdentity& outer, const FolderIdentity& inner) {
    if (inner.mountDevice.empty()) return false;
    for (const Mount& mount : ReadMounts()) {
        if (mount.point != outer.existing && IsSameOrBelow(mount.point, outer.existing) &&
            mount.device == inner.mountDevice &&
            (IsSameOrBelow(inner.pathOnDevice, mount.root) ||
             IsSameOrBelow(mount.root, inner.pathOnDevice))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string FolderIdentity::Path() const {
    std::string path = existing;
    for (const std::string& name : rest) {
        if (path.back() != '/') path.push_back('/');
        path.append(name);
    }
    return path;
}

ErrorCode IdentifyLocalFolder(std::string_view path, FolderIdentity& identity) {
    std::string absolute;
    if (!path.starts_with('/')) {
        const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (!cwd) return Win32CodeFromErrno(errno);
        absolute = cwd.get();
        absolute.push_back('/');
    }
    absolute.append(path);
    std::vector<std::string> names = SplitNames(absolute);
    std::erase(names, std::string("."));

    // The longest leading part that exists as a folder; ".." in it goes to the physical
    // parent, as the system would go.
    struct stat st {};
    size_t count = names.size();
    for (;; --count) {
        if (ResolveExistingFolder(JoinNames(names, count), identity.existing, st)) break;
        if (count == 0) return Win32CodeFromErrno(errno != 0 ? errno : ENOENT);
    }
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    LocateOnDevice(identity);

    // Below it nothing exists, so ".." can only be taken by name.
    identity.rest.clear();
    for (size_t i = count; i < names.size(); ++i) {
        if (names[i] != "..") {
            identity.rest.push_back(names[i]);
        } else if (!identity.rest.empty()) {
            identity.rest.pop_back();
        } else {
            identity.existing = ParentOf(identity.existing);
            if (stat(identity.existing.c_str(), &st) != 0) return Win32CodeFromErrno(errno);
            identity.device = st.st_dev;
            identity.inode = st.st_ino;
            LocateOnDevice(identity);
        }
    }
    return kErrorSuccess;
}

bool IsSameFolder(const FolderIdentity& a, const FolderIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.rest == b.rest;
}

bool FolderContains(const FolderIdentity& outer, const FolderIdentity& inner) {
    if (!outer.rest.empty()) {
        // A folder that does not exist yet holds only what is named below it.
        if (outer.device != inner.device || outer.inode != inner.inode ||
            outer.rest.size() > inner.rest.size()) {
            return false;
        }
        return std::equal(outer.rest.begin(), outer.rest.end(), inner.rest.begin());
    }
    // The existing part has no links left, so its parents by name are its parents on disk
    // up to the root of its mount.
    std::string ancestor = inner.existing;
    for (;;) {
        struct stat st {};
        if (stat(ancestor.c_str(), &st) == 0 && st.st_dev == outer.device &&
            st.st_ino == outer.inode) {
            return true;
        }
        if (ancestor == "/") break;
        ancestor = ParentOf(ancestor);
    }
    // Above the root of a bind mount its parents are those of the folder it shows.
    if (!outer.mountDevice.empty() && outer.mountDevice == inner.mountDevice &&
        IsSameOrBelow(inner.pathOnDevice, outer.pathOnDevice)) {
        return true;
    }
    return MountBelowShows(outer, inner);
}

}  // namespace twinfold
