#pragma once

#include <memory>
#include <string_view>

#include "platform/FileSystem.h"

namespace twinfold {

// The file system a path belongs to, picked from the path's form: "\\server\share..." and
// "smb://..." are network paths, everything else is local.
[[nodiscard]] FileSystem& FileSystemFor(std::string_view path);

// The file system of one job folder's tree for a scan or a run. Below the root nothing is
// entered, created or replaced through a symbolic link, and the root itself is never
// created; the root may itself be reached through links. `error` is kErrorRootUnreachable
// (or the code of the failure) when the root is not a folder that can be opened.
using FolderTree = Result<std::shared_ptr<FileSystem>>;
[[nodiscard]] FolderTree OpenFolderTree(std::string_view root);

}  // namespace twinfold
