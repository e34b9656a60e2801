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

TFolderPath MakeFolderPath(std::string pathWithSeparator) {
    return std::make_shared<const std::string>(std::move(pathWithSeparator));
}

TFileAttri& TFileAttri::AddChild(std::unique_ptr<TFileAttri> child) {
    Children.push_back(std::move(child));
    ChildCount = static_cast<int32_t>(Children.size());
    return *Children.back();
}

void TFileAttri::ReleaseChildren() {
    TChildFileAttrilist().swap(Children);
    ChildCount = 0;
}

std::string TFileAttri::FullPath() const { return Join(m_listedIn, FileName); }

std::string TFileAttri::LeftPath() const { return Join(m_leftFolder, Name); }

std::string TFileAttri::RightPath() const { return Join(m_rightFolder, Name); }

}  // namespace twinfold
