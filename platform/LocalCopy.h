#pragma once

#include <string>

namespace twinfold {

// Copying between two local files with the fastest means the file systems allow.

struct LocalCopyResult {
    int error = 0;              // 0, or the Win32 code of the failure
    bool sourceFailed = false;  // the failure was in opening or reading the source
};

// Copies the whole content of `source` into the existing, empty file `destination`: a
// reflink clone where the file system shares blocks, else copy_file_range, else a buffered
// copy. The destination also gets the source's permission bits. A source that is not a
// regular file (a link put in its place, say) is not read.
[[nodiscard]] LocalCopyResult CopyLocalFileContent(const std::string& source,
                                                   const std::string& destination);

// Makes `to` a second name of the file `from`, replacing what `to` named before in one
// step. Returns 0, or the Win32 code of the failure (e.g. when the two lie on different
// file systems); `to` is unchanged then.
[[nodiscard]] int LinkReplacing(const std::string& from, const std::string& to);

}  // namespace twinfold
