/*
 * Carries out the row actions that are more than a plain copy, one item at a time: keeping both
 * versions, moving a leftover copy into the save folder, and repeating a rename on the other side.
 * CarryOutMarked picks the handler by the item's action. Each handler compares the files it
 * depends on with the time and size in the item, settles the target names, and only then writes.
 * The first failure ends the action and is reported with the path it concerns; steps already done
 * stay as they are.
 */
#include "engine/MarkedActions.h"

#include <cstdio>
#include <vector>

#include "engine/RowFileCommands.h"
#include "engine/SaveLayout.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// Enough to find a free name beside any file; a folder that has them all taken is refused.
constexpr int kMaxKeptNameAttempts = 100;

// Leaves both item paths empty and the direction 0, so a caller learns only the error, the place
// and whether the source was at fault.
MarkedOutcome Failed(ErrorCode error, std::string at, bool sourceFailed = false) {
    MarkedOutcome outcome;
    outcome.error = error;
    outcome.failedAt = std::move(at);
    outcome.sourceFailed = sourceFailed;
    return outcome;
}

// Whether a file is still the one the analysis saw: 0, or why not.
ErrorCode StillAsAnalysed(FileSystem& fileSystem, const std::string& path, int32_t dosTime,
                          int64_t size) {
    // The error is tested before the kind, so a path that could not be queried is reported with
    // its own error and not as missing. Time and size must match exactly; a newer and an older
    // time both count as changed.
    const PathStatus now = fileSystem.StatusOf(path);
    if (now.error != kErrorSuccess) return now.error;
    if (now.kind == PathKind::kMissing) return kErrorFileNotFound;
    if (now.kind != PathKind::kFile) return kErrorCantAccessFile;
    if (now.dosTime != dosTime || now.size != size) return kErrorSourceChanged;
    return kErrorSuccess;
}

// A failed query counts as not free, so an unreadable path is never taken for an available name.
bool IsFree(FileSystem& fileSystem, const std::string& path) {
    const PathStatus there = fileSystem.StatusOf(path);
    return there.kind == PathKind::kMissing && there.error == kErrorSuccess;
}

// The names of a path below a root, split at the separators of its file system; empty when
// any of them cannot stand as one name there (empty, "." or "..", refused by `target`).
std::vector<std::string> NamesBelow(std::string_view relative, char separator,
                                    const FileSystem& target) {
    std::vector<std::string> names;
    size_t start = 0;
    // The bound is <= so that an empty last name is seen too. "docs/a.txt" gives "docs" and
    // "a.txt", and then start passes the size and the loop ends. "docs/" gives "docs", then start
    // equals the size, the empty name is found and the whole path is refused; an empty path is
    // refused the same way.
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsPathSeparator(relative[end], separator)) ++end;
        const std::string_view name = relative.substr(start, end - start);
        if (name.empty() || IsDotOrDotDot(name) || target.CheckName(name) != kErrorSuccess) {
            return {};
        }
        names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

// Joins with the separator of the target file system, so names split from a path of one side can
// be rebuilt on the other.
std::string PathBelow(const std::string& root, const std::vector<std::string>& names,
                      char separator) {
    std::string path = root;
    for (const std::string& name : names) path = JoinPath(path, name, separator);
    return path;
}

// RenameOther uses this both to cut the renamed file's path down to its relative part and to build
// paths on the other side, so both roots pass through the same trimming.
std::string RootOf(const Job& job, bool left, char separator) {
    return SideRoot(
        TrimBlanksAndControls(left ? job.LFolder.FolerAllName : job.RFolder.FolerAllName),
        separator);
}

// One side of an item: where its file lies, where its previous versions go, and the values the
// analysis recorded. It holds references into the SyncItem and MarkedSides it was made from, so
// both must outlive it.
struct Side {
    FileSystem& files;
    FileSystem& saves;
    bool left;
    const std::string& path;
    int32_t time;
    int64_t size;
    int32_t attributes;
};

// The left side keeps its previous versions in its own file system, so files and saves are the
// same here.
Side LeftOf(const SyncItem& item, const MarkedSides& sides) {
    return {sides.left,    sides.left,    true,         item.LeftPath,
            item.LeftTime, item.LeftSize, item.LeftAttr};
}

