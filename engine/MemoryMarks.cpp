#include "engine/MemoryMarks.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/EngineSink.h"
#include "engine/ResultTree.h"

namespace twinfold {

namespace {

// Calls visit(file, folder, path) for every file item below a result folder, with the file's
// path relative to the roots ('/' between names); folders are entered, not visited.
template <class Node, class Visit>
void ForEachFileBelow(Node& folder, std::string& path, const Visit& visit) {
    const size_t length = path.size();
    for (const auto& child : folder.Children) {
        path.resize(length);
        if (length != 0) path.push_back('/');
        path.append(child->Name);
        if (child->ItemIsFolder == 1) {
            ForEachFileBelow(*child, path, visit);
        } else {
            visit(*child, folder, path);
        }
    }
    path.resize(length);
}

constexpr uint8_t kSeenLeft = 1;
constexpr uint8_t kSeenRight = 2;

ItemMarks& MarksOf(FileNode& node) {
    if (!node.Marks) node.Marks = std::make_unique<ItemMarks>();
    return *node.Marks;
}

bool IsFileItem(const FileNode& node) {
    return node.ItemIsFolder != 1 && node.State != stKindClash;
}

bool HasLeft(const FileNode& node) { return node.State != stRightOnly; }
bool HasRight(const FileNode& node) { return node.State != stLeftOnly; }

// Whether a side's file is still what the last run left: the same size and the same time to
// the nanosecond. The identity is not asked: a program that saves through a new file and a
// rename gives the same content a new inode, and that is no change of the content.
bool Unchanged(const SideRecord& then, int64_t size, const FileStamp& now) {
    return then.size == size && then.timeNs == now.timeNs;
}

// A file item on one side only, with where it is.
struct OneSided {
    FileNode* node;
    FileNode* parent;
    std::string path;
    const RunMemory::Entry* entry;  // its memory, or null
    bool left;                      // the side that holds it
    bool taken = false;             // part of a rename
};

// What a file on one side was: its side, identity, size and time.
using Fingerprint = std::tuple<bool, uint64_t, int64_t, int64_t>;

class Marker {
  public:
    Marker(const RunMemory* memory, MarkCounts& counts)
        : m_memory(memory), m_counts(counts), m_seen(memory ? memory->Size() : 0, 0) {}

    void Walk(FileNode& folder, std::string& path) {
        ForEachFileBelow(folder, path,
                         [this](FileNode& file, FileNode& parent, const std::string& at) {
                             if (IsFileItem(file)) Visit(file, parent, at);
                         });
    }

