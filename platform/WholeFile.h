#pragma once

#include <sys/types.h>

#include <string>

namespace twinfold {

// Reads the whole file into `bytes` (replacing what they held) and, when asked, its
// permission bits into `mode`. Returns 0, or the errno of the failure: ENOENT when there is
// no file, EISDIR for a folder.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string& bytes,
                                mode_t* mode = nullptr);

}  // namespace twinfold
