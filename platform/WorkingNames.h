#pragma once

#include <string>
#include <string_view>

// The names of the program's own folders and files inside a user's folders and its data
// folder. Every backend and every layer that makes, lists or removes them goes by these
// rules, so that a name is ours by one grammar only.

namespace twinfold {

// Names of the program's own working folders; scans never list them, at any depth. The
// comparison is exact: "__save__" is an ordinary name.
inline constexpr std::string_view kFileSyncFolderName = "__FileSync__";
inline constexpr std::string_view kSaveFolderName = "__Save__";

[[nodiscard]] bool IsReservedName(std::string_view name);

// The working files of a copy, all named after the random stem of the file that holds the
// new content: ".~twinfold-<stem>.tmp" (the new content), and on a share, whose renames
// cannot replace, ".~twinfold-<stem>-old.tmp" (the target's old content while the new one
// takes its name) and ".~twinfold-<stem>-replace.tmp" (the note of that replace, naming the
// target). The stem is twelve lower-case hexadecimal digits.
enum class WorkingFileKind {
    kNone,     // not one of ours
    kNew,      // the new content
    kAside,    // the old content set aside by a replace on a share
    kReplace,  // the note of a replace on a share
};

struct WorkingFileName {
    WorkingFileKind kind = WorkingFileKind::kNone;
    std::string_view stem;  // a part of the name that was parsed
};

// What a name is by the grammar above; kind kNone for every other name.
[[nodiscard]] WorkingFileName ParseWorkingFileName(std::string_view name);

// The name of the working file of the given kind (not kNone) for a stem.
[[nodiscard]] std::string WorkingFileNameOf(std::string_view stem, WorkingFileKind kind);

// A fresh name for the new content of a copy (kNew, with a random stem), unlikely to meet
// another; the same form on every backend.
[[nodiscard]] std::string TemporaryFileName();

// Whether a name has exactly one of the forms of the working files. Scans never list them,
// so a file a killed run left behind is never compared or copied; only such files are ever
// removed as leftovers of a killed run.
[[nodiscard]] bool IsOwnTemporaryName(std::string_view name);
// Exactly TemporaryFileName's form (kNew).
[[nodiscard]] bool IsPlainTemporaryName(std::string_view name);

// The temporary file of a write into the data folder: ".twinfold-" and six letters or digits,
// as mkostemp fills in the template. A short fixed stem keeps the name valid however long
// the target's name is.
inline constexpr std::string_view kDataFileTemporaryTemplate = ".twinfold-XXXXXX";
[[nodiscard]] bool IsDataFileTemporaryName(std::string_view name);

}  // namespace twinfold
