/*
 * Keeps the memory of a folder pair in RAM as a sorted list of entries and turns it into one
 * checksummed binary file and back. Add collects entries, Seal sorts them, and both Find overloads
 * search by halves, so they rely on that order. EncodeRunMemory and DecodeRunMemory mirror each
 * other field by field: magic, version, roots, devices, count, entries, checksum. A change to one
 * needs the same change in the other. StoreRunMemory and LoadRunMemory put the file access around
 * them, with the file name coming from RunMemoryPath.
 */
#include "engine/RunMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/DataFolder.h"
#include "platform/WholeFile.h"

namespace twinfold {

namespace {

// The file starts with a magic that a text-mode copy would mangle, then the format's version.
constexpr std::string_view kMagic("TWFMEM\r\n", 8);
// DecodeRunMemory takes this number alone and calls a file with another one damaged. A changed
// layout needs a new number, because the checksum of an older file still matches and its fields
// would be read as something else.
constexpr uint32_t kVersion = 1;

// Flags of an entry.
constexpr uint8_t kHasLeft = 1;
constexpr uint8_t kHasRight = 2;
constexpr uint8_t kRightAsLeft = 4;  // the right file has the left one's size and time
// An entry with a bit outside this mask makes the whole file count as damaged, so a new flag has
// to be added here too.
constexpr uint8_t kKnownFlags = kHasLeft | kHasRight | kRightAsLeft;

// FNV-1a over the two roots: the name of the pair's file. The roots themselves are in the
// file, so two pairs that share a hash never read each other's memory.
uint64_t PairHash(std::string_view left, std::string_view right) {
    uint64_t hash = 14695981039346656037ULL;
    auto add = [&](std::string_view text) {
        for (const char c : text) {
            // A char may be signed: without the cast a byte above 127 would spread its sign over
            // the upper bits, and the file name would depend on the platform.
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
    };
    add(left);
    // The zero byte keeps the roots apart: "/a" with "b/c" and "/ab" with "/c" are different texts
    // anyway, but "/a" with "/b/c" and "/a/b" with "/c" would otherwise hash the same bytes.
    add(std::string_view("\0", 1));
    add(right);
    return hash;
}

// A checksum of the file's body, eight bytes at a time: it only has to notice damage, and a
// million entries must be checked in a few milliseconds.
uint64_t Checksum(std::string_view bytes) {
    // The length goes in first because the tail is filled up with zeros: without it, a short tail
    // and the same tail with a real zero byte after it would give the same sum.
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ bytes.size();
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    // Takes the 0 to 7 bytes the loop left over. A body of 20 bytes gives two whole words and a
    // tail of 4 bytes.
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 29);
}

// Builds the file in one string. Nothing in the output says what kind of number comes next, so
// Reader has to be asked for the same kinds in the same order.
class Writer {
  public:
    // Seven bits to a byte, the lowest first, with the high bit set while more follow. 300 becomes
    // AC 02: its low seven bits are 2C, marked with 80, and 2 is left. A value below 128 takes one
    // byte, the largest takes ten.
    void Varint(uint64_t value) {
        while (value >= 0x80) {
            m_out.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        m_out.push_back(static_cast<char>(value));
    }
    // Eight bytes, the lowest first, whatever the byte order of the machine.
    void Fixed(uint64_t value) {
        char bytes[8];
        for (char& b : bytes) {
            b = static_cast<char>(value & 0xFF);
            value >>= 8;
        }
        m_out.append(bytes, 8);
    }
    void Text(std::string_view text) {
        Varint(text.size());
        m_out.append(text);
    }
    void Bytes(std::string_view bytes) { m_out.append(bytes); }
    void Byte(uint8_t byte) { m_out.push_back(static_cast<char>(byte)); }
    std::string& Out() { return m_out; }

  private:
    std::string m_out;
};

// Reads what Writer wrote; any read past the end, or a number too long, fails the reader for
// good, so a cut or damaged file never yields made-up entries.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    [[nodiscard]] bool Ok() const { return m_ok; }
    [[nodiscard]] bool AtEnd() const { return m_pos == m_bytes.size(); }

