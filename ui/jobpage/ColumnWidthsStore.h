#pragma once

#include <string>
#include <vector>

// The results tree's column widths a user set, kept per job in the user's settings, so a job
// opens as the user left it. The task-list file is not touched: older programs read it as
// before.

namespace twinfold {

class SettingsStore;

// The widths kept for a job, or none (never set, unreadable, or not one width per column).
[[nodiscard]] std::vector<int> LoadColumnWidths(SettingsStore& store, const std::string& jobId,
                                                size_t columns);

// Keeps a job's widths; false when the settings could not be written.
bool SaveColumnWidths(SettingsStore& store, const std::string& jobId,
                      const std::vector<int>& widths);

}  // namespace twinfold
