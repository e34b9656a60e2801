#pragma once

#include <string_view>

#include "jobs/FolderSource.h"

namespace twinfold {

// The kind of folder a path names, by its form alone: "\\server\share..." and "smb://..."
// are network folders, an absolute path ("/...") is a folder on this computer. Anything else
// (an empty or a relative path) names no folder of a known kind. Blanks around the path, as
// a user may type them, do not count.
[[nodiscard]] FolderSource::DeviceKind DeviceKindOfPath(std::string_view path);

// Gives a folder source the kind its path has; a path of no known kind leaves the kind as it
// is.
void TakeKindOfPath(FolderSource& source);

}  // namespace twinfold