    // Undoes Writer's Varint: AC 02 gives 2C plus 2 shifted by seven, which is 300. The loop ends
    // after ten bytes at the latest. If the bytes run out, or the tenth still says that more
    // follow, the result is 0 and Ok() turns false, so a caller may do several reads and ask once.
    uint64_t Varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_bytes.size()) break;
            const auto byte = static_cast<unsigned char>(m_bytes[m_pos++]);
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        m_ok = false;
        return 0;
    }
    uint64_t Fixed() {
        // The subtraction cannot wrap, since m_pos never passes the end.
        if (m_bytes.size() - m_pos < 8) {
            m_ok = false;
            m_pos = m_bytes.size();
            return 0;
        }
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(m_bytes[m_pos + i]);
        }
        m_pos += 8;
        return value;
    }
    // The result is a view into the input, not a copy, and lives no longer than the input does.
    std::string_view Bytes(uint64_t count) {
        // Compared by what is left, not as m_pos + count: a huge count from a damaged file could
        // wrap that sum and pass.
        if (m_bytes.size() - m_pos < count) {
            m_ok = false;
            m_pos = m_bytes.size();
            return {};
        }
        const std::string_view bytes = m_bytes.substr(m_pos, count);
        m_pos += count;
        return bytes;
    }
    std::string_view Text() { return Bytes(Varint()); }
    uint8_t Byte() {
        if (m_pos >= m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        return static_cast<uint8_t>(m_bytes[m_pos++]);
    }

  private:
    std::string_view m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

// The side must be present: a size of -1 would be written as a huge number that ReadSide refuses.
// The id is left to the caller, because a right side that equals the left one in size and time
// still needs its own.
void WriteSide(Writer& out, const SideRecord& side) {
    out.Varint(static_cast<uint64_t>(side.size));
    // A present-day time in nanoseconds needs about 61 bits, nine bytes as a Varint, so the fixed
    // form is shorter.
    out.Fixed(static_cast<uint64_t>(side.timeNs));
}

bool ReadSide(Reader& in, SideRecord& side) {
    const uint64_t size = in.Varint();
    side.timeNs = static_cast<int64_t>(in.Fixed());
    // A larger number would turn negative in the cast, and the side would then look as if it had
    // no file.
    if (size > static_cast<uint64_t>(INT64_MAX)) return false;
    side.size = static_cast<int64_t>(size);
    return in.Ok();
}

// Counts bytes, not characters. It may stop inside a UTF-8 character, which does no harm as the
// decoder joins the same bytes again.
size_t CommonPrefix(std::string_view a, std::string_view b) {
    const size_t limit = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

// The path's text goes to the end of the shared block and the entry keeps its offset, which stays
// right when the block grows and moves. Entries added in strictly rising order leave the memory
// sealed; a path equal to or below the one before it unseals it, so that Seal() sorts and drops
// duplicates.
void RunMemory::Add(std::string_view path, const SideRecord& left, const SideRecord& right) {
    Entry entry;
    entry.pathOffset = static_cast<uint32_t>(m_paths.size());
    entry.pathLength = static_cast<uint32_t>(path.size());
    entry.left = left;
    entry.right = right;
    m_paths.append(path);
    if (!m_entries.empty() && m_sealed && PathOf(m_entries.back()) >= path) {
        m_sealed = false;
    }
    // Comes after the comparison, which needs back() to be the entry before this one.
    m_entries.push_back(entry);
}

void RunMemory::Seal() {
    if (m_sealed) return;
    // The sort must be stable: equal paths stay in the order they were added, so the later one
    // overwrites the earlier below. Adding b, a(1), a(2) gives a(1), a(2), b and then a(2), b.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [this](const Entry& a, const Entry& b) { return PathOf(a) < PathOf(b); });
    // Of a path added twice the last one holds: the earlier ones go.
    std::vector<Entry> unique;
    unique.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        if (!unique.empty() && PathOf(unique.back()) == PathOf(entry)) {
            unique.back() = entry;
        } else {
            unique.push_back(entry);
        }
    }
    m_entries = std::move(unique);
    m_sealed = true;
}

void RunMemory::Reserve(size_t entries, size_t pathBytes) {
    m_entries.reserve(m_entries.size() + entries);
    m_paths.reserve(m_paths.size() + pathBytes);
}

// The pointer leads into the entry list, so a later Add() or Seal() can leave it dangling.
const RunMemory::Entry* RunMemory::Find(std::string_view path) const {
    const auto found = std::lower_bound(
        m_entries.begin(), m_entries.end(), path,
        [this](const Entry& entry, std::string_view key) { return PathOf(entry) < key; });
    // The search gives the first entry not below the path, which may be another one: looking for
    // "b" among "a" and "c" stops at "c".
    return found != m_entries.end() && PathOf(*found) == path ? &*found : nullptr;
}

RunMemory::Entry* RunMemory::Find(std::string_view path) {
    // as_const picks the const overload; without it this function would call itself without end.
    return const_cast<Entry*>(std::as_const(*this).Find(path));
}

size_t RunMemory::FilesOn(bool left) const {
    return static_cast<size_t>(
        std::count_if(m_entries.begin(), m_entries.end(),
                      [&](const Entry& e) { return (left ? e.left : e.right).Present(); }));
}

// The hash is written as 16 hex digits, filled from the last one back, so leading zeros stay and
// every name has the same length. The roots count as spelled and in their order.
std::string RunMemoryPath(const std::string& dataFolder, std::string_view leftRoot,
                          std::string_view rightRoot) {
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t hash = PairHash(leftRoot, rightRoot);
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i) {
        name[static_cast<size_t>(i)] = kHex[hash & 0xF];
        hash >>= 4;
    }
    std::string path = dataFolder;
    // An empty folder gets no slash, which would turn the relative path into one below "/".
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path + "memory/" + name + ".twm";
}

