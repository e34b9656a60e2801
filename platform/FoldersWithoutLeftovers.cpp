#include "platform/FoldersWithoutLeftovers.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace twinfold {

namespace {

// A folder as far as its contents go: which one it is and when its inode last changed.
struct FolderState {
    uint64_t device;
    uint64_t inode;
    int64_t changedSeconds;
    int64_t changedNanoseconds;

    bool operator==(const FolderState&) const = default;
};

struct FolderStateHash {
    size_t operator()(const FolderState& state) const {
        uint64_t h = state.inode * 0x9E3779B97F4A7C15ULL;
        h ^= state.device + 0x7F4A7C15ULL + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(state.changedNanoseconds) + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(state.changedSeconds) + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

// A million folders cost some 50 MiB; past that the record starts again rather than grow.
constexpr size_t kMaxFolders = 1 << 20;

struct Record {
    std::mutex lock;
    std::unordered_set<FolderState, FolderStateHash> folders;
};

Record& TheRecord() {
    static Record record;
    return record;
}

FolderState StateOf(const struct stat& folder) {
    return {static_cast<uint64_t>(folder.st_dev), static_cast<uint64_t>(folder.st_ino),
            static_cast<int64_t>(folder.st_ctim.tv_sec),
            static_cast<int64_t>(folder.st_ctim.tv_nsec)};
}

}  // namespace

void NoteFolderWithoutLeftovers(const struct stat& folder) {
    if (!S_ISDIR(folder.st_mode)) return;
    Record& record = TheRecord();
    const std::lock_guard guard(record.lock);
    if (record.folders.size() >= kMaxFolders) record.folders.clear();
    record.folders.insert(StateOf(folder));
}

bool IsFolderWithoutLeftovers(const struct stat& folder) {
    if (!S_ISDIR(folder.st_mode)) return false;
    Record& record = TheRecord();
    const std::lock_guard guard(record.lock);
    return record.folders.count(StateOf(folder)) != 0;
}

}  // namespace twinfold
