#pragma once

#include <string>
#include <string_view>

namespace twinfold {

// Removes blanks and control characters (every byte up to and including ' ') from both ends.
[[nodiscard]] std::string_view TrimBlanksAndControls(std::string_view text);

}  // namespace twinfold