// An unsealed memory can be written too: its paths share less, and decoding sorts them and keeps
// the last of a duplicate.
std::string EncodeRunMemory(const RunMemory& memory) {
    Writer out;
    out.Bytes(kMagic);
    out.Fixed(kVersion);
    out.Text(memory.LeftRoot());
    out.Text(memory.RightRoot());
    out.Varint(memory.leftDevice);
    out.Varint(memory.rightDevice);
    out.Varint(memory.Size());
    std::string_view previous;
    for (size_t i = 0; i < memory.Size(); ++i) {
        const RunMemory::Entry& entry = memory.At(i);
        const std::string_view path = memory.PathOf(entry);
        // Sorted paths share long beginnings: only what differs from the one before is kept.
        const size_t shared = CommonPrefix(previous, path);
        // After "docs/a.txt", the path "docs/b.txt" is kept as 5 and "b.txt".
        out.Varint(shared);
        out.Text(path.substr(shared));
        previous = path;
        const bool hasLeft = entry.left.Present();
        const bool hasRight = entry.right.Present();
        const bool rightAsLeft = hasLeft && hasRight && entry.left.size == entry.right.size &&
                                 entry.left.timeNs == entry.right.timeNs;
        out.Byte(static_cast<uint8_t>((hasLeft ? kHasLeft : 0) | (hasRight ? kHasRight : 0) |
                                      (rightAsLeft ? kRightAsLeft : 0)));
        if (hasLeft) {
            WriteSide(out, entry.left);
            out.Varint(entry.left.id);
        }
        if (hasRight) {
            if (!rightAsLeft) WriteSide(out, entry.right);
            out.Varint(entry.right.id);
        }
    }
    // The sum is worked out before its own bytes are appended, so it covers everything ahead of
    // it, magic included.
    out.Fixed(Checksum(out.Out()));
    return std::move(out.Out());
}

