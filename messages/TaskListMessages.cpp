/*
 * Turns the outcome of a load, import, save or export into text for the user. Each public function
 * switches on the problem: some cases return their sentence at once, the others break to the code
 * after the switch, which builds the remaining one. The helpers supply either whole sentences or
 * fragments without a full stop, which the caller closes. An empty result means there is nothing
 * to tell; a successful save or export can still yield text about passwords left out. No state is
 * kept between calls.
 */
#include "messages/TaskListMessages.h"

#include <cstring>
#include <string_view>

namespace twinfold {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Returning a string copies the text at once, because strerror may reuse its buffer on the next
// call.
std::string ErrorText(int error) { return std::strerror(error); }

// What stands at a path that is not a regular file.
std::string KindText(FileFailure::Kind kind) {
    // Without a default label, a compiler can warn when a kind is added and not listed here.
    switch (kind) {
        case FileFailure::Kind::kFolder:
            return "a folder, not a file";
        case FileFailure::Kind::kNamedPipe:
            return "a named pipe, not a regular file";
        case FileFailure::Kind::kSocket:
            return "a socket, not a regular file";
        case FileFailure::Kind::kDevice:
            return "a device, not a regular file";
        case FileFailure::Kind::kRegular:
        case FileFailure::Kind::kOther:
            break;
    }
    return "not a regular file";
}

// Why a file could not be read.
std::string FailureText(const FileFailure& failure) {
    // The kind decides first: the errno is worded only for kRegular, so with another kind the
    // error number never reaches the user.
    return failure.kind != FileFailure::Kind::kRegular ? "it is " + KindText(failure.kind)
                                                       : ErrorText(failure.error);
}

// With position 3, name "Docs", element "Auto/Hours" and the malformed text "x" this gives: in job
// 3 ("Docs") "Auto/Hours" holds "x", which is not a whole number in range. A job whose name was
// not read is identified by its position alone.
std::string UnreadableText(const UnreadableJob& job) {
    std::string text = "in job " + std::to_string(job.position);
    if (!job.name.empty()) {
        text += " (" + Quoted(job.name) + ")";
    }
    text += " " + Quoted(job.element);
    switch (job.problem) {
        case UnreadableJob::Problem::kMissing:
            return text + " is missing";
        case UnreadableJob::Problem::kEmpty:
            return text + " is empty";
        case UnreadableJob::Problem::kMalformed:
            break;
    }
    return text + " holds " + Quoted(job.text) + ", which is not a whole number in range";
}

// The sentence that says why a file was not read in full.
std::string WhyNotInFull(const std::string& path, const TaskListReading& reading) {
    // Tested first because the parser's description and offset apply only to text that did not
    // parse, while the job counts below need a parsed file.
    if (!reading.parsed) {
        return "The task list " + Quoted(path) + " could not be read (" +
               reading.parserDescription + " at byte " + std::to_string(reading.parseOffset) + ").";
    }
    // With 2 of 5 jobs read the sentence starts "Only 2 of the 5 jobs". The test of stoppedAt
    // keeps an empty optional from being dereferenced.
    return "Only " + std::to_string(reading.jobsRead) + " of the " +
           std::to_string(reading.jobsInFile) + " jobs of the task list " + Quoted(path) +
           " could be read: " +
           (reading.stoppedAt ? UnreadableText(*reading.stoppedAt) : std::string()) + ".";
}

// The consequence follows a semicolon and gets its full stop here, so pass it in lower case and
// without one.
std::string CannotOpen(const std::string& path, const FileFailure& failure,
                       std::string_view consequence) {
    return "The task list " + Quoted(path) + " could not be opened (" + FailureText(failure) +
           "); " + std::string(consequence) + ".";
}

// The words added when passwords had to be left out of a written list.
std::string PasswordsLeftOut(int count, const std::string& keyProblem) {
    // The empty result lets SaveMessage test whether a separating space is needed, and lets
    // ExportMessage return it directly as its success text.
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + " network password(s) could not be protected (" + keyProblem +
           ") and were left out of the task list.";
}

std::string NotExportedTo(const std::string& target) {
    return "The task list could not be exported to " + Quoted(target);
}

}  // namespace

