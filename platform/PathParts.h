#pragma once

#include <string>
#include <string_view>

// The parts of a path, by name only (nothing is looked up on a disk). Local paths separate
// names with "/"; network paths with "\", and accept "/" as well. `separator` is the one the
// path's file system joins names with (FileSystem::Separator), and so says which kind of
// path it is.

namespace twinfold {

// True when c separates names in a path whose separator is `separator`.
[[nodiscard]] constexpr bool IsPathSeparator(char c, char separator) {
    return c == separator || (separator == '\\' && c == '/');
}

// "." and "..", which name no entry of their own in any folder.
[[nodiscard]] constexpr bool IsDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

// Everything before the last separator ("/a/b" for "/a/b/c" and for "/a/b/"). A name right
// after a leading separator keeps that separator as its folder ("/" for "/c"); a bare name
// has no folder part (empty).
[[nodiscard]] std::string_view FolderOf(std::string_view path, char separator);

// FolderOf for a local path that is handed to the system: a bare name lies in the current
// folder, ".".
[[nodiscard]] std::string LocalFolderOf(std::string_view path);

// Everything after the last separator (empty for a path that ends in one); the whole path
// when it has none.
[[nodiscard]] std::string_view NameOf(std::string_view path, char separator);

// The folder and the path below it joined by exactly one separator (none is added after a
// folder that ends in one, a leading one of `below` is dropped then); the folder alone when
// nothing is below it, `below` alone below an empty folder.
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view below, char separator);

// The part of `path` below `root`, from the separator that follows the root ("/b/c" for
// "/a/b/c" below "/a"); for a root that is a single separator, the whole path. Empty when
// the path is the root itself or does not lie below it.
[[nodiscard]] std::string RelativeToRoot(std::string_view path, std::string_view root,
                                         char separator);

// Whether a local path is `root` or lies below it, by name.
[[nodiscard]] bool IsSameOrBelow(std::string_view path, std::string_view root);

}  // namespace twinfold
