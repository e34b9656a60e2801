#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

// Replacing a file on a share, where libsmbclient has no rename that replaces in one step,
// and putting back what a client or server killed in the middle of it left behind.
//
// The steps: a note naming the target is written (".~twinfold-<stem>-replace.tmp"), the old
// content steps aside (".~twinfold-<stem>-old.tmp"), the new content takes the target's name,
// and only then go the old content and the note. Whatever moment a run is killed at, the
// folder holds the old or the new content under the target's name, or the old one aside with
// a whole note naming where it belongs.

namespace twinfold {

// Puts the finished new content `fresh` (a TemporaryFileName in the target's folder) in the
// place of the existing file `target`. On failure the target keeps its old content, or the
// note stays for the next clean-up to put it back.
[[nodiscard]] ErrorCode ReplaceShareFile(const std::string& fresh, const std::string& target);

// Finishes or undoes the replace whose note has the given stem in `folder` (no trailing
// separator). The old content comes back under the target's name when the new content never
// took it; the note goes last, so that a clean-up cut short is simply done again.
[[nodiscard]] ErrorCode RecoverShareReplace(const std::string& folder, std::string_view stem);

// The old content of a target, stepped aside by a replace that was cut off, as its folder's
// listing showed it.
struct AsideEntry {
    std::string stem;
    int32_t dosTime = 0;
    int64_t size = 0;
    int32_t attributes = 0;
};

// A replace cut off between its two renames leaves the target's name free and its old
// content aside until the next run in the folder puts it back. Until then a listing shows
// that content under the target's name, as it will be once it is back, so an analysis
// meanwhile sees the file the user has, and the restoration is no change.
void ListInterruptedReplaces(const std::string& folder, const std::vector<AsideEntry>& asides,
                             FolderEntrySink& sink);

}  // namespace twinfold
