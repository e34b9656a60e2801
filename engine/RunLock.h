#pragma once

#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace twinfold {

// The lock a synchronisation run holds on every folder tree it writes, so that two runs
// never write into one tree at the same time (a timer and a click, two jobs sharing a
// folder, the command line and the window). A tree is locked exclusively at its root and
// shared at each of its ancestors, so a run into a folder and a run into a folder below it
// exclude each other too, while runs into sibling trees do not.
//
// Local trees are locked with flock on the folders themselves, which every process of
// every user on the machine sees. Trees on shares are locked with lock files in the given
// lock folder, named after the share path in lower case, seen by this user's processes.
class RunLock {
  public:
    RunLock() = default;
    ~RunLock() = default;
    RunLock(RunLock&&) = default;
    RunLock& operator=(RunLock&&) = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Tries once to lock every root (local folders or share paths). Returns 0 with all of
    // them held, kErrorFolderBusy with none held (`busyRoot` names the one in use), or the
    // code of another failure.
    [[nodiscard]] int TryLock(const std::vector<std::string>& roots, const std::string& lockFolder,
                              std::string& busyRoot);
    void Unlock() { m_held.clear(); }
    [[nodiscard]] bool Held() const { return !m_held.empty(); }

  private:
    std::vector<UniqueFd> m_held;
};

}  // namespace twinfold
