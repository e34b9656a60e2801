#include "engine/UFileStructure.h"

namespace twinfold {

TFileAttri& TFileAttri::AddChild(std::unique_ptr<TFileAttri> child) {
    Children.push_back(std::move(child));
    ChildCount = static_cast<int32_t>(Children.size());
    return *Children.back();
}

}  // namespace twinfold