// The outcome starts as damaged, so each early return says so unless it sets another. The memory
// is handed over only at the end, so a file refused half way gives no entries.
LoadedMemory DecodeRunMemory(std::string_view bytes, std::string_view leftRoot,
                             std::string_view rightRoot) {
    LoadedMemory loaded;
    loaded.outcome = MemoryLoad::kDamaged;
    // The least length is 24 bytes: magic, version and checksum at eight each. It also keeps the
    // subtraction of eight below from wrapping.
    if (bytes.size() < kMagic.size() + 16 || bytes.substr(0, kMagic.size()) != kMagic) {
        return loaded;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader trailer(bytes.substr(bytes.size() - 8));
    if (trailer.Fixed() != Checksum(body)) {
        return loaded;
    }
    Reader in(body.substr(kMagic.size()));
    if (in.Fixed() != kVersion) {
        return loaded;
    }
    const std::string_view left = in.Text();
    const std::string_view right = in.Text();
    if (!in.Ok()) return loaded;
    // Reached only with a matching checksum, so this is an intact file of other roots and not
    // damage.
    if (left != leftRoot || right != rightRoot) {
        loaded.outcome = MemoryLoad::kOtherPair;
        return loaded;
    }
    RunMemory memory{std::string(left), std::string(right)};
    memory.leftDevice = in.Varint();
    memory.rightDevice = in.Varint();
    const uint64_t count = in.Varint();
    // Every entry takes at least four bytes, so a count beyond that is damage, not a reason
    // to reserve gigabytes.
    if (!in.Ok() || count > body.size() / 4) return loaded;
    // The shared beginnings make the paths longer than the file; a guess saves the copies.
    memory.Reserve(count, body.size() * 2);
    // Holds the whole path of the previous entry, from which the next one takes its beginning.
    std::string path;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t shared = in.Varint();
        const std::string_view rest = in.Text();
        const uint8_t flags = in.Byte();
        // The first entry can share nothing, as the path is still empty; a larger count would make
        // resize() fill up with zero bytes. Flags of 5 are refused, since a right side like the
        // left one needs both sides; 7 is accepted.
        if (!in.Ok() || shared > path.size() || (flags & ~kKnownFlags) != 0 ||
            ((flags & kRightAsLeft) != 0 &&
             (flags & (kHasLeft | kHasRight)) != (kHasLeft | kHasRight))) {
            return loaded;
        }
        path.resize(shared);
        path.append(rest);
        SideRecord l, r;
        if ((flags & kHasLeft) != 0) {
            if (!ReadSide(in, l)) return loaded;
            l.id = in.Varint();
        }
        if ((flags & kHasRight) != 0) {
            if ((flags & kRightAsLeft) != 0) {
                // This copies the left id as well; the right side's own id replaces it below.
                r = l;
            } else if (!ReadSide(in, r)) {
                return loaded;
            }
            r.id = in.Varint();
        }
        // The ids were read after ReadSide's own check, so a file cut there is caught here, before
        // the entry is added.
        if (!in.Ok()) return loaded;
        memory.Add(path, l, r);
    }
    // Bytes left after the last entry mean that the count does not fit the body.
    if (!in.AtEnd()) return loaded;
    // A file that was written sorted stays sorted; one that was not is sorted here.
    memory.Seal();
    loaded.memory = std::move(memory);
    loaded.outcome = MemoryLoad::kLoaded;
    return loaded;
}

LoadedMemory LoadRunMemory(const std::string& file, std::string_view leftRoot,
                           std::string_view rightRoot) {
    std::string bytes;
    if (const int err = ReadWholeFile(file, bytes); err != 0) {
        LoadedMemory loaded;
        // A file that is not there is normal for a first run and leaves no error; for any other
        // failed read the errno is kept for MemoryLoadNote.
        loaded.outcome = err == ENOENT ? MemoryLoad::kMissing : MemoryLoad::kDamaged;
        loaded.error = err == ENOENT ? 0 : err;
        return loaded;
    }
    return DecodeRunMemory(bytes, leftRoot, rightRoot);
}

int StoreRunMemory(const std::string& file, const RunMemory& memory) {
    const size_t slash = file.rfind('/');
    // A bare file name, or a file right below "/", has no folder to make.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = file.substr(0, slash);
        if (const int err = EnsureFolder(folder, 0700); err != 0) {
            return err;
        }
        // A store killed half way left its temporary file; none that a store still writes.
        RemoveLeftoverTemporaries(folder);
    }
    return WriteFileAtomically(file, EncodeRunMemory(memory), 0600, ExistingFile::kReplace);
}

int ForgetRunMemory(const std::string& file) {
    // A file already gone counts as forgotten.
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

std::string MemoryLoadNote(const LoadedMemory& loaded) {
    switch (loaded.outcome) {
        case MemoryLoad::kLoaded:
        case MemoryLoad::kMissing:
            return {};
        case MemoryLoad::kOtherPair:
            return "The memory of the last run belongs to another pair of folders; this "
                   "analysis compares by time alone.";
        case MemoryLoad::kDamaged:
            break;
    }
    std::string line = "The memory of the last run is damaged";
    // Only a failed read sets the error; damage found while decoding leaves it 0 and the brackets
    // out.
    if (loaded.error != 0) {
        line += " (";
        line += std::strerror(loaded.error);
        line += ")";
    }
    return line + "; this analysis compares by time alone.";
}

}  // namespace twinfold
