#pragma once

#include <string>

#include "platform/SystemJournal.h"

// How a run that nobody watched ended, told where the user will see it: a line in the
// journal for every run, and a desktop notice for one that needs the user.

namespace twinfold {

class FileNode;

struct RunOutcome {
    std::string job;          // empty for a failure that belongs to no job
    std::string refusal;      // the folder pair was refused: why
    std::string unreachable;  // a folder could not be reached: which, and why
    std::string failure;      // anything else that stopped the work (a task list not read)
    int failedFiles = 0;
    int copiedFiles = 0;
    int notListedFolders = 0;  // folders below a root that could not be listed
    int conflicts = 0;         // pairs of one time and different sizes, left as they are
};

enum class OutcomeKind {
    kDone,         // everything copied
    kConflicts,    // done, but pairs were left for the user to decide
    kFailed,       // files failed or folders could not be listed
    kUnreachable,  // a folder could not be reached
    kRefused,      // the folder pair was refused
    kBroken,       // the work could not be started (`failure`)
};

[[nodiscard]] OutcomeKind KindOf(const RunOutcome& outcome);
// A word for the kind ("done", "conflicts", "failed", ...), for journal filters and JSON.
[[nodiscard]] const char* OutcomeKindName(OutcomeKind kind);
// Whether the user has to look: everything but kDone.
[[nodiscard]] bool NeedsAttention(const RunOutcome& outcome);
// One line that says how the run ended, e.g. "3 files failed, 12 copied".
[[nodiscard]] std::string OutcomeText(const RunOutcome& outcome);

// File pairs of a result tree with the same time and different sizes: the analysis calls
// them the same, so no run copies them.
[[nodiscard]] int CountConflicts(const FileNode& tree);

// Where outcomes are told.
struct OutcomeChannels {
    JournalSockets journal;
    bool desktop = true;  // a desktop notice for an outcome that needs the user
};

// The journal's sockets: the system's, or only the socket in $TWINFOLD_JOURNAL_SOCKET (a
// journal namespace's socket, say) when that is set.
[[nodiscard]] JournalSockets JournalSocketsFromEnvironment();

// Writes the outcome to the journal (identifier "twinfold", fields TWINFOLD_JOB and
// TWINFOLD_OUTCOME) and, when it needs the user and `channels.desktop` is set, shows a
// desktop notice with the job and the reason. Nothing here fails the run: a journal or a
// desktop that cannot be reached is only said in `problem` (empty when all went well).
void TellRunOutcome(const RunOutcome& outcome, const OutcomeChannels& channels,
                    std::string& problem);

// For a window: tells the outcome of a synchronisation that has ended (the journal always,
// the desktop when `desktop` is set and the outcome needs the user), on a thread of its own
// so that a slow bus never holds up the caller. `tree`, the analysis the run worked from,
// gives the conflicts; it is read before the call returns and may be null.
void TellFinishedSync(const std::string& job, int failedFiles, int copiedFiles,
                      const FileNode* tree, bool desktop);

// The same, with the conflicts the rows say the run left undecided.
void TellFinishedSync(const std::string& job, int failedFiles, int copiedFiles, int conflictsLeft,
                      bool desktop);

// For a window: tells an outcome that ended a run before it copied anything (a refused pair,
// a folder out of reach) the same way, on a thread of its own.
void TellOutcomeInBackground(RunOutcome outcome, bool desktop);

}  // namespace twinfold
