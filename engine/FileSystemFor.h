#pragma once

#include <string_view>

#include "platform/FileSystem.h"

namespace twinfold {

// The file system a path belongs to, picked from the path's form: "\\server\share..." and
// "smb://..." are network paths, everything else is local.
[[nodiscard]] FileSystem& FileSystemFor(std::string_view path);

}  // namespace twinfold