    void MarkRenames() {
        if (m_memory == nullptr) return;
        // The files of the last run that are gone from their path, by what they were. Two
        // that were the same file (hard links) tell nothing: they are left out.
        std::map<Fingerprint, size_t> gone;
        std::map<Fingerprint, int> goneCount;
        for (size_t i = 0; i < m_memory->Size(); ++i) {
            const RunMemory::Entry& entry = m_memory->At(i);
            for (const bool left : {true, false}) {
                const SideRecord& side = left ? entry.left : entry.right;
                const uint8_t seen = left ? kSeenLeft : kSeenRight;
                if (!side.Present() || side.id == 0 || (m_seen[i] & seen) != 0) continue;
                const Fingerprint key{left, side.id, side.size, side.timeNs};
                gone[key] = i;
                ++goneCount[key];
            }
        }
        if (gone.empty()) return;
        // New files (no memory of their side) that are one of the gone ones.
        std::map<size_t, std::vector<OneSided*>> newAt[2];
        for (OneSided& item : m_oneSided) {
            const SideRecord* before =
                item.entry ? (item.left ? &item.entry->left : &item.entry->right) : nullptr;
            if (before != nullptr && before->Present()) continue;
            const FileStamp& stamp = item.left ? item.node->LeftStamp : item.node->RightStamp;
            const int64_t size = item.left ? item.node->LeftSize : item.node->RightSize;
            if (stamp.id == 0) continue;
            const Fingerprint key{item.left, stamp.id, size, stamp.timeNs};
            const auto found = gone.find(key);
            if (found == gone.end() || goneCount[key] != 1) continue;
            newAt[item.left ? 0 : 1][found->second].push_back(&item);
        }
        std::map<const RunMemory::Entry*, OneSided*> oldPaths;
        for (OneSided& item : m_oneSided) {
            if (item.entry != nullptr) oldPaths[item.entry] = &item;
        }
        for (size_t i = 0; i < m_memory->Size(); ++i) {
            const auto left = newAt[0].find(i);
            const auto right = newAt[1].find(i);
            const bool onLeft = left != newAt[0].end() && left->second.size() == 1;
            const bool onRight = right != newAt[1].end() && right->second.size() == 1;
            const RunMemory::Entry& entry = m_memory->At(i);
            const std::string from(m_memory->PathOf(entry));
            if (onLeft && onRight) {
                // Moved on both sides, to different names (the same name would have paired):
                // neither move may win on its own.
                for (OneSided* item : {left->second.front(), right->second.front()}) {
                    ItemMarks& marks = MarksOf(*item->node);
                    marks.conflict = ConflictKind::kRenameConflict;
                    marks.renamed = item->left ? RenamedOn::kLeft : RenamedOn::kRight;
                    marks.renamedFrom = from;
                    item->taken = true;
                    ++m_counts.renameConflicts;
                }
                continue;
            }
            if (!onLeft && !onRight) continue;
            OneSided* moved = onLeft ? left->second.front() : right->second.front();
            // The other side must still hold the old path as the last run left it; else the
            // move meets a change there, and the two are shown as they are.
            const auto old = oldPaths.find(&entry);
            if (old == oldPaths.end() || old->second->left == moved->left) continue;
            OneSided& stay = *old->second;
            const SideRecord& then = stay.left ? entry.left : entry.right;
            const int64_t size = stay.left ? stay.node->LeftSize : stay.node->RightSize;
            const FileStamp& stamp = stay.left ? stay.node->LeftStamp : stay.node->RightStamp;
            if (!Unchanged(then, size, stamp)) continue;
            ItemMarks& marks = MarksOf(*moved->node);
            marks.renamed = moved->left ? RenamedOn::kLeft : RenamedOn::kRight;
            marks.renamedFrom = from;
            moved->taken = true;
            stay.taken = true;
            m_suppress.push_back(&stay);
            ++m_counts.renamed;
        }
    }

    // The items left on one side whose other side held them at the last run were deleted
    // there.
    void MarkDeletions() {
        if (m_memory == nullptr) return;
        for (OneSided& item : m_oneSided) {
            if (item.taken || item.entry == nullptr) continue;
            const SideRecord& gone = item.left ? item.entry->right : item.entry->left;
            const SideRecord& kept = item.left ? item.entry->left : item.entry->right;
            if (!gone.Present() || !kept.Present()) continue;
            ItemMarks& marks = MarksOf(*item.node);
            marks.deleted = item.left ? DeletedSince::kRight : DeletedSince::kLeft;
            ++m_counts.deleted;
            const int64_t size = item.left ? item.node->LeftSize : item.node->RightSize;
            const FileStamp& stamp = item.left ? item.node->LeftStamp : item.node->RightStamp;
            if (!Unchanged(kept, size, stamp)) {
                // Changed on one side, deleted on the other: either way loses an edit.
                marks.conflict = ConflictKind::kBothChanged;
                ++m_counts.bothChanged;
            }
        }
    }

    // Takes the old paths of renamed files out of the tree. Returns whether any went.
    bool DropSuppressed() {
        for (OneSided* item : m_suppress) {
            ChildNodes& siblings = item->parent->Children;
            const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& child) {
                return child.get() == item->node;
            });
            if (at == siblings.end()) continue;
            siblings.erase(at);
            item->parent->ChildCount = static_cast<int32_t>(siblings.size());
            ++m_counts.suppressed;
        }
        return !m_suppress.empty();
    }

