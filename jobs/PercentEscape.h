#pragma once

#include <string>
#include <string_view>

// Text that XML cannot carry exactly: bytes that are not well-formed UTF-8 (a Linux file name
// may hold them), characters XML 1.0 does not allow, and those a parser changes (a carriage
// return becomes a line feed). The task-list file writes such text percent-escaped.

namespace twinfold {

// True when XML carries every character of the text unchanged.
[[nodiscard]] bool IsCarriedExactly(std::string_view text);

// Every byte XML cannot carry, and "%" itself, as %XX; everything else unchanged.
[[nodiscard]] std::string PercentEscaped(std::string_view text);

// The reverse of PercentEscaped. A "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string PercentUnescaped(std::string_view text);

}  // namespace twinfold
