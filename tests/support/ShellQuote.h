#pragma once

#include <string>

namespace twinfold::test {

// `arg` as one word for /bin/sh, whatever bytes it holds: in single quotes, each quote of its
// own written as '\''.
inline std::string ShellQuoted(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

}  // namespace twinfold::test
