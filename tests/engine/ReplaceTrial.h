#pragma once

#include <string>

// The contents that the replace trials write: every version of every file is whole and
// recognisable, so that a torn or mixed file is never taken for one of them.

namespace twinfold::test {

inline std::string TrialContent(int file, int version) {
    const std::string line =
        "file " + std::to_string(file) + " version " + std::to_string(version) + "\n";
    std::string content;
    while (content.size() < 48 * 1024) {
        content += line;
    }
    return content;
}

// The version a content is of that file, or -1 when it is none of them whole.
inline int TrialVersionOf(int file, const std::string& content) {
    const std::string prefix = "file " + std::to_string(file) + " version ";
    if (content.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    const int version = std::atoi(content.c_str() + prefix.size());
    return content == TrialContent(file, version) ? version : -1;
}

}  // namespace twinfold::test
