#pragma once

#include <string>

// The task-list file: the jobs of the program as XML, one element per value. The program's own
// list lives in "tasklist.tnd" in the data folder; other task-list files of the same format
// are exported to and imported from wherever the user chooses.
//
// Nothing of a file is ever lost. A file that could not be read in full (it does not parse,
// or a job in it holds a malformed or missing number, which ends the reading at that job) is
// never saved over: before the list is written, the old file is kept beside it as
// "tasklist.tnd.unread-YYYYMMDD-HHMMSS", and the save says so.
//
// Text that XML cannot carry exactly (bytes that are not UTF-8, which a Linux file name may
// hold, and control characters) is written with escape="percent" on its element: such bytes
// and "%" itself become %XX. Readers that ignore the attribute still get readable text.

namespace twinfold {

class TSyncTaskList;

// What a load did, for the main window to show.
struct TaskListLoadResult {
    bool fileFound = false;     // a file was at the path
    bool readInFull = false;    // every job of the file is in the list
    bool listReplaced = false;  // the list now holds what was read from the file
    int jobsRead = 0;
    std::string message;  // one line for the user; empty when all went well
};

struct TaskListSaveResult {
    bool written = false;
    int jobsWritten = 0;
    std::string keptAs;   // where the previous file was kept because it was not read in full
    std::string message;  // one line for the user; empty when all went well
};

struct TaskListExportResult {
    bool copied = false;
    std::string target;   // the file written, with ".tnd" added where it was missing
    std::string message;  // one line for the user; empty when all went well
};

// "tasklist.tnd" in the data folder; empty when the data folder is not known.
[[nodiscard]] std::string TaskListFilePath();

// Empties the list and reads the jobs of the file into it, in file order, up to the first job
// that cannot be read. A missing file leaves the list empty.
TaskListLoadResult LoadTaskList(const std::string& path, TSyncTaskList& list);
// The same on the program's list.
TaskListLoadResult LoadTaskList(const std::string& path);

// Writes every job of the list that is not marked deleted into the file, keeping the prolog
// and root element of the file that is there. The file is replaced in one step: a save that
// fails leaves the old file whole. A path that is a symbolic link is written through to the
// file it leads to and stays a link; a path that is not a regular file (a folder, a named
// pipe) is refused.
TaskListSaveResult SaveTaskList(const TSyncTaskList& list, const std::string& path);
// The program's list into the program's file.
TaskListSaveResult SaveTaskList();

// Reads the jobs of another task-list file into the program's list, replacing its jobs. A file
// that is missing, does not parse, or whose first job cannot be read leaves the list as it is.
TaskListLoadResult ImportTaskList(const std::string& path, TSyncTaskList& list);
TaskListLoadResult ImportTaskList(const std::string& path);

// The name an export writes to: the chosen name with ".tnd" appended unless it already ends
// with ".tnd" in any letter case.
[[nodiscard]] std::string ExportTargetName(const std::string& chosen);

// Writes the jobs of the list (all but the deleted ones) to the chosen name (see
// ExportTargetName) as a new task-list file, replacing a file there in one step.
TaskListExportResult ExportTaskList(const TSyncTaskList& list, const std::string& chosen);

// Removes the temporary files that saves of the task list at the path left beside it (or
// beside the file its link leads to) when they were killed half way; see
// RemoveLeftoverTemporaries. Returns how many were removed.
int RemoveSaveLeftovers(const std::string& path);

// Copies the program's task-list file as it was last saved to the chosen name (see
// ExportTargetName), replacing a file there. When no list has been saved yet nothing is copied.
TaskListExportResult ExportTaskList(const std::string& chosen);
// The same from a given task-list file.
TaskListExportResult ExportTaskList(const std::string& source, const std::string& chosen);

}  // namespace twinfold
