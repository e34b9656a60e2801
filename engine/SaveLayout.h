#pragma once

#include <string>
#include <string_view>

#include "platform/PathParts.h"  // IsPathSeparator, RelativeToRoot

namespace twinfold {

struct Job;

// Where the previous version of a replaced file is kept:
//   left, and a local right side:  root / __Save__ / (path below the root)
//   a network right side:          data folder / __Save__ / job name / server / share / ...
// Exactly one separator joins root, "__Save__" and the rest, also for roots that end in a
// separator. An empty result means the path does not lie below its root.

// The root of a side as the scan saw it: surrounding blanks removed, trailing separators
// dropped (a root of "/" stays "/").
[[nodiscard]] std::string SideRoot(std::string_view folder, char separator);

// root + separator + "__Save__" + the path below the root.
[[nodiscard]] std::string PreviousVersionBelowRoot(std::string_view path, std::string_view root,
                                                   char separator);

// The data folder's "__Save__", the job's name made a single safe folder name, then the
// network path's server, share and folders as local folders.
[[nodiscard]] std::string PreviousVersionOfNetworkFile(std::string_view networkPath,
                                                       std::string_view dataFolder,
                                                       std::string_view jobName);

// The previous-version path of a job's left or right file.
[[nodiscard]] std::string PreviousLeftPath(const Job& job, std::string_view leftPath);
[[nodiscard]] std::string PreviousRightPath(const Job& job, std::string_view rightPath,
                                            std::string_view dataFolder);

}  // namespace twinfold
