#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Names for the cases of parameterised tests. Without a name of its own a case is named by
// its index, and CTest shows the value gtest prints for it instead: for a structure that is
// its bytes, pointers included, so the test's name changes from build to build. These make
// the name from what the case says, in the letters, digits and '_' that gtest allows.

namespace twinfold::test {

// Letters and digits stay; blanks, '-' and punctuation between words become one '_'; the
// characters that patterns and paths are made of are spelled out, so that "*.mp3" and
// "?.mp3" stay apart. Never empty.
inline std::string CaseName(std::string_view text) {
    std::string name;
    const auto separate = [&name] {
        if (!name.empty() && name.back() != '_') name += '_';
    };
    const auto spell = [&](const char* word) {
        separate();
        name += word;
        name += '_';
    };
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += c;
            continue;
        }
        switch (c) {
            case '*':
                spell("star");
                break;
            case '?':
                spell("any");
                break;
            case '.':
                spell("dot");
                break;
            case '/':
                spell("slash");
                break;
            case '\\':
                spell("backslash");
                break;
            case '~':
                spell("tilde");
                break;
            case ':':
                spell("colon");
                break;
            case '[':
                spell("open");
                break;
            case ']':
                spell("close");
                break;
            case ' ':
            case '-':
            case '_':
            case ',':
            case ';':
            case '\'':
            case '"':
            case '(':
            case ')':
                separate();
                break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "x%02X", byte);
                spell(hex);
                break;
            }
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? std::string("empty") : name;
}

// A number in a name: "minus" before a negative one.
inline std::string NumberName(int64_t value) {
    return value < 0 ? "minus" + std::to_string(-(value + 1) + 1ull) : std::to_string(value);
}

}  // namespace twinfold::test
