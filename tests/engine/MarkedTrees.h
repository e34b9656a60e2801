#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "engine/ItemMarks.h"
#include "engine/ResultTree.h"

namespace twinfold::test {

// Marks set by hand on a real analysis result, as the memory of a last run would set them,
// for tests of what rows and runs make of marks.

// The result node at a path of names below the result root ("a/b.txt"); null when none.
inline FileNode* NodeAt(FileNode& root, std::string_view relative) {
    FileNode* node = &root;
    while (!relative.empty() && node != nullptr) {
        const size_t slash = relative.find('/');
        const std::string_view name = relative.substr(0, slash);
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        FileNode* found = nullptr;
        for (const auto& child : node->Children) {
            if (child->Name == name) found = child.get();
        }
        node = found;
    }
    return node;
}

inline void Mark(FileNode& root, std::string_view relative, const ItemMarks& marks) {
    FileNode* node = NodeAt(root, relative);
    ASSERT_NE(node, nullptr) << relative;
    node->Marks = std::make_unique<ItemMarks>(marks);
}

inline void MarkDeleted(FileNode& root, std::string_view relative, DeletedSince side) {
    ItemMarks marks;
    marks.deleted = side;
    Mark(root, relative, marks);
}

inline void MarkConflict(FileNode& root, std::string_view relative, ConflictKind kind) {
    ItemMarks marks;
    marks.conflict = kind;
    Mark(root, relative, marks);
}

// A file moved on one side from `from` to `to`: one item at its new path that says where it
// came from; the other side's copy at the old path is that item's, not one of its own.
inline void MarkRenamed(FileNode& root, std::string_view to, std::string_view from,
                        RenamedOn side) {
    ItemMarks marks;
    marks.renamed = side;
    marks.renamedFrom = std::string(from);
    Mark(root, to, marks);
    const size_t slash = from.rfind('/');
    FileNode* folder =
        slash == std::string_view::npos ? &root : NodeAt(root, from.substr(0, slash));
    ASSERT_NE(folder, nullptr) << from;
    const std::string_view name = slash == std::string_view::npos ? from : from.substr(slash + 1);
    auto& children = folder->Children;
    const auto old = std::find_if(children.begin(), children.end(),
                                  [&](const auto& child) { return child->Name == name; });
    ASSERT_NE(old, children.end()) << from;
    children.erase(old);
    folder->ChildCount = static_cast<int32_t>(children.size());
}

}  // namespace twinfold::test
