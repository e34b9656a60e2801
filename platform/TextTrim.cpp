/*
 * Narrows a view without copying, so the result still points into the caller's text and must not
 * outlive it.
 */
#include "platform/TextTrim.h"

namespace twinfold {

namespace {
// Without the cast, UTF-8 bytes from 0x80 up would be negative in a signed char and count as
// blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string_view TrimBlanksAndControls(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlankOrControl(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace twinfold
