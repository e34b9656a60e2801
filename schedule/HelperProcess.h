#pragma once

#include <string>
#include <vector>

// Runs the small system programs the scheduler asks (systemctl, systemd-analyze) with their
// output caught and a time limit, so that a manager or a file that never answers cannot hold
// up the scheduler.

namespace twinfold::schedule {

struct CommandOutput;

// Runs argv[0] (looked up on PATH) with the arguments and, added to this process's
// environment, the "NAME=value" entries of `environment`; standard input is /dev/null. The
// program is killed when it has not ended after `seconds`.
[[nodiscard]] CommandOutput RunHelper(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& environment = {},
                                      int seconds = 120);

}  // namespace twinfold::schedule
