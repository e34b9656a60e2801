#pragma once

#include <string>
#include <vector>

// "twinfold-cli schedule": scheduled runs of a task list on systemd user timers, for machines
// without a desktop.
//
//   schedule add (--daily N | --weekly N --days mon,wed | --monthly DAY) --at HH:MM
//                [--name NAME] [--tasklist FILE] [JOB ...]
//       a timer whose service runs "twinfold-cli run" on the task list (or the named jobs)
//       every N days from today, on the given days of every N-th week from this week, or on
//       day DAY of every month that has it.
//   schedule list [--json]
//       the schedules of this program.
//   schedule remove NAME

namespace twinfold::cli {

// True when the arguments ask for a schedule command.
[[nodiscard]] bool IsScheduleCommand(const std::vector<std::string>& args);

// Runs it; returns the exit status.
[[nodiscard]] int RunSchedule(const std::vector<std::string>& args);

}  // namespace twinfold::cli
