#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vector>
#include "platform/ErrorCode.h"

namespace twinfold {

class TFileAttri;
using TChildFileAttrilist = std::vector<std::unique_ptr<TFileAttri>>;

// A folder's path with its trailing separator, shared by the nodes of every entry listed in
// it: a node keeps its folder and its own name, never a whole path of its own. One pointer
// wide (the count lives with the text); copies share the text, on any thread.
class TFolderPath {
  public:
    TFolderPath() = default;
    explicit TFolderPath(std::string pathWithSeparator);
    TFolderPath(const TFolderPath& other) noexcept;
    TFolderPath(TFolderPath&& other) noexcept : m_shared(std::exchange(other.m_shared, nullptr)) {}
    TFolderPath& operator=(TFolderPath other) noexcept;
    ~TFolderPath();

    [[nodiscard]] explicit operator bool() const { return m_shared != nullptr; }
    [[nodiscard]] const std::string& operator*() const { return m_shared->text; }
    [[nodiscard]] const std::string* operator->() const { return &m_shared->text; }
    [[nodiscard]] bool SharesTextWith(const TFolderPath& other) const {
        return m_shared == other.m_shared;
    }

  private:
    struct Shared {
        std::atomic<uint32_t> references{1};
        std::string text;
    };
    Shared* m_shared = nullptr;
};

[[nodiscard]] TFolderPath MakeFolderPath(std::string pathWithSeparator);

// Comparison states of a result node.
enum TCompareState : int32_t {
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
class TFileAttri {
  public:
    TFileAttri() = default;
    TFileAttri(const TFileAttri&) = delete;
    TFileAttri& operator=(const TFileAttri&) = delete;

    // Appends a child; children keep the order of the calls.
    TFileAttri& AddChild(std::unique_ptr<TFileAttri> child);

    // Drops the children with everything below them, and gives their memory back.
    void ReleaseChildren();

    // Scanned node: the folder it was listed in followed by FileName; empty for a root.
    [[nodiscard]] std::string FullPath() const;
    [[nodiscard]] const TFolderPath& ListedIn() const { return m_listedIn; }
    void SetListedIn(TFolderPath folder) { m_listedIn = std::move(folder); }

    // Result node: the folder of its left (right) entry followed by Name, since a pair's
    // entries have the same name; empty when the item has no such side.
    [[nodiscard]] std::string LeftPath() const;
    [[nodiscard]] std::string RightPath() const;
    [[nodiscard]] const TFolderPath& LeftFolder() const { return m_leftFolder; }
    [[nodiscard]] const TFolderPath& RightFolder() const { return m_rightFolder; }
    void SetLeftFolder(TFolderPath folder) { m_leftFolder = std::move(folder); }
    void SetRightFolder(TFolderPath folder) { m_rightFolder = std::move(folder); }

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
    TChildFileAttrilist Children;

  private:
    TFolderPath m_listedIn;
    TFolderPath m_leftFolder;
    TFolderPath m_rightFolder;
};

// A file pair the analysis calls the same (one time, to the two seconds) whose sizes differ:
// no time says which side is newer, so nothing copies it and it is shown as a conflict.
[[nodiscard]] inline bool IsSameTimeDifferentSize(const TFileAttri& node) {
    return node.ItemIsFolder != 1 && node.State == stSame && node.LeftSize != node.RightSize;
}

}  // namespace twinfold
