#pragma once

#include "cli/CliOptions.h"

namespace twinfold::cli {

// Carries out a parsed command line; returns the exit status.
[[nodiscard]] int RunCommand(CliOptions& options);

}  // namespace twinfold::cli
