#pragma once

#include <string>

#include "jobs/TaskListFile.h"

// The sentences the windows and the command line show for what a load, an import, a save or an
// export of a task-list file did. Each is one line for the user, empty when all went well.

namespace twinfold {

// A load of the file at `path` (at start, or a list named on the command line).
[[nodiscard]] std::string LoadMessage(const std::string& path, const TaskListLoadResult& result);

// An import of the file at `path` into the program's list.
[[nodiscard]] std::string ImportMessage(const std::string& path, const TaskListLoadResult& result);

// A save of a list into the file at `path`.
[[nodiscard]] std::string SaveMessage(const std::string& path, const TaskListSaveResult& result);

// An export, of the saved file or of the list.
[[nodiscard]] std::string ExportMessage(const TaskListExportResult& result);

}  // namespace twinfold
