#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schedule/ScheduleTrigger.h"

namespace twinfold::schedule {

// Only while the user is logged on: a user timer needs the user's service manager.
inline constexpr uint32_t kRunOnlyIfLoggedOn = 0x2000;

// A scheduled start: what it runs, as whom, and its one trigger.
struct WorkItem {
    std::string name;
    std::string application;              // absolute path of the program
    std::string workingFolder;            // absolute path
    std::vector<std::string> parameters;  // the program's arguments, one by one
    // The command-line program that starts a window program only when a display is there and
    // runs its jobs headless otherwise; empty for a program that needs no display.
    std::string launcher;
    std::string comment;
    std::string account;  // the user's login name
    uint32_t flags = kRunOnlyIfLoggedOn;
    Trigger trigger;
    friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

}  // namespace twinfold::schedule
