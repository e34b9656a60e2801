#pragma once

#include <string>

#include "platform/FileSystem.h"

namespace twinfold {

// Copying between two local files with the fastest means the file systems allow.

struct LocalCopyResult {
    ErrorCode error;            // kErrorSuccess, or the code of the failure
    bool sourceFailed = false;  // the failure was in opening or reading the source
};

// Copies the whole content of the open regular file `source`, as `opened` describes it, into
// the open, empty file `destination`: a reflink clone where the file system shares blocks,
// else copy_file_range, else a buffered copy. Holes of a sparse source stay holes. Permission
// bits are not touched.
[[nodiscard]] LocalCopyResult CopyLocalFileContent(int source, int destination,
                                                   const PathStatus& opened);

}  // namespace twinfold
