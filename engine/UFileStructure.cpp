/*
 * Implements the reference-counted folder text that tree nodes share, and the node operations on
 * top of it, which keep ChildCount equal to the number of children and join a path anew at each
 * call.
 */
#include "engine/UFileStructure.h"

namespace twinfold {

namespace {

std::string Join(const TFolderPath& folder, const std::string& name) {
    if (!folder) {
        return {};
    }
    std::string path;
    path.reserve(folder->size() + name.size());
    path.append(*folder).append(name);
    return path;
}

}  // namespace

TFolderPath::TFolderPath(std::string pathWithSeparator)
    : m_shared(new Shared{.text = std::move(pathWithSeparator)}) {}

TFolderPath::TFolderPath(const TFolderPath& other) noexcept : m_shared(other.m_shared) {
    if (m_shared != nullptr) {
        // The copied object holds a reference during the call, so the count cannot drop to zero
        // meanwhile and a relaxed increment is enough.
        m_shared->references.fetch_add(1, std::memory_order_relaxed);
    }
}

TFolderPath& TFolderPath::operator=(TFolderPath other) noexcept {
    // The old text leaves with the by-value parameter, whose destructor drops the reference;
    // self-assignment needs no test.
    std::swap(m_shared, other.m_shared);
    return *this;
}

TFolderPath::~TFolderPath() {
    // The last owner must see every other owner's use of the text before it frees it.
    if (m_shared != nullptr && m_shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete m_shared;
    }
}

TFolderPath MakeFolderPath(std::string pathWithSeparator) {
    return TFolderPath(std::move(pathWithSeparator));
}

TFileAttri& TFileAttri::AddChild(std::unique_ptr<TFileAttri> child) {
    Children.push_back(std::move(child));
    ChildCount = static_cast<int32_t>(Children.size());
    return *Children.back();
}

void TFileAttri::ReleaseChildren() {
    // Swapping with an empty vector frees the capacity as well, which clear() would keep.
    TChildFileAttrilist().swap(Children);
    ChildCount = 0;
}

std::string TFileAttri::FullPath() const { return Join(m_listedIn, FileName); }

std::string TFileAttri::LeftPath() const { return Join(m_leftFolder, Name); }

std::string TFileAttri::RightPath() const { return Join(m_rightFolder, Name); }

}  // namespace twinfold