std::string LoadMessage(const std::string& path, const TaskListLoadResult& result) {
    switch (result.problem) {
        case TaskListLoadResult::Problem::kNone:
            return {};
        case TaskListLoadResult::Problem::kCannotOpen:
            return CannotOpen(path, result.openFailure, "no job was loaded");
        case TaskListLoadResult::Problem::kNotReadable:
            break;
    }
    // Only kNotReadable gets here, so the reading is consulted just when the file was opened but
    // not read in full.
    std::string message = WhyNotInFull(path, result.reading);
    if (result.keptOnNextSave) {
        message += " The file will be kept under a new name when the list is saved.";
    }
    return message;
}

std::string ImportMessage(const std::string& path, const TaskListLoadResult& result) {
    switch (result.problem) {
        case TaskListLoadResult::Problem::kNone:
            return {};
        case TaskListLoadResult::Problem::kCannotOpen:
            return CannotOpen(path, result.openFailure, "the current jobs are kept");
        case TaskListLoadResult::Problem::kNotReadable:
            break;
    }
    std::string message = WhyNotInFull(path, result.reading);
    // An import may have replaced the list even though the file was read only in part, so the
    // reassurance depends on the flag and not on the problem.
    if (!result.listReplaced) {
        message += " The current jobs are kept.";
    }
    return message;
}

std::string SaveMessage(const std::string& path, const TaskListSaveResult& result) {
    using Problem = TaskListSaveResult::Problem;
    // Each failure case sets a clause that completes "could not be saved to ...: " after the
    // switch; kNone returns from inside it and never uses this.
    std::string reason;
    switch (result.problem) {
        case Problem::kNone: {
            std::string message;
            // A successful save can have two things to report, the name an old file was kept under
            // and the passwords left out. The space is added only when both are present.
            if (!result.keptAs.empty()) {
                message = "The previous task list could not be read in full and was kept as " +
                          Quoted(result.keptAs) + ".";
            }
            const std::string leftOut =
                PasswordsLeftOut(result.passwordsLeftOut, result.keyProblem);
            if (!leftOut.empty()) {
                message += (message.empty() ? "" : " ") + leftOut;
            }
            return message;
        }
        case Problem::kNoDataFolder:
            reason = "the data folder is not known (set TWINFOLD_HOME)";
            break;
        case Problem::kFolderNotMade:
            reason = "its folder cannot be made (" + ErrorText(result.failure.error) + ")";
            break;
        case Problem::kLinkNotFollowed:
            reason = "its link cannot be followed (" + ErrorText(result.failure.error) + ")";
            break;
        case Problem::kCannotReadOld:
            // FailureText and not ErrorText, so that a folder or a device standing at the path is
            // named as such.
            reason = "the file there cannot be read (" + FailureText(result.failure) + ")";
            break;
        case Problem::kCannotKeepUnread:
            reason = "the file there was not read in full and cannot be kept (" +
                     ErrorText(result.failure.error) + ")";
            break;
        case Problem::kCannotWrite:
            reason = ErrorText(result.failure.error);
            break;
    }
    std::string message =
        "The task list could not be saved to " + Quoted(path) + ": " + reason + ".";
    // The flag is consulted for kCannotWrite alone; the other failures say nothing about the state
    // of the old file.
    if (result.problem == Problem::kCannotWrite && result.oldFileUnchanged) {
        message += " The file there is unchanged.";
    }
    return message;
}

std::string ExportMessage(const TaskListExportResult& result) {
    using Problem = TaskListExportResult::Problem;
    switch (result.problem) {
        case Problem::kNone:
            return PasswordsLeftOut(result.passwordsLeftOut, result.keyProblem);
        case Problem::kNothingSaved:
            return "No task list has been saved yet, so there is nothing to export.";
        case Problem::kCannotReadList:
            return "The task list " + Quoted(result.source) + " could not be read (" +
                   ErrorText(result.failure.error) + "); nothing was exported.";
        case Problem::kNotAFile:
            // Worded from the kind of thing at the target, whereas kCannotWrite falls through to
            // the errno text below.
            return NotExportedTo(result.target) + ": it is " + KindText(result.failure.kind) + ".";
        case Problem::kCannotWrite:
            break;
    }
    return NotExportedTo(result.target) + " (" + ErrorText(result.failure.error) + ").";
}

}  // namespace twinfold
