#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

// Installing a release all or nothing. Every file is first downloaded into a staging folder
// inside the install folder (so that a rename puts it in place: same file system) and
// checked there. Only then a small record is written, and each file replaces its target by a
// rename while the file it replaces is kept under a second name in the staging folder. When
// a replace fails, or when a run was killed before all files were in place, every target is
// put back from those kept files, so the install folder is wholly the old version or wholly
// the new one. Once all are in place the record says so; the kept files then become the
// ".BAK" copies beside their files, and the staging folder goes.
//
// Everything here runs under the install folder's lock (FolderLock), so no other updater of
// ours works in the staging folder at the same time.

namespace twinfold::update {

// The staging folder, inside the install folder.
inline constexpr char kStagingFolderName[] = ".twinfold-update";

// Called with the version of a release once every file of it is in place: it records the
// installed version. False when that failed.
using RecordVersion = std::function<bool(const std::string& version)>;

// What stands in the way of an update, found before anything is downloaded.
struct ForeignItem {
    enum class Why {
        kNotOwned,  // belongs to another user
        kLink,      // a symbolic link, which is never written through
        kNotAFile,  // a folder, pipe or device where a file must go, or a file where a folder
        kNoAccess,  // cannot be looked at (the errno is in `error`)
    };
    std::string path;  // in full
    Why why = Why::kNotOwned;
    uid_t owner = 0;
    int error = 0;
};

// Looks at the install folder and, for each relative name, at every folder on its way, the
// file itself and its ".BAK" name, as far as they exist: each must belong to `user` and be
// a folder or a plain file as expected. Gives the first one that is not.
[[nodiscard]] std::optional<ForeignItem> FindForeignItem(const std::string& installFolder,
                                                         const std::vector<std::string>& names,
                                                         uid_t user);

// One file of a release, in the order of the description.
struct ReleaseEntry {
    std::string name;  // relative to the install folder, IsSafeLocalName
    bool executable = false;
};

// Why an install step failed: the file (relative name, or the staging folder), what was
// being done, and the errno.
struct InstallFailure {
    enum class Step {
        kStage,    // downloading into the staging folder
        kBackup,   // keeping the installed file
        kReplace,  // putting the new file in place
        kRecord,   // writing the record of the install
        kPutBack,  // putting an installed file back after a failure
        kVersion,  // recording the new version
    };
    std::string name;
    Step step = Step::kStage;
    int error = 0;
    bool newVersionInPlace = false;  // every new file is in place all the same
};

class InstallTransaction {
  public:
    explicit InstallTransaction(std::string installFolder);
    ~InstallTransaction();
    InstallTransaction(const InstallTransaction&) = delete;
    InstallTransaction& operator=(const InstallTransaction&) = delete;

    // Makes a fresh, empty staging folder (what a killed run left must have been recovered
    // first). Returns 0 or an errno.
    [[nodiscard]] int Prepare();

    // A new, empty staged file for the entry with this index; the descriptor stays this
    // object's. Returns 0 or an errno.
    [[nodiscard]] int CreateStagedFile(size_t index, int& fd);

    // Removes the staging folder and everything in it; the install folder is untouched.
    void Discard();

    // Puts every staged file in place of its target, in order, each keeping the permission
    // bits of the file it replaces (without set-id bits) or, when new, 0755 for a program
    // and 0644 otherwise. On success the version is recorded and the replaced files are the
    // ".BAK" copies. On failure every target is as it was before and the staging folder is
    // gone, unless a file could not be put back: then the record stays, and the next
    // recovery finishes putting back.
    [[nodiscard]] std::optional<InstallFailure> Commit(const std::vector<ReleaseEntry>& entries,
                                                       const std::string& version,
                                                       const RecordVersion& recordVersion);

  private:
    std::string m_installFolder;
    UniqueFd m_installFd;
    UniqueFd m_stagingFd;
    std::vector<UniqueFd> m_stagedFds;  // by index, not valid where none
};

// What RecoverInstall found and did.
struct Recovery {
    enum class Outcome {
        kNothing,    // no run was broken off
        kCleanedUp,  // a run broken off while downloading: its files are removed
        kPutBack,    // a run broken off while replacing: the old files are back
        kCompleted,  // a run broken off after every file was in place: it is finished
        kFailed,     // the recovery could not finish; `failure` says why
    };
    Outcome outcome = Outcome::kNothing;
    std::string version;  // with kCompleted, the version now installed
    std::optional<InstallFailure> failure;
};

// Finishes or undoes what an updater that was killed left in the install folder, and removes
// its temporary files. Only a staging folder of the running user is touched.
[[nodiscard]] Recovery RecoverInstall(const std::string& installFolder,
                                      const RecordVersion& recordVersion);

}  // namespace twinfold::update
