#pragma once

#include <string_view>

// The names of the program's own folders and files inside a user's folders. Every backend
// and every layer that lists a folder leaves them out by these rules.

namespace twinfold {

// Names of the program's own working folders; scans never list them, at any depth. The
// comparison is exact: "__save__" is an ordinary name.
inline constexpr std::string_view kFileSyncFolderName = "__FileSync__";
inline constexpr std::string_view kSaveFolderName = "__Save__";

[[nodiscard]] bool IsReservedName(std::string_view name);

// A temporary file of a copy in progress (see TemporaryFileName). One that a killed run left
// behind is never listed by a scan, so it is never compared or copied; the next run that
// writes into its folder removes it.
[[nodiscard]] bool IsTemporaryName(std::string_view name);

}  // namespace twinfold
