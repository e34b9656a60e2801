#include "jobs/TaskListFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "jobs/Job.h"
#include "platform/DataFolder.h"
#include "platform/PathParts.h"
#include "platform/WholeFile.h"

namespace twinfold {

namespace {

constexpr const char* kTaskListName = "tasklist.tnd";
constexpr const char* kExportExtension = ".tnd";
// The list holds user names, paths and protected passwords: private to the user.
constexpr mode_t kTaskListMode = 0600;
constexpr mode_t kDataFolderMode = 0700;

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

// Keeps a copy of a file that was not read in full under a new name beside it. Returns 0 or
// the errno of the failure; the name used goes to keptAs.
int KeepUnreadFile(const std::string& path, std::string& keptAs) {
    std::string bytes;
    int err = ReadWholeFile(path, bytes);
    if (err != 0) {
        return err;
    }
    const std::string stem = path + ".unread-" + TimeStamp();
    err = EEXIST;
    for (int attempt = 1; attempt <= 100 && err == EEXIST; ++attempt) {
        keptAs = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        err = WriteFileAtomically(keptAs, bytes, kTaskListMode, ExistingFile::kKeep);
    }
    if (err != 0) {
        keptAs.clear();
    }
    return err;
}

// What stands at a path that is not a regular file.
FileFailure::Kind KindAt(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return FileFailure::Kind::kOther;
    }
    if (S_ISDIR(info.st_mode)) {
        return FileFailure::Kind::kFolder;
    }
    if (S_ISFIFO(info.st_mode)) {
        return FileFailure::Kind::kNamedPipe;
    }
    if (S_ISSOCK(info.st_mode)) {
        return FileFailure::Kind::kSocket;
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return FileFailure::Kind::kDevice;
    }
    return FileFailure::Kind::kOther;
}

// Why a read of a file failed: for a path that is no regular file, also what it is.
FileFailure ReadFailure(const std::string& path, int err) {
    FileFailure failure{err};
    if (err == EISDIR || err == kNotRegularFile) {
        failure.kind = KindAt(path);
    }
    return failure;
}

// The file a task-list path stands for: the path itself, or for a symbolic link the file it
// finally leads to (which need not exist yet), so that a save writes through the link instead
// of replacing it. 0, or ELOOP for a chain that does not end.
int FollowLinks(const std::string& path, std::string& target) {
    constexpr int kMostLinks = 40;  // the kernel's own limit
    target = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return 0;
        }
        std::string next(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256), '\0');
        for (;;) {
            const ssize_t length = readlink(target.c_str(), next.data(), next.size());
            if (length < 0) {
                return errno;
            }
            if (static_cast<size_t>(length) < next.size()) {
                next.resize(static_cast<size_t>(length));
                break;
            }
            next.resize(next.size() * 2);
        }
        target = !next.empty() && next.front() == '/' ? next : LocalFolderOf(target) + "/" + next;
    }
    return ELOOP;
}

// Writes the document with the jobs into a file that is not there yet or is replaced whole.
TaskListWriting WriteJobsFile(const JobList& list, const std::string& path,
                              const TaskListDocument& document) {
    TaskListWriting writing;
    const int err = WriteFileAtomically(path, kTaskListMode, ExistingFile::kReplace, [&](int fd) {
        writing = document.WriteTo(fd, list);
        return writing.error;
    });
    writing.error = err;
    return writing;
}

// Reads the file's jobs into the list; what the load result says of the file's text.
void ReadInto(std::string& bytes, JobList& list, TaskListLoadResult& result) {
    result.reading = ReadTaskListText(bytes, list);
    result.jobsRead = result.reading.jobsRead;
    result.readInFull = result.reading.readInFull();
    if (!result.readInFull) {
        result.problem = TaskListLoadResult::Problem::kNotReadable;
    }
}

}  // namespace

std::string TaskListFilePath() {
    const std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + "/" + kTaskListName;
}

TaskListLoadResult LoadTaskList(const std::string& path, JobList& list) {
    TaskListLoadResult result;
    list.Clear();
    result.listReplaced = true;
    std::string bytes;
    const int err = ReadWholeFile(path, bytes);
    if (err == ENOENT) {
        result.readInFull = true;
        return result;
    }
    result.fileFound = true;
    if (err != 0) {
        result.problem = TaskListLoadResult::Problem::kCannotOpen;
        result.openFailure = ReadFailure(path, err);
        return result;
    }
    ReadInto(bytes, list, result);
    result.keptOnNextSave = !result.readInFull && path == TaskListFilePath();
    return result;
}

TaskListLoadResult LoadTaskList(const std::string& path) {
    return LoadTaskList(path, SyncTaskList());
}

