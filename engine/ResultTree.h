#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vector>
#include "engine/ItemMarks.h"
#include "platform/ErrorCode.h"

namespace twinfold {

class FileNode;
using ChildNodes = std::vector<std::unique_ptr<FileNode>>;

// A folder's path with its trailing separator, shared by the nodes of every entry listed in
// it: a node keeps its folder and its own name, never a whole path of its own. One pointer
// wide (the count lives with the text); copies share the text, on any thread.
class FolderPath {
  public:
    FolderPath() = default;
    explicit FolderPath(std::string pathWithSeparator);
    FolderPath(const FolderPath& other) noexcept;
    FolderPath(FolderPath&& other) noexcept : m_shared(std::exchange(other.m_shared, nullptr)) {}
    FolderPath& operator=(FolderPath other) noexcept;
    ~FolderPath();

    [[nodiscard]] explicit operator bool() const { return m_shared != nullptr; }
    [[nodiscard]] const std::string& operator*() const { return m_shared->text; }
    [[nodiscard]] const std::string* operator->() const { return &m_shared->text; }
    [[nodiscard]] bool SharesTextWith(const FolderPath& other) const {
        return m_shared == other.m_shared;
    }

  private:
    struct Shared {
        std::atomic<uint32_t> references{1};
        std::string text;
    };
    Shared* m_shared = nullptr;
};

[[nodiscard]] FolderPath MakeFolderPath(std::string pathWithSeparator);

// A file's last write to the nanosecond (UTC) and which file it is on its side (inode, the
// share's file id; 0 unknown): what the memory of the last run keeps and compares.
struct FileStamp {
    int64_t timeNs = 0;
    uint64_t id = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Comparison states of a result node.
enum CompareState : int32_t {
    stSame = 0,
    stLeftOnly = 1,
    stRightOnly = 2,
    stRightNewer = 3,
    stLeftNewer = 4,
    // A file on one side and a folder of the same name on the other: nothing can be copied
    // either way, and nothing below the folder is compared.
    stKindClash = 5,
};

// A node of a scanned folder tree and of the analysis result tree; a parent owns its
// children. -1 in State and in the time and attribute fields marks a side without the item.
// A tree of 100 000 entries is held whole, twice over during an analysis, so the node keeps
// to fixed-size fields; paths are made when asked for.
class FileNode {
  public:
    FileNode() = default;
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    // Appends a child; children keep the order of the calls.
    FileNode& AddChild(std::unique_ptr<FileNode> child);

    // Drops the children with everything below them, and gives their memory back.
    void ReleaseChildren();

    // Scanned node: the folder it was listed in followed by FileName; empty for a root.
    [[nodiscard]] std::string FullPath() const;
    [[nodiscard]] const FolderPath& ListedIn() const { return m_listedIn; }
    void SetListedIn(FolderPath folder) { m_listedIn = std::move(folder); }

    // Result node: the folder of its left (right) entry followed by Name, since a pair's
    // entries have the same name; empty when the item has no such side.
    [[nodiscard]] std::string LeftPath() const;
    [[nodiscard]] std::string RightPath() const;
    [[nodiscard]] const FolderPath& LeftFolder() const { return m_leftFolder; }
    [[nodiscard]] const FolderPath& RightFolder() const { return m_rightFolder; }
    void SetLeftFolder(FolderPath folder) { m_leftFolder = std::move(folder); }
    void SetRightFolder(FolderPath folder) { m_rightFolder = std::move(folder); }

    // Result-tree fields.
    int32_t ItemIsFolder = 0;
    int32_t State = -1;
    std::string Name;
    int32_t FileCount = 0;  // scanned: files below; result: compared files below
    int32_t RightTime = -1;
    int32_t RightAttr = -1;
    int32_t LeftChanges = 0;
    int64_t RightSize = 0;
    int64_t LeftSize = 0;
    int32_t LeftTime = -1;
    int32_t LeftAttr = -1;
    int32_t RightChanges = 0;
    int32_t Clashes = 0;   // result: items below in state stKindClash
    bool Matched = false;  // scanned right node already paired during a comparison
    // Result: what the memory of the last run adds to the state; null for most items, so an
    // unmarked node pays one pointer.
    std::unique_ptr<ItemMarks> Marks;
    // Result: each side's stamp. A scanned node keeps its own in LeftStamp (OwnStamp()), so
    // that a node pays for two stamps and not three.
    FileStamp LeftStamp;
    FileStamp RightStamp;
    [[nodiscard]] FileStamp& OwnStamp() { return LeftStamp; }
    [[nodiscard]] const FileStamp& OwnStamp() const { return LeftStamp; }

    // Scanned-tree fields.
    int32_t IsFolder = 0;
    std::string FileName;
    int32_t FileTime = 0;
    int32_t Attributes = 0;
    int64_t FileSize = 0;
    // Scanned folder node: 0, or the code of the failure to list it. A folder that cannot be
    // listed has no children, and a comparison makes none below it either, so nothing is
    // copied into it or out of it.
    ErrorCode ListError;

    int32_t ChildCount = 0;
    ChildNodes Children;

  private:
    FolderPath m_listedIn;
    FolderPath m_leftFolder;
    FolderPath m_rightFolder;
};

// A file pair the analysis calls the same (one time, to the two seconds) whose sizes differ:
// no time says which side is newer, so nothing copies it and it is shown as a conflict.
[[nodiscard]] inline bool IsSameTimeDifferentSize(const FileNode& node) {
    return node.ItemIsFolder != 1 && node.State == stSame && node.LeftSize != node.RightSize;
}

}  // namespace twinfold
