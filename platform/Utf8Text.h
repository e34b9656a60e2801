#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that must be valid UTF-8 (JSON, D-Bus, the journal) made from Linux names, which are
// any bytes but "/" and NUL.

namespace twinfold {

// The length of the valid UTF-8 sequence at the front of `text` (1 for an ASCII byte), or 0
// when it does not begin with one (a stray byte, an overlong form, a surrogate, a sequence
// cut short).
[[nodiscard]] size_t ValidUtf8Length(std::string_view text);

[[nodiscard]] bool IsValidUtf8(std::string_view text);

// The text with every byte that is not part of a valid sequence replaced by U+FFFD.
[[nodiscard]] std::string ToValidUtf8(std::string_view text);

}  // namespace twinfold
