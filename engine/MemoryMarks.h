#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunMemory.h"

// What the memory of the last run tells about a fresh analysis: the marks on its items, the
// memory of the next run made from it, and a side that is gone as a whole.

namespace twinfold {

class FileNode;

// How many items an analysis marked, for its log.
struct MarkCounts {
    int64_t deleted = 0;
    int64_t bothChanged = 0;
    int64_t sameTimeDifferentSize = 0;
    int64_t renamed = 0;
    int64_t renameConflicts = 0;
    int64_t suppressed = 0;  // rows of a renamed file's old path, dropped
};

// Marks the file items of a result tree. Without a memory only two files of one time with
// different sizes are marked. With one:
// - a file on both sides at the last run and on one side now: deleted on the other side;
//   when the remaining copy changed since, it is also a conflict (bothChanged);
// - a file whose size or time changed on both sides: bothChanged;
// - a file gone from its path on one side, with a new file on that side of the same identity,
//   size and time, while the other side still holds the old path unchanged: the new path is
//   marked renamed, and the old path's item is taken out of the tree (its counts with it), so
//   it is neither copied back nor offered as a deletion: the rename carries it over. A rename
//   on both sides to different names marks both new paths as a rename conflict.
// `held`, when given, receives the memory's entries of every marked item (and of a renamed
// item's old path): what the memory must go on saying of the items a run leaves undecided.
MarkCounts MarkFromMemory(FileNode& tree, const RunMemory* memory, RunMemory* held = nullptr);

// A file a synchronisation wrote, by its path relative to the roots ('/' between names), and
// what the target side holds there now (size -1: nothing could be seen).
struct WrittenFile {
    std::string path;
    bool toRight = true;
    SideRecord now;
};

// What both sides hold according to a result tree: every file item with its sides' sizes and
// stamps, paths relative to the roots with '/' between names. After a synchronisation,
// `written` brings the files it wrote up to date, and a marked item it did not write keeps
// what `held` said of it, so that its mark is shown again by the next analysis instead of
// being taken for agreed: a deletion held back is not copied back next time, a conflict left
// undecided stays one, and a rename not carried over is found again.
[[nodiscard]] RunMemory MemoryOfTree(const FileNode& tree, const std::string& leftRoot,
                                     const std::string& rightRoot, const RunMemory* held = nullptr,
                                     const std::vector<WrittenFile>* written = nullptr);

// A side that held files at the last run and holds none now, or whose root lies on another
// file system than then.
struct VanishedSide {
    int side = 0;  // 0: none; else kLeftUnreachable or kRightUnreachable (1 left, 2 right)
    int64_t heldFiles = 0;
    bool otherFileSystem = false;
};

// A side that held at least this many files at the last run and none now is taken for a
// disk that is not mounted or a share that came back empty.
inline constexpr int64_t kVanishedSideFiles = 10;

// A root's device with this bit set names its mount's source and place on it; without it,
// the device number. Two of different forms are not compared.
inline constexpr uint64_t kMountSourceTag = 1ULL << 63;

// The right side is looked at first. A device of 0 (a share, an unknown one) is never taken
// for another file system.
[[nodiscard]] VanishedSide FindVanishedSide(const RunMemory& memory, int64_t leftFiles,
                                            int64_t rightFiles, uint64_t leftDevice,
                                            uint64_t rightDevice);

// "The right folder held 12 000 files at the last run and is empty now; is the disk or share
// connected?", or its form for another file system.
[[nodiscard]] std::string VanishedSideText(const VanishedSide& vanished);

// A count with its thousands apart: 12 000.
[[nodiscard]] std::string GroupedCount(int64_t count);

}  // namespace twinfold
