#pragma once

#include <sys/types.h>

#include <cerrno>

#include <string>

namespace twinfold {

// What ReadWholeFile returns for a path that names neither a regular file nor a folder (a
// named pipe, a device, a socket): such a thing is never read, since reading it might never
// end.
inline constexpr int kNotRegularFile = EINVAL;

// Reads the whole file into `bytes` (replacing what they held) and, when asked, its
// permission bits into `mode`. Returns 0, or the errno of the failure: ENOENT when there is
// no file, EISDIR for a folder, kNotRegularFile for anything else that is not a regular file.
// The open never blocks.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string& bytes,
                                mode_t* mode = nullptr);

}  // namespace twinfold
