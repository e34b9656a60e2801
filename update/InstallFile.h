#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

// Putting one downloaded file in place inside the install folder. The folder of the target is
// reached component by component without following a link, so nothing is ever written
// outside the install folder, and the new content only takes the target's name once it is
// complete: until then the old file stays where it is.

namespace twinfold::update {

// True for a relative name that stays inside its base folder: not empty, not absolute, no
// empty, "." or ".." component, no NUL.
[[nodiscard]] bool IsSafeLocalName(std::string_view name);

// The backup name of a file name: its extension replaced by ".BAK", or ".BAK" appended to a
// name without one ("Twinfold" -> "Twinfold.BAK", "help.chm" -> "help.BAK").
[[nodiscard]] std::string BackupNameOf(std::string_view fileName);

// 0 when a file can be created in the folder; else the errno (EACCES, EROFS, ...). Tries it,
// since permission bits, read-only mounts and access lists all have their say.
[[nodiscard]] int ProbeWritableFolder(const std::string& folder);

// The file an install folder is locked through. It is the user's own and readable by nobody
// else, so no other user can hold the lock (anyone who may read a folder could flock it).
inline constexpr char kLockFileName[] = ".twinfold-update.lock";

// An exclusive lock on an install folder (flock on its lock file, made when missing), held
// until the object dies; the lock goes with the process, so one that was killed leaves none
// behind.
class FolderLock {
  public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False when another holder has it, or the lock file cannot be opened or is not a plain
    // file of the running user.
    [[nodiscard]] bool Take(const std::string& folder);
    [[nodiscard]] bool valid() const { return m_fd.valid(); }

  private:
    UniqueFd m_fd;
};

// True for the name of the file ProbeWritableFolder makes and removes at once (a run killed
// in between leaves it): ".update-probe-" followed by twelve lower-case hexadecimal digits.
[[nodiscard]] bool IsProbeName(std::string_view entry);

// True for the name of one of the updater's temporary files for the file `base`:
// ".<base>.update-" followed by twelve lower-case hexadecimal digits.
[[nodiscard]] bool IsWorkingNameOf(std::string_view entry, std::string_view base);

struct InstallResult {
    int error = 0;              // 0, or the errno of the failure
    bool backupFailed = false;  // the old file could not be kept as its backup
};

class InstallTarget {
  public:
    InstallTarget() = default;
    ~InstallTarget();
    InstallTarget(const InstallTarget&) = delete;
    InstallTarget& operator=(const InstallTarget&) = delete;

    // Opens the folder of `name` below the install folder, creating missing folders, never
    // through a link. Returns 0; EINVAL for a name that is not safe; ELOOP when a folder on
    // the way or the target itself is a link; or the errno of the failure.
    [[nodiscard]] int Open(const std::string& installFolder, const std::string& name);

    // A new, empty temporary file beside the target, readable by its owner alone until it
    // is installed. Returns 0 or an errno; the descriptor belongs to this object.
    [[nodiscard]] int CreateTemporary();
    [[nodiscard]] int TemporaryFd() const { return m_tempFd.get(); }

    // Removes the temporary file, if there is one.
    void DiscardTemporary();

    // Removes temporary files of this target that an updater killed half way left behind.
    // Only called under the install folder's lock, so no running updater holds them.
    void RemoveLeftovers();

    // Puts the temporary file in place: an existing target keeps its permission bits (without
    // set-id bits) and stays as its backup (an older backup goes); a new target gets 0755
    // when `executable`, else 0644.
    [[nodiscard]] InstallResult Install(bool executable);

  private:
    UniqueFd m_dirFd;
    UniqueFd m_tempFd;
    std::string m_base;
    std::string m_tempName;
};

}  // namespace twinfold::update
