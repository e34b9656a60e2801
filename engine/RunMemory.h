#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What both sides of a folder pair held when its last synchronisation ended, so that the next
// analysis can tell a deletion from a creation, a change on both sides from a change on one,
// and a rename from a new file. Kept per pair in the data folder; losing it only costs the
// marks, never a file.

namespace twinfold {

// One side's file as the last run saw it. `size` is -1 when the side had no such file.
struct SideRecord {
    int64_t size = -1;
    int64_t timeNs = 0;  // last write, nanoseconds since the epoch (UTC)
    uint64_t id = 0;     // the file's identity on its side (inode, share file id); 0 unknown

    [[nodiscard]] bool Present() const { return size >= 0; }
    friend bool operator==(const SideRecord&, const SideRecord&) = default;
};

// The memory of one folder pair: every file below the two roots by its path relative to the
// roots ('/' between names), with what each side held. Paths are held in one block of text,
// so a million entries cost a few tens of bytes each.
class RunMemory {
  public:
    struct Entry {
        uint32_t pathOffset = 0;
        uint32_t pathLength = 0;
        SideRecord left;
        SideRecord right;
    };

    RunMemory() = default;
    RunMemory(std::string leftRoot, std::string rightRoot)
        : m_leftRoot(std::move(leftRoot)), m_rightRoot(std::move(rightRoot)) {}

    [[nodiscard]] const std::string& LeftRoot() const { return m_leftRoot; }
    [[nodiscard]] const std::string& RightRoot() const { return m_rightRoot; }
    // The device each root lay on (0 where that says nothing, as on a share).
    uint64_t leftDevice = 0;
    uint64_t rightDevice = 0;

    // Adds a file; Seal() must follow before lookups. A path added twice keeps the last.
    void Add(std::string_view path, const SideRecord& left, const SideRecord& right);
    // Sorts the entries by path; lookups need it.
    void Seal();
    // Room for `entries` more files with `pathBytes` bytes of paths in all.
    void Reserve(size_t entries, size_t pathBytes);

    [[nodiscard]] size_t Size() const { return m_entries.size(); }
    [[nodiscard]] bool Empty() const { return m_entries.empty(); }
    [[nodiscard]] const Entry& At(size_t index) const { return m_entries[index]; }
    [[nodiscard]] Entry& At(size_t index) { return m_entries[index]; }
    [[nodiscard]] std::string_view PathOf(const Entry& entry) const {
        return std::string_view(m_paths).substr(entry.pathOffset, entry.pathLength);
    }
    // The entry of a path, or null.
    [[nodiscard]] const Entry* Find(std::string_view path) const;
    [[nodiscard]] Entry* Find(std::string_view path);
    // How many files the left (right) side held.
    [[nodiscard]] size_t FilesOn(bool left) const;

  private:
    std::string m_leftRoot;
    std::string m_rightRoot;
    std::string m_paths;
    std::vector<Entry> m_entries;
    bool m_sealed = true;
};

// How a memory file was read.
enum class MemoryLoad {
    kLoaded,
    kMissing,   // no file: the pair's first run, or a forgotten pair
    kDamaged,   // unreadable, cut short, of another version, or its checksum does not match
    kOtherPair  // a file of another pair of folders took this pair's name
};

struct LoadedMemory {
    MemoryLoad outcome = MemoryLoad::kMissing;
    int error = 0;  // the errno of a failed read
    RunMemory memory;
};

// The file that keeps the memory of the pair, in `<dataFolder>/memory/`, named by a hash of
// both roots as the job holds them.
[[nodiscard]] std::string RunMemoryPath(const std::string& dataFolder, std::string_view leftRoot,
                                        std::string_view rightRoot);

// The memory file's bytes, and back. Decoding checks the magic, the version, the checksum and
// the two roots, which must be those given.
[[nodiscard]] std::string EncodeRunMemory(const RunMemory& memory);
[[nodiscard]] LoadedMemory DecodeRunMemory(std::string_view bytes, std::string_view leftRoot,
                                           std::string_view rightRoot);

// Reads the memory of the pair from its file.
[[nodiscard]] LoadedMemory LoadRunMemory(const std::string& file, std::string_view leftRoot,
                                         std::string_view rightRoot);
// Writes the memory in one step (a temporary file, flushed, renamed over the old one); the
// folder is made when missing. 0, or the errno of the failure; the old file stays then.
[[nodiscard]] int StoreRunMemory(const std::string& file, const RunMemory& memory);
// Drops the pair's memory: its next run behaves as a first one. 0, or the errno.
[[nodiscard]] int ForgetRunMemory(const std::string& file);

// The log line for a memory that could not be used, empty for a loaded or a missing one.
[[nodiscard]] std::string MemoryLoadNote(const LoadedMemory& loaded);

}  // namespace twinfold
