#pragma once

#include <string>

#include "jobs/TaskListXml.h"

// The task-list file: where the jobs of the program outlive a run. The program's own list
// lives in "tasklist.tnd" in the data folder; other task-list files of the same format are
// exported to and imported from wherever the user chooses. What is in a file is TaskListXml's;
// this is when and how a file is read and replaced.
//
// Nothing of a file is ever lost. A file is replaced in one step (a temporary file beside it,
// locked while it is written, renamed over it), so a save that fails or is killed leaves the
// old file whole. A file that could not be read in full (it does not parse, or a job in it
// holds a malformed or missing number, which ends the reading at that job) is never saved
// over: before the list is written, the old file is kept beside it as
// "tasklist.tnd.unread-YYYYMMDD-HHMMSS". An import that reads nothing keeps the current list.
//
// The results say what happened in types, not words: the windows and the command line word
// them (TaskListMessages).

namespace twinfold {

class JobList;

// Why a file could not be read or written.
struct FileFailure {
    // What stands at a path that is not a regular file.
    enum class Kind { kRegular, kFolder, kNamedPipe, kSocket, kDevice, kOther };

    int error = 0;               // the errno
    Kind kind = Kind::kRegular;  // not kRegular when the path is no regular file (then `error`
                                 // is EISDIR or kNotRegularFile)
};

// What a load or an import did.
struct TaskListLoadResult {
    enum class Problem {
        kNone,
        kCannotOpen,   // the file is there but cannot be opened or read: see openFailure
        kNotReadable,  // it was opened, but not every job of it could be read: see reading
    };

    bool fileFound = false;     // a file was at the path
    bool readInFull = false;    // every job of the file is in the list
    bool listReplaced = false;  // the list now holds what was read from the file
    int jobsRead = 0;
    Problem problem = Problem::kNone;
    FileFailure openFailure;
    TaskListReading reading;
    // The file is the program's own and was not read in full: the next save keeps it under a
    // new name before writing the list.
    bool keptOnNextSave = false;
};

struct TaskListSaveResult {
    enum class Problem {
        kNone,
        kNoDataFolder,      // no path: the data folder is not known
        kFolderNotMade,     // the file's folder cannot be made (failure.error)
        kLinkNotFollowed,   // the path is a link that cannot be followed (failure.error)
        kCannotReadOld,     // the file there cannot be read (failure)
        kCannotKeepUnread,  // the file there was not read in full and cannot be kept
        kCannotWrite,       // the new file cannot be written (failure.error)
    };

    bool written = false;
    int jobsWritten = 0;
    std::string keptAs;  // where the previous file was kept because it was not read in full
    Problem problem = Problem::kNone;
    FileFailure failure;
    bool oldFileUnchanged = false;  // with kCannotWrite: a file was there and is as it was
    int passwordsLeftOut = 0;       // network passwords that could not be protected
    std::string keyProblem;         // why, as the user's key store words it
};

struct TaskListExportResult {
    enum class Problem {
        kNone,
        kNothingSaved,    // no task list has been saved yet
        kCannotReadList,  // the list to copy (source) cannot be read (failure.error)
        kNotAFile,        // the target is no regular file (failure.kind)
        kCannotWrite,     // the target cannot be written (failure.error)
    };

    bool copied = false;
    std::string target;  // the file written, with ".tnd" added where it was missing
    std::string source;  // with a copy, the task-list file copied
    Problem problem = Problem::kNone;
    FileFailure failure;
    int passwordsLeftOut = 0;
    std::string keyProblem;
};

// "tasklist.tnd" in the data folder; empty when the data folder is not known.
[[nodiscard]] std::string TaskListFilePath();

// Empties the list and reads the jobs of the file into it, in file order, up to the first job
// that cannot be read. A missing file leaves the list empty.
TaskListLoadResult LoadTaskList(const std::string& path, JobList& list);
// The same on the program's list.
TaskListLoadResult LoadTaskList(const std::string& path);

// Writes every job of the list that is not marked deleted into the file, keeping the prolog
// and root element of the file that is there. The file is replaced in one step: a save that
// fails leaves the old file whole. A path that is a symbolic link is written through to the
// file it leads to and stays a link; a path that is not a regular file (a folder, a named
// pipe) is refused.
TaskListSaveResult SaveTaskList(const JobList& list, const std::string& path);
// The program's list into the program's file.
TaskListSaveResult SaveTaskList();

// Reads the jobs of another task-list file into the program's list, replacing its jobs. A file
// that is missing, does not parse, or whose first job cannot be read leaves the list as it is.
TaskListLoadResult ImportTaskList(const std::string& path, JobList& list);
TaskListLoadResult ImportTaskList(const std::string& path);

// The name an export writes to: the chosen name with ".tnd" appended unless it already ends
// with ".tnd" in any letter case.
[[nodiscard]] std::string ExportTargetName(const std::string& chosen);

// Writes the jobs of the list (all but the deleted ones) to the chosen name (see
// ExportTargetName) as a new task-list file, replacing a file there in one step.
TaskListExportResult ExportTaskList(const JobList& list, const std::string& chosen);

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
