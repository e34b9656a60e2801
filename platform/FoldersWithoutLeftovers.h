#pragma once

#include <sys/stat.h>

// The local folders a listing of this process found without a copy's temporary file, as they
// were when it began. A folder whose inode has not changed since holds none still: a file
// made, renamed or removed in it changes its change time. A run then need not read such a
// folder again to look for a killed run's leftovers.

namespace twinfold {

// Remembers a folder, described by the status it had before a listing that found no
// temporary file of a copy in it.
void NoteFolderWithoutLeftovers(const struct stat& folder);

// Whether a folder with this status is one noted above and unchanged since.
[[nodiscard]] bool IsFolderWithoutLeftovers(const struct stat& folder);

}  // namespace twinfold
