#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// Where the program keeps its files, and how it writes them there without ever leaving a
// half-written file behind.

namespace twinfold {

// The folder of the user's program data (the task list, the update description, the network
// "__Save__" folder): $TWINFOLD_HOME when set, else $XDG_DATA_HOME/Twinfold, else
// ~/.local/share/Twinfold. The folder may not exist yet.
[[nodiscard]] std::string DataFolder();

// The folder of the user's program configuration: $XDG_CONFIG_HOME/Twinfold, else
// ~/.config/Twinfold. The folder may not exist yet.
[[nodiscard]] std::string ConfigFolder();

// The user's SMB credentials file, "smb-credentials" in ConfigFolder(); empty when the user
// has no home folder.
[[nodiscard]] std::string SmbCredentialsPath();

// The folder that holds the running executable; empty when the system does not tell.
[[nodiscard]] std::string InstallFolder();

// Creates the folder and its missing parents, each new one with the given mode.
// Returns 0, or the errno of the failure (ENOTDIR when a file stands in the way).
[[nodiscard]] int EnsureFolder(const std::string& path, mode_t mode);

enum class ExistingFile {
    kReplace,  // an existing file is replaced in one step
    kKeep,     // an existing file stays; the write fails with EEXIST
};

// Writes the bytes to a new file in the target's folder, flushes it to the disk and only
// then puts it in place under the target name, so readers see either the old file whole or
// the new one whole, never a part. The new file gets exactly the given mode. The temporary
// file is locked while it is written (see RemoveLeftoverTemporaries).
// Returns 0, or the errno of the failure; on failure the target is as it was.
[[nodiscard]] int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                                      ExistingFile existing);

// The same for content that is produced while it is written, so that it never has to be held
// whole in memory: the function writes it into the open file and returns 0 or an errno.
[[nodiscard]] int WriteFileAtomically(const std::string& path, mode_t mode, ExistingFile existing,
                                      const std::function<int(int fd)>& writeContent);

// Removes from the folder the temporary files that writes of the two functions above left
// behind when they were killed half way: only regular files of the user that have exactly the
// form of their temporary names and that no write (in any process) still holds. Returns how
// many were removed.
int RemoveLeftoverTemporaries(const std::string& folder);

// Writes all the bytes to the open file. Returns 0 or the errno of the failure.
[[nodiscard]] int WriteAll(int fd, std::string_view bytes);

}  // namespace twinfold