  private:
    void Visit(FileNode& node, FileNode& parent, const std::string& path) {
        const RunMemory::Entry* entry = m_memory ? m_memory->Find(path) : nullptr;
        if (entry != nullptr) {
            const size_t index = static_cast<size_t>(entry - &m_memory->At(0));
            m_seen[index] |= (HasLeft(node) ? kSeenLeft : 0) | (HasRight(node) ? kSeenRight : 0);
        }
        if (node.State == stLeftOnly || node.State == stRightOnly) {
            m_oneSided.push_back({&node, &parent, path, entry, node.State == stLeftOnly});
            return;
        }
        if (entry != nullptr && entry->left.Present() && entry->right.Present() &&
            !Unchanged(entry->left, node.LeftSize, node.LeftStamp) &&
            !Unchanged(entry->right, node.RightSize, node.RightStamp)) {
            MarksOf(node).conflict = ConflictKind::kBothChanged;
            ++m_counts.bothChanged;
        } else if (IsSameTimeDifferentSize(node)) {
            MarksOf(node).conflict = ConflictKind::kSameTimeDifferentSize;
            ++m_counts.sameTimeDifferentSize;
        }
    }

    const RunMemory* m_memory;
    MarkCounts& m_counts;
    std::vector<uint8_t> m_seen;
    std::vector<OneSided> m_oneSided;
    std::vector<OneSided*> m_suppress;
};

// The counts of a folder item from its children, by the comparison's rules.
void Recount(FileNode& folder) {
    folder.FileCount = 0;
    folder.LeftChanges = 0;
    folder.RightChanges = 0;
    folder.Clashes = 0;
    for (const auto& child : folder.Children) {
        if (child->ItemIsFolder == 1) {
            Recount(*child);
            folder.FileCount += child->FileCount;
            folder.LeftChanges += child->LeftChanges;
            folder.RightChanges += child->RightChanges;
            folder.Clashes += child->Clashes;
            continue;
        }
        ++folder.FileCount;
        switch (child->State) {
            case stRightNewer:
            case stRightOnly:
                ++folder.LeftChanges;
                break;
            case stLeftNewer:
            case stLeftOnly:
                ++folder.RightChanges;
                break;
            case stKindClash:
                ++folder.Clashes;
                break;
            default:
                break;
        }
    }
}

// The memory's entries of the marked items below a folder, and of renamed items' old paths.
void HoldMarked(const FileNode& folder, std::string& path, const RunMemory& memory,
                RunMemory& held) {
    ForEachFileBelow(folder, path,
                     [&](const FileNode& file, const FileNode&, const std::string& at) {
                         if (!file.Marks) return;
                         for (const std::string_view kept :
                              {std::string_view(at), std::string_view(file.Marks->renamedFrom)}) {
                             if (kept.empty()) continue;
                             if (const RunMemory::Entry* then = memory.Find(kept))
                                 held.Add(kept, then->left, then->right);
                         }
                     });
}

struct Collector {
    RunMemory& memory;
    const RunMemory* held;
    const std::set<std::string_view>* written;
};

void AddHeld(const Collector& to, std::string_view path) {
    if (to.held == nullptr) return;
    if (const RunMemory::Entry* then = to.held->Find(path)) {
        to.memory.Add(path, then->left, then->right);
    }
}

// What the memory keeps of one file once the run has ended.
void CollectFile(const FileNode& file, const std::string& path, const Collector& to) {
    if (file.State == stKindClash) return;
    if (file.Marks && to.written != nullptr && to.written->count(path) == 0) {
        const ItemMarks& marks = *file.Marks;
        if (marks.renamed != RenamedOn::kNo) {
            // Not carried over: the old path is what the memory knows, the new one is not.
            AddHeld(to, marks.renamedFrom);
            return;
        }
        if (marks.deleted != DeletedSince::kNo || marks.conflict == ConflictKind::kBothChanged) {
            AddHeld(to, path);
            if (to.held != nullptr && to.held->Find(path) != nullptr) return;
        }
    }
    SideRecord left, right;
    if (HasLeft(file)) left = {file.LeftSize, file.LeftStamp.timeNs, file.LeftStamp.id};
    if (HasRight(file)) {
        right = {file.RightSize, file.RightStamp.timeNs, file.RightStamp.id};
    }
    to.memory.Add(path, left, right);
}