// Previous versions go to rightSaves when the run supplies it, and otherwise to the right file
// system itself.
Side RightOf(const SyncItem& item, const MarkedSides& sides) {
    return {sides.right,    sides.rightSaves != nullptr ? *sides.rightSaves : sides.right,
            false,          item.RightPath,
            item.RightTime, item.RightSize,
            item.RightAttr};
}

// Only the right side needs the data folder to place a previous version. Callers take an empty
// result as having no place to save to and stop with kErrorPathNotFound.
std::string PreviousVersionOn(const Side& side, const std::string& path, const MarkedSides& sides) {
    return side.left ? PreviousLeftPath(sides.job, path)
                     : PreviousRightPath(sides.job, path, sides.dataFolder);
}

// A copy of one side's file as a new file (nothing that took the name is replaced).
ErrorCode CopyAsNew(const Side& from, FileSystem& toFs, const std::string& to) {
    // With newTarget set there is no old file to describe, so the previous version is empty, the
    // target values are -1 and no save file system is given. Time and size are those of the
    // analysis, not read afresh.
    const FileCopyRequest request{.sourceFs = from.files,
                                  .source = from.path,
                                  .targetFs = toFs,
                                  .target = to,
                                  .dosTime = from.time,
                                  .attributes = from.attributes,
                                  .previousVersion = {},
                                  .previousTime = -1,
                                  .previousAttributes = -1,
                                  .saveFs = nullptr,
                                  .sourceSize = from.size,
                                  .targetSize = -1,
                                  .newTarget = true};
    return CopyFileOver(request).error;
}

MarkedOutcome KeepBoth(const SyncItem& item, const MarkedSides& sides) {
    const Side left = LeftOf(item, sides);
    const Side right = RightOf(item, sides);
    // The newer keeps the name; where no time orders them, the left one does.
    const bool leftWins = CompareDosDateTimes(item.LeftTime, item.RightTime) >= 0;
    const Side& winner = leftWins ? left : right;
    const Side& loser = leftWins ? right : left;
    // Both versions are checked before anything is written, so a changed file leaves no kept
    // copies behind.
    for (const Side* version : {&loser, &winner}) {
        if (const ErrorCode err =
                StillAsAnalysed(version->files, version->path, version->time, version->size);
            err != kErrorSuccess) {
            return Failed(err, version->path, true);
        }
    }

    // One free name on both sides, so that both end with the same two files.
    const std::string_view side = loser.left ? "left" : "right";
    const char winnerSeparator = winner.files.Separator();
    const char loserSeparator = loser.files.Separator();
    std::string name;
    std::string besideWinner;
    std::string besideLoser;
    // A candidate must be free in both folders at once. If the first name is free beside the
    // winner but taken beside the loser, neither is used and attempt 2 tries the numbered name on
    // both sides.
    for (int attempt = 1; attempt <= kMaxKeptNameAttempts && name.empty(); ++attempt) {
        std::string candidate = KeptVersionName(item.Name, side, loser.time, attempt);
        // Ends the action instead of trying on, as later attempts differ only in the number added
        // to the same name.
        if (winner.files.CheckName(candidate) != kErrorSuccess ||
            loser.files.CheckName(candidate) != kErrorSuccess) {
            return Failed(kErrorInvalidName, candidate);
        }
        besideWinner = JoinPath(FolderOf(winner.path, winnerSeparator), candidate, winnerSeparator);
        besideLoser = JoinPath(FolderOf(loser.path, loserSeparator), candidate, loserSeparator);
        if (IsFree(winner.files, besideWinner) && IsFree(loser.files, besideLoser)) {
            name = std::move(candidate);
        }
    }
    // besideLoser still holds the last candidate tried, which gives the failure a path to show.
    if (name.empty()) return Failed(kErrorAlreadyExists, besideLoser);

    // The losing version is copied to the winner's side first, then beside itself, and its
    // original is replaced only after both copies succeeded. A failure in either copy leaves both
    // originals under the item's name, so this order must stay.
    if (const ErrorCode err = CopyAsNew(loser, winner.files, besideWinner); err != kErrorSuccess) {
        return Failed(err, besideWinner, err == kErrorSourceChanged);
    }
    if (const ErrorCode err = CopyAsNew(loser, loser.files, besideLoser); err != kErrorSuccess) {
        return Failed(err, besideLoser, err == kErrorSourceChanged);
    }
    const bool keepPrevious = sides.job.SaveOldFile == 1;
    const std::string previous =
        keepPrevious ? PreviousVersionOn(loser, loser.path, sides) : std::string();
    // When the job asks for previous versions, the replacement does not start without a place for
    // one.
    if (keepPrevious && previous.empty()) return Failed(kErrorPathNotFound, loser.path);
    // Here the target exists and is to be replaced, so the request carries the loser's recorded
    // time, size and attributes next to the winner's. Without SaveOldFile at 1 there is no save
    // file system, and the loser's content lives on in the two kept copies.
    const FileCopyRequest request{.sourceFs = winner.files,
                                  .source = winner.path,
                                  .targetFs = loser.files,
                                  .target = loser.path,
                                  .dosTime = winner.time,
                                  .attributes = winner.attributes,
                                  .previousVersion = previous,
                                  .previousTime = loser.time,
                                  .previousAttributes = loser.attributes,
                                  .saveFs = keepPrevious ? &loser.saves : nullptr,
                                  .sourceSize = winner.size,
                                  .targetSize = loser.size,
                                  .newTarget = false};
    const FileCopyOutcome replaced = CopyFileOver(request);
    if (replaced.error != kErrorSuccess) {
        // The outcome says which end failed: the winner's path if reading it did, otherwise the
        // loser's.
        return Failed(replaced.error, replaced.sourceFailed ? winner.path : loser.path,
                      replaced.sourceFailed);
    }
    MarkedOutcome outcome;
    outcome.leftPath = item.LeftPath;
    outcome.rightPath = item.RightPath;
    outcome.keptAs = name;
    // Points from the winner to the loser, the way the content under the item's name went.
    outcome.direction = leftWins ? kDirectionLeftToRight : kDirectionRightToLeft;
    return outcome;
}

