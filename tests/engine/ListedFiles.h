#pragma once

#include <functional>
#include <set>
#include <string>

#include "engine/ResultTree.h"

namespace twinfold::test {

// The files of a scanned tree, each by its path below the root with "/" between names.
inline std::set<std::string> ListedFiles(const FileNode& root) {
    std::set<std::string> names;
    std::function<void(const FileNode&, const std::string&)> walk = [&](const FileNode& node,
                                                                        const std::string& prefix) {
        for (const auto& child : node.Children) {
            if (child->IsFolder == 1) {
                walk(*child, prefix + child->FileName + "/");
            } else {
                names.insert(prefix + child->FileName);
            }
        }
    };
    walk(root, "");
    return names;
}

}  // namespace twinfold::test
