// The sentences shown for what a load, import, save or export of a task-list file did: the
// windows and the command line show exactly these, so a change here is a change users see.

#include "messages/TaskListMessages.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/WholeFile.h"

namespace twinfold {
namespace {

using Kind = FileFailure::Kind;
// The save cases pass this path and the load and import cases pass kOther. The message functions
// take the path as an argument because these results carry none; the export result brings its own
// source and target.
const std::string kOwn = "/d/tasklist.tnd";
const std::string kOther = "/o/other.tnd";

// Builds a load that failed before any content was read. Only ENOENT means that no file was there;
// with EISDIR or EACCES something exists at the path, so fileFound is true. The kind is passed
// separately because one error number, kNotRegularFile, covers pipes, devices, sockets and others,
// and the sentence must tell them apart.
TaskListLoadResult CannotOpen(int error, Kind kind) {
    TaskListLoadResult result;
    result.fileFound = error != ENOENT;
    result.problem = TaskListLoadResult::Problem::kCannotOpen;
    result.openFailure = {error, kind};
    return result;
}

// A file that opened but is not well-formed XML. reading.parsed is left at its default, in
// contrast to StoppedAt, so the sentence is made from the parser's description and offset,
// "Start-end tags mismatch at byte 42", and not from job counts.
TaskListLoadResult NotXml() {
    TaskListLoadResult result;
    result.fileFound = true;
    result.problem = TaskListLoadResult::Problem::kNotReadable;
    result.reading.parserDescription = "Start-end tags mismatch";
    result.reading.parseOffset = 42;
    return result;
}

// A file that parsed as XML but whose reading ended at one job. Jobs are numbered from 1 and read
// in order, so callers keep the job's number at read + 1: with 1 job read of 3, the reading
// stopped at job 2. The count goes into both the outer result and the reading, which must agree.
TaskListLoadResult StoppedAt(UnreadableJob job, int read, int inFile) {
    TaskListLoadResult result;
    result.fileFound = true;
    result.jobsRead = read;
    result.problem = TaskListLoadResult::Problem::kNotReadable;
    result.reading.parsed = true;
    result.reading.jobsRead = read;
    result.reading.jobsInFile = inFile;
    result.reading.stoppedAt = std::move(job);
    return result;
}

// Each row pairs a result with its complete sentence. For something that cannot be opened, the
// kind picks the words in parentheses; a regular file gets the system's text for the error number
// instead, so EACCES gives "Permission denied". An empty string means there is nothing to tell the
// user.
TEST(TaskListMessages, Load) {
    using Problem = UnreadableJob::Problem;
    // Same failure as the plain "no XML" row, with one flag changed, so the two rows together show
    // that the flag alone adds the sentence about keeping the file under a new name.
    TaskListLoadResult kept = NotXml();
    kept.keptOnNextSave = true;
    const struct {
        const char* what;
        TaskListLoadResult result;
        std::string said;
    } cases[] = {
        {"read in full", TaskListLoadResult{}, ""},
        {"a folder", CannotOpen(EISDIR, Kind::kFolder),
         "The task list \"/o/other.tnd\" could not be opened (it is a folder, not a file); no "
         "job was loaded."},
        {"a named pipe", CannotOpen(kNotRegularFile, Kind::kNamedPipe),
         "The task list \"/o/other.tnd\" could not be opened (it is a named pipe, not a regular "
         "file); no job was loaded."},
        {"a device", CannotOpen(kNotRegularFile, Kind::kDevice),
         "The task list \"/o/other.tnd\" could not be opened (it is a device, not a regular "
         "file); no job was loaded."},
        {"a socket", CannotOpen(kNotRegularFile, Kind::kSocket),
         "The task list \"/o/other.tnd\" could not be opened (it is a socket, not a regular "
         "file); no job was loaded."},
        {"something else", CannotOpen(kNotRegularFile, Kind::kOther),
         "The task list \"/o/other.tnd\" could not be opened (it is not a regular file); no job "
         "was loaded."},
        {"no access", CannotOpen(EACCES, Kind::kRegular),
         "The task list \"/o/other.tnd\" could not be opened (Permission denied); no job was "
         "loaded."},
        {"no XML", NotXml(),
         "The task list \"/o/other.tnd\" could not be read (Start-end tags mismatch at byte 42)."},
        {"no XML, kept", kept,
         "The task list \"/o/other.tnd\" could not be read (Start-end tags mismatch at byte 42). "
         "The file will be kept under a new name when the list is saved."},
        {"malformed", StoppedAt({2, "two", "Auto/Hours", Problem::kMalformed, "x"}, 1, 3),
         "Only 1 of the 3 jobs of the task list \"/o/other.tnd\" could be read: in job 2 "
         "(\"two\") \"Auto/Hours\" holds \"x\", which is not a whole number in range."},
        {"missing, no name", StoppedAt({1, "", "LFolder/DeviceType", Problem::kMissing, ""}, 0, 1),
         "Only 0 of the 1 jobs of the task list \"/o/other.tnd\" could be read: in job 1 "
         "\"LFolder/DeviceType\" is missing."},
        {"empty", StoppedAt({3, "c", "Auto/minutes", Problem::kEmpty, ""}, 2, 5),
         "Only 2 of the 5 jobs of the task list \"/o/other.tnd\" could be read: in job 3 "
         "(\"c\") \"Auto/minutes\" is empty."},
    };
    // EXPECT_EQ does not end the test, so one run reports every row that differs, and c.what names
    // the row.
    for (const auto& c : cases) {
        EXPECT_EQ(LoadMessage(kOther, c.result), c.said) << c.what;
    }
}

// An import can fail while a list is already in use, so its sentences must also say whether the
// current jobs survived. That depends on listReplaced, not on whether there was a problem.
TEST(TaskListMessages, Import) {
    // One job was read and took the place of the list, so the message must not claim that the
    // current jobs are kept.
    TaskListLoadResult partial =
        StoppedAt({2, "b", "Auto/Hours", UnreadableJob::Problem::kMissing, ""}, 1, 3);
    partial.listReplaced = true;
    // No job was read and listReplaced stays at its default, so the sentence about the stopped
    // reading is followed by "The current jobs are kept."
    TaskListLoadResult nothing =
        StoppedAt({1, "a", "Auto/Hours", UnreadableJob::Problem::kMalformed, "x"}, 0, 2);
    nothing.jobsRead = 0;
    TaskListLoadResult replaced;
    replaced.listReplaced = true;
    replaced.readInFull = true;
    EXPECT_EQ(ImportMessage(kOther, replaced), "");
    // The ending differs from a load's "no job was loaded", although the failure has the same
    // form.
    EXPECT_EQ(ImportMessage(kOther, CannotOpen(ENOENT, Kind::kRegular)),
              "The task list \"/o/other.tnd\" could not be opened (No such file or directory); "
              "the current jobs are kept.");
    EXPECT_EQ(ImportMessage(kOther, NotXml()),
              "The task list \"/o/other.tnd\" could not be read (Start-end tags mismatch at byte "
              "42). The current jobs are kept.");
    EXPECT_EQ(ImportMessage(kOther, nothing),
              "Only 0 of the 2 jobs of the task list \"/o/other.tnd\" could be read: in job 1 "
              "(\"a\") \"Auto/Hours\" holds \"x\", which is not a whole number in range. The "
              "current jobs are kept.");
    EXPECT_EQ(ImportMessage(kOther, partial),
              "Only 1 of the 3 jobs of the task list \"/o/other.tnd\" could be read: in job 2 "
              "(\"b\") \"Auto/Hours\" is missing.");
}

TEST(TaskListMessages, Save) {
    using Problem = TaskListSaveResult::Problem;
    // Leaves written at its default. A failure given as just {EACCES} keeps the default kind,
    // which leads to the system's error text; the folder case passes its kind to get the worded
    // reason.
    const auto failed = [](Problem problem, FileFailure failure, bool unchanged = false) {
        TaskListSaveResult result;
        result.problem = problem;
        result.failure = failure;
        result.oldFileUnchanged = unchanged;
        return result;
    };
    // The save succeeded, yet there is still something to say: a message is not a sign of failure.
    TaskListSaveResult kept;
    kept.written = true;
    kept.keptAs = "/d/tasklist.tnd.unread-20261216-211500";
    TaskListSaveResult passwords;
    passwords.written = true;
    passwords.passwordsLeftOut = 2;
    passwords.keyProblem = "the key file cannot be made";
    // Copied from kept, so both notices apply at once. They are joined by a space, the kept file
    // first and the passwords second.
    TaskListSaveResult both = kept;
    both.passwordsLeftOut = 1;
    both.keyProblem = "no key";
    const struct {
        const char* what;
        TaskListSaveResult result;
        std::string said;
    } cases[] = {
        {"written",
         [] {
             TaskListSaveResult r;
             r.written = true;
             return r;
         }(),
         ""},
        {"kept", kept,
         "The previous task list could not be read in full and was kept as "
         "\"/d/tasklist.tnd.unread-20261216-211500\"."},
        {"passwords", passwords,
         "2 network password(s) could not be protected (the key file cannot be made) and were "
         "left out of the task list."},
        {"kept and passwords", both,
         "The previous task list could not be read in full and was kept as "
         "\"/d/tasklist.tnd.unread-20261216-211500\". 1 network password(s) could not be "
         "protected (no key) and were left out of the task list."},
        {"no data folder", failed(Problem::kNoDataFolder, {}),
         "The task list could not be saved to \"/d/tasklist.tnd\": the data folder is not known "
         "(set TWINFOLD_HOME)."},
        {"folder", failed(Problem::kFolderNotMade, {EACCES}),
         "The task list could not be saved to \"/d/tasklist.tnd\": its folder cannot be made "
         "(Permission denied)."},
        {"link", failed(Problem::kLinkNotFollowed, {ELOOP}),
         "The task list could not be saved to \"/d/tasklist.tnd\": its link cannot be followed "
         "(Too many levels of symbolic links)."},
        {"old unreadable", failed(Problem::kCannotReadOld, {EISDIR, Kind::kFolder}),
         "The task list could not be saved to \"/d/tasklist.tnd\": the file there cannot be read "
         "(it is a folder, not a file)."},
        {"old not kept", failed(Problem::kCannotKeepUnread, {ENOSPC}),
         "The task list could not be saved to \"/d/tasklist.tnd\": the file there was not read "
         "in full and cannot be kept (No space left on device)."},
        {"not written", failed(Problem::kCannotWrite, {ENOSPC}),
         "The task list could not be saved to \"/d/tasklist.tnd\": No space left on device."},
        {"not written, old whole", failed(Problem::kCannotWrite, {EFBIG}, true),
         "The task list could not be saved to \"/d/tasklist.tnd\": File too large. The file "
         "there is unchanged."},
    };
    // The path passed here appears only in the failure sentences; the kept notice uses keptAs
    // instead.
    for (const auto& c : cases) {
        EXPECT_EQ(SaveMessage(kOwn, c.result), c.said) << c.what;
    }
}

TEST(TaskListMessages, Export) {
    using Problem = TaskListExportResult::Problem;
    // copied follows from the problem, so a row cannot claim both a copy and a failure.
    const auto result = [](Problem problem, FileFailure failure) {
        TaskListExportResult r;
        r.target = "/b/Backup.tnd";
        r.source = "/d/tasklist.tnd";
        r.problem = problem;
        r.failure = failure;
        r.copied = problem == Problem::kNone;
        return r;
    };
    // The copy was made, but a password is missing from it, so the export is reported with the
    // same sentence as a save.
    TaskListExportResult passwords = result(Problem::kNone, {});
    passwords.passwordsLeftOut = 1;
    passwords.keyProblem = "no key";
    EXPECT_EQ(ExportMessage(result(Problem::kNone, {})), "");
    EXPECT_EQ(ExportMessage(passwords),
              "1 network password(s) could not be protected (no key) and were left out of the "
              "task list.");
    EXPECT_EQ(ExportMessage(result(Problem::kNothingSaved, {})),
              "No task list has been saved yet, so there is nothing to export.");
    // A failure to read names the source, while the failures to write below name the target, so
    // the user knows which file to look at.
    EXPECT_EQ(ExportMessage(result(Problem::kCannotReadList, {EACCES})),
              "The task list \"/d/tasklist.tnd\" could not be read (Permission denied); nothing "
              "was exported.");
    EXPECT_EQ(ExportMessage(result(Problem::kNotAFile, {kNotRegularFile, Kind::kNamedPipe})),
              "The task list could not be exported to \"/b/Backup.tnd\": it is a named pipe, not "
              "a regular file.");
    EXPECT_EQ(ExportMessage(result(Problem::kCannotWrite, {ENOTDIR})),
              "The task list could not be exported to \"/b/Backup.tnd\" (Not a directory).");
}

}  // namespace
}  // namespace twinfold
