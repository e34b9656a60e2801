#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace twinfold {

class TFileAttri;
using TChildFileAttrilist = std::vector<std::unique_ptr<TFileAttri>>;

// Comparison states of a result node.
enum TCompareState : int32_t {
    stSame = 0,
    stLeftOnly = 1,
    stRightOnly = 2,
    stRightNewer = 3,
    stLeftNewer = 4,
};

// A node of a scanned folder tree and of the analysis result tree; a parent owns its
// children. -1 in State and in the time and attribute fields marks a side without the item.
class TFileAttri {
  public:
    TFileAttri() = default;
    TFileAttri(const TFileAttri&) = delete;
    TFileAttri& operator=(const TFileAttri&) = delete;

    // Appends a child; children keep the order of the calls.
    TFileAttri& AddChild(std::unique_ptr<TFileAttri> child);

    // Result-tree fields.
    int32_t ItemIsFolder = 0;
    int32_t State = -1;
    std::string Name;
    int32_t FileCount = 0;  // scanned: files below; result: compared files below
    int32_t RightTime = -1;
    int32_t RightAttr = -1;
    int64_t RightSize = 0;
    std::string RightPath;
    int32_t LeftChanges = 0;
    int64_t LeftSize = 0;
    int32_t LeftTime = -1;
    int32_t LeftAttr = -1;
    std::string LeftPath;
    int32_t RightChanges = 0;
    bool Matched = false;  // scanned right node already paired during a comparison

    // Scanned-tree fields.
    int32_t IsFolder = 0;
    std::string FileName;
    std::string FullPath;
    int32_t FileTime = 0;
    int64_t FileSize = 0;
    int32_t Attributes = 0;
    // Scanned folder node: 0, or the code of the failure to list it. A folder that cannot be
    // listed has no children, and a comparison makes none below it either, so nothing is
    // copied into it or out of it.
    int32_t ListError = 0;

    int32_t ChildCount = 0;
    TChildFileAttrilist Children;
};

}  // namespace twinfold
