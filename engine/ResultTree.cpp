/*
 * Joins a node's paths on demand from a shared folder text and a name, and frees that text when
 * the last FolderPath holding it goes. FileNode's child calls keep ChildCount equal to the size of
 * Children.
 */
#include "engine/ResultTree.h"

namespace twinfold {

namespace {

std::string Join(const FolderPath& folder, const std::string& name) {
    if (!folder) {
        return {};
    }
    std::string path;
    path.reserve(folder->size() + name.size());
    path.append(*folder).append(name);
    return path;
}

}  // namespace

FolderPath::FolderPath(std::string pathWithSeparator)
    : m_shared(new Shared{.text = std::move(pathWithSeparator)}) {}

FolderPath::FolderPath(const FolderPath& other) noexcept : m_shared(other.m_shared) {
    if (m_shared != nullptr) {
        // Relaxed is enough: the copied owner already holds a reference, so the count cannot reach
        // zero meanwhile.
        m_shared->references.fetch_add(1, std::memory_order_relaxed);
    }
}

FolderPath& FolderPath::operator=(FolderPath other) noexcept {
    // The parameter leaves with the old text and releases it on return, which also makes
    // self-assignment harmless.
    std::swap(m_shared, other.m_shared);
    return *this;
}

FolderPath::~FolderPath() {
    // The last owner must see every other owner's use of the text before it frees it.
    if (m_shared != nullptr && m_shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete m_shared;
    }
}

FolderPath MakeFolderPath(std::string pathWithSeparator) {
    return FolderPath(std::move(pathWithSeparator));
}

FileNode& FileNode::AddChild(std::unique_ptr<FileNode> child) {
    Children.push_back(std::move(child));
    ChildCount = static_cast<int32_t>(Children.size());
    return *Children.back();
}

void FileNode::ReleaseChildren() {
    // Swapping with an empty temporary frees the vector's storage too; clear() would keep its
    // capacity.
    ChildNodes().swap(Children);
    ChildCount = 0;
}

std::string FileNode::FullPath() const { return Join(m_listedIn, FileName); }

std::string FileNode::LeftPath() const { return Join(m_leftFolder, Name); }

std::string FileNode::RightPath() const { return Join(m_rightFolder, Name); }

}  // namespace twinfold
