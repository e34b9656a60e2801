/*
 * Checks UTF-8 one sequence at a time: a single decoder measures the sequence at the front of a
 * view, and the validator and the repairer both step through the text by its result. A length of 0
 * stops the validator, while the repairer puts in a substitute and goes on.
 */
#include "platform/Utf8Text.h"

#include <cstdint>

namespace twinfold {

size_t ValidUtf8Length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    uint32_t min = 0;
    if (first < 0x80) return 1;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    // Keeps the payload bits of the lead byte: for length 3 the mask is 0x7F >> 3 = 0x0F, so 0xE2
    // gives 2.
    uint32_t code = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // The bytes 0xC0 0x80 decode to 0, below the two-byte minimum of 0x80, and are refused as
    // overlong.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = ValidUtf8Length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string ToValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = ValidUtf8Length(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is dropped, so that a valid sequence right after a bad lead byte
            // survives.
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace twinfold
