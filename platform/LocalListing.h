#pragma once

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

// Listing a local folder through its open descriptor.

namespace twinfold {

// Lists the files and folders of an open folder (taking the descriptor), without "." and
// "..", symbolic links and special files. 0, or the Win32 code of a failure that cuts the
// listing short: an entry that cannot be looked at, or an I/O error of the folder.
[[nodiscard]] ErrorCode ListOpenFolder(UniqueFd folder, FolderEntrySink& sink);

// The names of the regular files in an open folder that have exactly the form of a new
// content of a copy (IsPlainTemporaryName): a killed run's leftovers. Only such names are
// looked at, so the folder's other entries cost nothing. 0, or the Win32 code of the failure.
[[nodiscard]] ErrorCode ListPlainTemporaryFiles(int folder, std::vector<std::string>& names);

}  // namespace twinfold
