#pragma once

#include <cstdint>
#include <string_view>

// How much written data the system still holds in memory, not yet on a disk. A flush of a
// whole file system waits for all of it, whoever wrote it.

namespace twinfold {

// The bytes of the system's dirty and in-flight page cache, from the Dirty: and Writeback:
// lines of /proc/meminfo; -1 when they cannot be read.
[[nodiscard]] int64_t SystemUnwrittenBytes();

// The same from the text of a meminfo file; -1 when either line is missing.
[[nodiscard]] int64_t UnwrittenBytesOfMeminfo(std::string_view meminfo);

// How files just written are best put on the disk: the whole file system in one call, or
// each file alone.
enum class FlushWay { kWholeFileSystem, kEachFile };

// One call for the whole file system waits for every program's unwritten data; it is the
// cheaper way only while little of the system's unwritten data (`unwritten`, -1 unknown) is
// not the files' own (`bytes`).
[[nodiscard]] FlushWay ChooseFlush(int64_t unwritten, int64_t bytes);

}  // namespace twinfold
