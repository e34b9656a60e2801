#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileSystem.h"

namespace twinfold {

// Copying between two local files with the fastest means the file systems allow.

// Told how far into the file the copy has written, as it goes: a large file is not one step.
using BytesWritten = std::function<void(int64_t)>;

struct LocalCopyResult {
    ErrorCode error;            // kErrorSuccess, or the code of the failure
    bool sourceFailed = false;  // the failure was in opening or reading the source
};

// Copies the whole content of the open regular file `source`, as `opened` describes it, into
// the open, empty file `destination`: a reflink clone where the file system shares blocks,
// else copy_file_range, else a buffered copy. Holes of a sparse source stay holes. Permission
// bits are not touched. `onBytes`, when set, hears the offset reached after each stretch.
[[nodiscard]] LocalCopyResult CopyLocalFileContent(int source, int destination,
                                                   const PathStatus& opened,
                                                   const BytesWritten& onBytes = {});

}  // namespace twinfold