MarkedOutcome SaveOther(const SyncItem& item, const MarkedSides& sides) {
    // Without a deletion mark the choice of side below would fall to the left file by default, so
    // such an item is turned away first.
    if (item.Marks.deleted == DeletedSince::kNo) return Failed(kErrorInvalidFunction, item.Name);
    // The side that still has the file is the one that did not delete it.
    const Side remaining =
        item.Marks.deleted == DeletedSince::kLeft ? RightOf(item, sides) : LeftOf(item, sides);
    if (remaining.path.empty()) return Failed(kErrorFileNotFound, item.Name, true);
    if (const ErrorCode err =
            StillAsAnalysed(remaining.files, remaining.path, remaining.time, remaining.size);
        err != kErrorSuccess) {
        return Failed(err, remaining.path, true);
    }
    const std::string saved = PreviousVersionOn(remaining, remaining.path, sides);
    if (saved.empty()) return Failed(kErrorPathNotFound, remaining.path);
    // Describes the file by the analysed values, which StillAsAnalysed has just found to match.
    FolderEntry entry;
    entry.dosTime = remaining.time;
    entry.size = remaining.size;
    entry.attributes = remaining.attributes;
    if (const ErrorCode err =
            MoveFileToSave(remaining.files, remaining.saves, remaining.path, saved, entry);
        err != kErrorSuccess) {
        return Failed(err, remaining.path, err == kErrorSourceChanged);
    }
    MarkedOutcome outcome;
    // The side whose copy moved away now has no file, so its path becomes empty; the other path is
    // passed on from the item.
    outcome.leftPath = remaining.left ? std::string() : item.LeftPath;
    outcome.rightPath = remaining.left ? item.RightPath : std::string();
    return outcome;
}

