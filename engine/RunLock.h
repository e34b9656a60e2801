#pragma once

#include <string>
#include <vector>

#include "platform/ErrorCode.h"
#include "platform/UniqueFd.h"

namespace twinfold {

// The run that holds a tree another run asked for.
struct LockHolder {
    std::string root;  // the tree asked for that is in use, as the asking run named it
    std::string job;   // the job of the run that holds it; empty when it is not known
    long process = 0;  // that run's process id; 0 when it is not known
};

// The lock a synchronisation run holds on every folder tree it writes, so that two runs
// never write into one tree at the same time (a timer and a click, two jobs sharing a
// folder, the command line and the window). A tree is locked exclusively at its root and
// shared at each of its ancestors, so a run into a folder and a run into a folder below it
// exclude each other too, while runs into sibling trees do not.
//
// Every lock is a lock file in the user's own lock folder, never the folders themselves:
// a lock on a folder can be taken by any user who can open it (a lock on "/" would stall
// every run on the machine), while files in a folder only this user can enter are locked
// only by this user's runs. A local folder's file is named after its device and inode, so a
// folder reached through a link or a bind mount is one folder; a share path's file is named
// after the path in lower case. The holder of a root writes its job and process into the
// root's file, so that a run that waits can say for whom.
class RunLock {
  public:
    RunLock() = default;
    ~RunLock() = default;
    RunLock(RunLock&&) = default;
    RunLock& operator=(RunLock&&) = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Tries once to lock every root (local folders or share paths) with lock files in
    // `lockFolder`, made for this user alone when it is missing. Returns 0 with all of them
    // held, kErrorFolderBusy with none held (`busy` says which root is in use and, when it
    // can be told, by whom), or the code of another failure: a root that cannot be reached
    // (kErrorRootUnreachable), a lock folder that cannot be made or is not this user's own
    // (kErrorLockFolderUnusable), a lock file that is not a plain file of this user
    // (kErrorCantAccessFile).
    [[nodiscard]] ErrorCode TryLock(const std::vector<std::string>& roots,
                                    const std::string& lockFolder, const std::string& jobName,
                                    LockHolder& busy);
    // The same for a run without a job name.
    [[nodiscard]] ErrorCode TryLock(const std::vector<std::string>& roots,
                                    const std::string& lockFolder, std::string& busyRoot);
    void Unlock() { m_held.clear(); }
    [[nodiscard]] bool Held() const { return !m_held.empty(); }

  private:
    std::vector<UniqueFd> m_held;
};

}  // namespace twinfold