void Collect(const FileNode& folder, std::string& path, const Collector& to) {
    ForEachFileBelow(folder, path,
                     [&](const FileNode& file, const FileNode&, const std::string& at) {
                         CollectFile(file, at, to);
                     });
}

}  // namespace

MarkCounts MarkFromMemory(FileNode& tree, const RunMemory* memory, RunMemory* held) {
    MarkCounts counts;
    Marker marker(memory, counts);
    std::string path;
    marker.Walk(tree, path);
    marker.MarkRenames();
    marker.MarkDeletions();
    if (marker.DropSuppressed()) {
        Recount(tree);
    }
    if (memory != nullptr && held != nullptr) {
        *held = RunMemory(memory->LeftRoot(), memory->RightRoot());
        HoldMarked(tree, path, *memory, *held);
        held->Seal();
    }
    return counts;
}

RunMemory MemoryOfTree(const FileNode& tree, const std::string& leftRoot,
                       const std::string& rightRoot, const RunMemory* held,
                       const std::vector<WrittenFile>* written) {
    RunMemory memory(leftRoot, rightRoot);
    std::set<std::string_view> writtenPaths;
    if (written != nullptr) {
        for (const WrittenFile& file : *written) writtenPaths.insert(file.path);
    }
    std::string path;
    Collect(tree, path, {memory, held, written != nullptr ? &writtenPaths : nullptr});
    memory.Seal();
    if (written == nullptr) return memory;
    // What a write left on its target side, as it was seen once the file was in place.
    bool added = false;
    for (const WrittenFile& file : *written) {
        RunMemory::Entry* entry = memory.Find(file.path);
        if (entry == nullptr) {
            memory.Add(file.path, file.toRight ? SideRecord{} : file.now,
                       file.toRight ? file.now : SideRecord{});
            added = true;
            continue;
        }
        (file.toRight ? entry->right : entry->left) = file.now;
    }
    if (added) memory.Seal();
    return memory;
}

VanishedSide FindVanishedSide(const RunMemory& memory, int64_t leftFiles, int64_t rightFiles,
                              uint64_t leftDevice, uint64_t rightDevice) {
    for (const bool left : {false, true}) {
        const int64_t held = static_cast<int64_t>(memory.FilesOn(left));
        const int64_t now = left ? leftFiles : rightFiles;
        const uint64_t then = left ? memory.leftDevice : memory.rightDevice;
        const uint64_t device = left ? leftDevice : rightDevice;
        const int side = left ? kLeftUnreachable : kRightUnreachable;
        if (held >= kVanishedSideFiles && now == 0) {
            return {side, held, false};
        }
        const bool comparable = ((then ^ device) & kMountSourceTag) == 0;
        if (then != 0 && device != 0 && comparable && then != device && held > 0) {
            return {side, held, true};
        }
    }
    return {};
}

std::string GroupedCount(int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
        out.push_back(digits[i]);
    }
    return count < 0 ? "-" + out : out;
}

std::string VanishedSideText(const VanishedSide& vanished) {
    const std::string side = vanished.side == kLeftUnreachable ? "left" : "right";
    const std::string files =
        GroupedCount(vanished.heldFiles) + (vanished.heldFiles == 1 ? " file" : " files");
    if (vanished.otherFileSystem) {
        return "The " + side + " folder held " + files +
               " at the last run and lies on another file system now; is its disk mounted?";
    }
    return "The " + side + " folder held " + files +
           " at the last run and is empty now; is the disk or share connected?";
}

}  // namespace twinfold