MarkedOutcome RenameOther(const SyncItem& item, const MarkedSides& sides) {
    if (item.Marks.renamed == RenamedOn::kNo) return Failed(kErrorInvalidFunction, item.Name);
    const bool renamedLeft = item.Marks.renamed == RenamedOn::kLeft;
    // The renamed side supplies the new name, while the other side still holds the file under the
    // old one. For a left rename from docs/a.txt to docs/b.txt, the right root's docs/a.txt
    // becomes its docs/b.txt.
    const Side renamed = renamedLeft ? LeftOf(item, sides) : RightOf(item, sides);
    FileSystem& other = renamedLeft ? sides.right : sides.left;
    const char renamedSeparator = renamed.files.Separator();
    const char otherSeparator = other.Separator();
    const std::string otherRoot = RootOf(sides.job, !renamedLeft, otherSeparator);

    // The old path comes from the memory of the last run, a file outside the folders: it is
    // taken only as names below the root, never as a way out of it.
    const std::vector<std::string> oldNames = NamesBelow(item.Marks.renamedFrom, '/', other);
    const std::string relative = RelativeToRoot(
        renamed.path, RootOf(sides.job, renamedLeft, renamedSeparator), renamedSeparator);
    // The first character of the relative path is the separator after the root and is dropped. The
    // empty case is handled apart because substr(1) on an empty view throws.
    const std::vector<std::string> newNames =
        relative.empty()
            ? std::vector<std::string>()
            : NamesBelow(std::string_view(relative).substr(1), renamedSeparator, other);
    if (oldNames.empty()) return Failed(kErrorInvalidName, item.Marks.renamedFrom);
    if (newNames.empty()) return Failed(kErrorInvalidName, renamed.path);
    const std::string from = PathBelow(otherRoot, oldNames, otherSeparator);
    const std::string to = PathBelow(otherRoot, newNames, otherSeparator);

    // The other side's copy must still be the file that was renamed: its time and size.
    if (const ErrorCode err = StillAsAnalysed(other, from, renamed.time, renamed.size);
        err != kErrorSuccess) {
        return Failed(err, from, true);
    }
    // Asked before ForceRelativeDirs, so a name already taken ends the action before folders are
    // prepared for it.
    if (!IsFree(other, to)) return Failed(kErrorAlreadyExists, to);
    if (const ErrorCode err = ForceRelativeDirs(other, to); err != kErrorSuccess) {
        return Failed(err, to);
    }
    // Rename never replaces: a file that took the name in the meantime stays.
    if (const ErrorCode err = other.Rename(from, to); err != kErrorSuccess) {
        return Failed(err, to);
    }
    MarkedOutcome outcome;
    // Only the side that was just renamed gets a new path; the other keeps the one in the item.
    outcome.leftPath = renamedLeft ? item.LeftPath : to;
    outcome.rightPath = renamedLeft ? to : item.RightPath;
    return outcome;
}

}  // namespace

std::string KeptVersionName(std::string_view name, std::string_view side, int32_t dosTime,
                            int attempt) {
    // The extension stays last so the file still opens with its program; a leading dot is
    // part of the name.
    size_t dot = name.rfind('.');
    // Only the last dot counts: "a.tar.gz" is split into "a.tar" and ".gz". For ".profile" the dot
    // is at 0, so it is moved to the end and the whole name stands before the bracket.
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    const DosDateTimeParts t = UnpackDosDateTime(dosTime);
    char stamp[32];
    // Hour and minute are written without a colon, which Windows does not accept in file names.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    std::string kept(name.substr(0, dot));
    kept += " (";
    kept += side;
    kept += ' ';
    kept += stamp;
    if (attempt > 1) kept += ' ' + std::to_string(attempt);
    kept += ')';
    // For a name without an extension, dot equals the size and this adds nothing.
    kept += name.substr(dot);
    return kept;
}

MarkedOutcome CarryOutMarked(const SyncItem& item, const MarkedSides& sides) {
    switch (item.Action) {
        case kActionKeepBoth:
            return KeepBoth(item, sides);
        case kActionSaveOther:
            return SaveOther(item, sides);
        case kActionRename:
            return RenameOther(item, sides);
        default:
            // An action without a handler here, such as a plain copy, is refused with no file
            // touched.
            return Failed(kErrorInvalidFunction, item.Name);
    }
}

}  // namespace twinfold
