#pragma once

#include <string>
#include <string_view>
#include <vector>

// Network paths in the two forms users give them, "\\server\share\folder" and
// "smb://server/share/folder", and the libsmbclient address of each.

namespace twinfold {

// True for "\\..." and "smb://..." (any letter case in the scheme).
[[nodiscard]] bool IsNetworkPath(std::string_view path);

// The part of a network path after "\\" or "smb://" (any letter case in the scheme): the
// server and the names below it; the whole text when it is no network path.
[[nodiscard]] std::string_view NetworkPathBody(std::string_view path);

// The separator that joins a network folder and an entry name. Both forms accept it; names
// on a share can never contain it.
inline constexpr char kNetworkSeparator = '\\';

// The libsmbclient URL of a network path: "smb://server/share/dir". Names are taken as they
// are (no percent-decoding of the input) and every byte that a URL could misread is
// percent-encoded; "\" and "/" both separate names. A trailing separator is kept.
[[nodiscard]] std::string SmbUrlOf(std::string_view path);

// The folder and the last name of a network path are FolderOf and NameOf of PathParts with
// this separator.

// The server name of a network path ("server" for "\\server\share" and "smb://server/x").
[[nodiscard]] std::string_view NetworkServerOf(std::string_view path);

// The names after the server: the share, then the folders and the file.
[[nodiscard]] std::vector<std::string_view> NetworkNamesOf(std::string_view path);

}  // namespace twinfold
