/*
 * Splits and joins paths as text alone: FolderOf and NameOf cut at the separator LastSeparator
 * finds, and IsSameOrBelow rests on RelativeToRoot. The views they return point into the caller's
 * path and must not outlive it.
 */
#include "platform/PathParts.h"

namespace twinfold {

namespace {

size_t LastSeparator(std::string_view path, char separator) {
    return path.find_last_of(separator == '\\' ? std::string_view("\\/") : std::string_view("/"));
}

}  // namespace

std::string_view FolderOf(std::string_view path, char separator) {
    const size_t last = LastSeparator(path, separator);
    if (last == std::string_view::npos) return {};
    // Repeated separators are not collapsed: "/a//b" gives "/a/".
    return path.substr(0, last == 0 ? 1 : last);
}

std::string LocalFolderOf(std::string_view path) {
    const std::string_view folder = FolderOf(path, '/');
    return folder.empty() ? std::string(".") : std::string(folder);
}

std::string_view NameOf(std::string_view path, char separator) {
    const size_t last = LastSeparator(path, separator);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string JoinPath(std::string_view folder, std::string_view below, char separator) {
    std::string path(folder);
    if (!below.empty()) {
        const bool folderEnds = !path.empty() && IsPathSeparator(path.back(), separator);
        const bool belowStarts = IsPathSeparator(below.front(), separator);
        if (!path.empty() && !folderEnds && !belowStarts) path.push_back(separator);
        if (folderEnds && belowStarts) below.remove_prefix(1);
        path.append(below);
    }
    return path;
}

std::string RelativeToRoot(std::string_view path, std::string_view root, char separator) {
    // The general test below would look at the "a" of "/a" for a separator and refuse it.
    if (root.size() == 1 && root.front() == separator) {
        return path.starts_with(root) ? std::string(path) : std::string();
    }
    // The separator check keeps "/ab" from lying below "/a"; the size check before it keeps the
    // index in range.
    if (!path.starts_with(root) || path.size() <= root.size() ||
        !IsPathSeparator(path[root.size()], separator)) {
        return {};
    }
    return std::string(path.substr(root.size()));
}

bool IsSameOrBelow(std::string_view path, std::string_view root) {
    // RelativeToRoot is empty for the root itself too, hence the separate comparison.
    return path == root || !RelativeToRoot(path, root, '/').empty();
}

}  // namespace twinfold
