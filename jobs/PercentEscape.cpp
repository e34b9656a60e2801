/*
 * Judges text one character at a time with a single scanner, which the check and the escaping
 * share, so both agree on what XML can carry. They differ only on "%", which XML carries but
 * escaping must still encode. Unescaping is meant for escaped text alone: plain text such as "%41"
 * would turn into "A".
 */
#include "jobs/PercentEscape.h"

#include <cstddef>

namespace twinfold {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the character at the position when XML carries it unchanged, else 0: the byte
// is not the start of well-formed UTF-8, or the character is one XML 1.0 does not allow or that
// a parser changes (a carriage return becomes a line feed).
size_t CarriedCharacterLength(std::string_view text, size_t pos) {
    const auto byte = [&](size_t offset) { return static_cast<unsigned char>(text[pos + offset]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return (lead >= 0x20 || lead == '\t' || lead == '\n') ? 1 : 0;
    }
    size_t length = 0;
    // These bounds apply to the second byte only; later bytes may take the whole continuation
    // range. Leads C0, C1 and F5 upwards match no branch, since they cannot start a well-formed
    // character.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    // The size is tested first, so a character cut off by the end of the text is refused before a
    // missing byte is read: E2 82 at the end needs three bytes and has two.
    if (pos + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
    }
    // U+FFFE and U+FFFF are not XML characters.
    if (lead == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) {
        return 0;
    }
    return length;
}

void AppendPercentByte(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

}  // namespace

bool IsCarriedExactly(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = CarriedCharacterLength(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string PercentEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = CarriedCharacterLength(text, pos);
        // A bad byte is escaped alone and scanning resumes right after it, so "a", FF, "b" becomes
        // "a%FFb".
        if (length == 0 || text[pos] == '%') {
            AppendPercentByte(out, static_cast<unsigned char>(text[pos]));
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

std::string PercentUnescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size(); ++pos) {
        // Both digits must lie inside the text, so a closing "%4" is copied as it stands.
        if (text[pos] == '%' && pos + 2 < text.size()) {
            const int high = HexValue(text[pos + 1]);
            const int low = HexValue(text[pos + 2]);
            if (high >= 0 && low >= 0) {
                // "%0D" gives 0 * 16 + 13 = 13. Decoded output is not scanned again, so "%2541"
                // becomes "%41" and not "A".
                out += static_cast<char>(high * 16 + low);
                pos += 2;
                continue;
            }
        }
        out += text[pos];
    }
    return out;
}

}  // namespace twinfold
