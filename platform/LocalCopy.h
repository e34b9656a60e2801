#pragma once

#include <string>

namespace twinfold {

// Copying between two local files with the fastest means the file systems allow.

struct LocalCopyResult {
    int error = 0;              // 0, or the Win32 code of the failure
    bool sourceFailed = false;  // the failure was in opening or reading the source
};

// Copies the whole content of the open regular file `source` from its current position into
// the open, empty file `destination`: a reflink clone where the file system shares blocks,
// else copy_file_range, else a buffered copy. The destination also gets the source's read,
// write and execute bits (never set-id or sticky bits).
[[nodiscard]] LocalCopyResult CopyLocalFileContent(int source, int destination);

}  // namespace twinfold
