#pragma once

#include <sys/types.h>

#include <string>

#include "platform/ErrorCode.h"

// The link-safe walk below the root of a job's folder tree: entries are opened and folders
// made relative to the root's open descriptor, so that nothing is entered, opened or created
// through a symbolic link and nothing outside the root is reached, whatever another process
// does to the paths meanwhile.

namespace twinfold {

// Opens `relative` (names joined by single "/", no leading one) below the open folder `base`:
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or the walk below where the kernel has
// no openat2 (or a filter refuses it). Returns the descriptor, or -errno: -ELOOP for a link
// on the way or at the end, -EXDEV for a path that would lead out of `base`.
[[nodiscard]] int OpenBeneath(int base, const std::string& relative, int flags, mode_t mode = 0);

// The walk alone, name by name, each folder opened without following a link; ".." is never
// taken. The same answers as OpenBeneath for every path without "..".
[[nodiscard]] int OpenBeneathByWalk(int base, const std::string& relative, int flags,
                                    mode_t mode = 0);

// Creates every missing folder of `relative` below `base` the same way. 0, or the Win32 code
// of the failure: kErrorCantAccessFile where a link (or "..") stands on the way,
// kErrorDirectory where a file does.
[[nodiscard]] ErrorCode MakeFoldersBeneath(int base, const std::string& relative);

// The part of `path` below `root` as OpenBeneath takes it: separators written twice or at the
// end name nothing more ("" for the root itself). False when `path` is not the root and does
// not lie below it.
[[nodiscard]] bool ConfinedRelativePart(const std::string& path, const std::string& root,
                                        std::string& relative);

// The Win32 code for an errno of a look-up below a root: a link met on the way (ELOOP) or a
// path leading out of the root (EXDEV) is a link standing in the way.
[[nodiscard]] ErrorCode LookupCode(int err);

}  // namespace twinfold