TaskListSaveResult SaveTaskList(const JobList& list, const std::string& path) {
    using Problem = TaskListSaveResult::Problem;
    TaskListSaveResult result;
    const auto fail = [&result](Problem problem, FileFailure failure) {
        result.problem = problem;
        result.failure = failure;
        return result;
    };
    if (path.empty()) {
        return fail(Problem::kNoDataFolder, {});
    }
    if (const int err = EnsureFolder(LocalFolderOf(path), kDataFolderMode); err != 0) {
        return fail(Problem::kFolderNotMade, {err});
    }

    // A list kept elsewhere through a link stays there, and the link stays a link.
    std::string target;
    if (const int err = FollowLinks(path, target); err != 0) {
        return fail(Problem::kLinkNotFollowed, {err});
    }

    // The file there gives the prolog and the root; a file that does not read in full is kept.
    std::string previous;
    const int readErr = ReadWholeFile(target, previous);
    if (readErr != 0 && readErr != ENOENT) {
        return fail(Problem::kCannotReadOld, ReadFailure(target, readErr));
    }
    TaskListDocument document;
    bool keepPrevious = false;
    if (readErr == 0) {
        const bool empty = previous.empty();
        const TaskListReading reading = document.Adopt(std::move(previous));
        keepPrevious = reading.parsed ? !reading.readInFull() : !empty;
    }
    if (keepPrevious) {
        // Read again from the file: the document holds its bytes parsed.
        if (const int err = KeepUnreadFile(target, result.keptAs); err != 0) {
            return fail(Problem::kCannotKeepUnread, {err});
        }
    }

    const TaskListWriting writing = WriteJobsFile(list, target, document);
    if (writing.error != 0) {
        result.oldFileUnchanged = readErr == 0;
        return fail(Problem::kCannotWrite, {writing.error});
    }
    result.written = true;
    result.jobsWritten = writing.jobsWritten;
    result.passwordsLeftOut = writing.passwordsLeftOut;
    result.keyProblem = writing.keyProblem;
    return result;
}

TaskListSaveResult SaveTaskList() { return SaveTaskList(SyncTaskList(), TaskListFilePath()); }

TaskListLoadResult ImportTaskList(const std::string& path, JobList& list) {
    TaskListLoadResult result;
    std::string bytes;
    const int err = ReadWholeFile(path, bytes);
    result.fileFound = err != ENOENT;
    if (err != 0) {
        result.problem = TaskListLoadResult::Problem::kCannotOpen;
        result.openFailure = ReadFailure(path, err);
        return result;
    }
    JobList imported;
    ReadInto(bytes, imported, result);
    const TaskListReading& reading = result.reading;
    if (!reading.parsed || (reading.jobsInFile > 0 && reading.jobsRead == 0)) {
        // Nothing read: the current jobs stay.
        result.jobsRead = 0;
        return result;
    }
    list = std::move(imported);
    result.listReplaced = true;
    return result;
}

TaskListLoadResult ImportTaskList(const std::string& path) {
    return ImportTaskList(path, SyncTaskList());
}

std::string ExportTargetName(const std::string& chosen) {
    const std::string_view extension = kExportExtension;
    if (chosen.size() >= extension.size()) {
        const std::string_view tail =
            std::string_view(chosen).substr(chosen.size() - extension.size());
        bool same = true;
        for (size_t i = 0; i < extension.size(); ++i) {
            const char c = tail[i];
            same = same &&
                   (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == extension[i];
        }
        if (same) {
            return chosen;
        }
    }
    return chosen + kExportExtension;
}

TaskListExportResult ExportTaskList(const std::string& source, const std::string& chosen) {
    using Problem = TaskListExportResult::Problem;
    TaskListExportResult result;
    result.target = ExportTargetName(chosen);
    result.source = source;
    std::string bytes;
    mode_t mode = kTaskListMode;
    const int readErr = ReadWholeFile(source, bytes, &mode);
    if (readErr == ENOENT) {
        result.problem = Problem::kNothingSaved;
        return result;
    }
    if (readErr != 0) {
        result.problem = Problem::kCannotReadList;
        result.failure = {readErr};
        return result;
    }
    // The copy is as private as the list it comes from.
    const int writeErr = WriteFileAtomically(result.target, bytes, mode, ExistingFile::kReplace);
    if (writeErr != 0) {
        result.problem = Problem::kCannotWrite;
        result.failure = {writeErr};
        return result;
    }
    result.copied = true;
    return result;
}

TaskListExportResult ExportTaskList(const std::string& chosen) {
    return ExportTaskList(TaskListFilePath(), chosen);
}

TaskListExportResult ExportTaskList(const JobList& list, const std::string& chosen) {
    using Problem = TaskListExportResult::Problem;
    TaskListExportResult result;
    result.target = ExportTargetName(chosen);
    std::string target;
    int err = FollowLinks(result.target, target);
    struct stat info {};
    if (err == 0 && stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        result.problem = Problem::kNotAFile;
        result.failure = {kNotRegularFile, KindAt(target)};
        return result;
    }
    TaskListWriting writing;
    if (err == 0) {
        writing = WriteJobsFile(list, target, TaskListDocument());
        err = writing.error;
    }
    if (err != 0) {
        result.problem = Problem::kCannotWrite;
        result.failure = {err};
        return result;
    }
    result.copied = true;
    result.passwordsLeftOut = writing.passwordsLeftOut;
    result.keyProblem = writing.keyProblem;
    return result;
}

int RemoveSaveLeftovers(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    int removed = RemoveLeftoverTemporaries(LocalFolderOf(path));
    std::string target;
    if (FollowLinks(path, target) == 0 && LocalFolderOf(target) != LocalFolderOf(path)) {
        removed += RemoveLeftoverTemporaries(LocalFolderOf(target));
    }
    return removed;
}

}  // namespace twinfold
