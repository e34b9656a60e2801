/*
 * Reduces a run's counts and reason texts to one kind, and lets that kind decide the journal
 * priority, the wording and whether the desktop is told. A window calls TellFinishedSync or
 * TellOutcomeInBackground; the first builds the outcome and passes it to the second. That one
 * hands a thread its own copy of everything, and TellRunOutcome then writes the journal first and
 * shows the notice after it. The functions share no state, so the thread needs no lock.
 */
#include "engine/RunOutcome.h"

#include <cstdlib>
#include <thread>

#include "engine/ResultTree.h"
#include "platform/DesktopNotice.h"

namespace twinfold {

namespace {

// Zero takes the plural: "0 files copied", "1 file copied".
std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

JournalPriority PriorityOf(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::kDone:
            return JournalPriority::kInfo;
        case OutcomeKind::kConflicts:
            return JournalPriority::kWarning;
        // Covers failed, unreachable, refused and broken runs.
        default:
            return JournalPriority::kError;
    }
}

// The default is the text for kFailed; TellRunOutcome returns before this call when the kind is
// kDone. A job "Photos" that was refused gives "Twinfold: Photos was not run".
std::string NoticeSummary(const RunOutcome& outcome, OutcomeKind kind) {
    const std::string who = outcome.job.empty() ? "Twinfold" : "Twinfold: " + outcome.job;
    switch (kind) {
        case OutcomeKind::kConflicts:
            return who + " left files to decide";
        case OutcomeKind::kRefused:
            return who + " was not run";
        case OutcomeKind::kUnreachable:
            return who + " could not reach a folder";
        case OutcomeKind::kBroken:
            return outcome.job.empty() ? who + ": the jobs could not be run"
                                       : who + " could not be run";
        default:
            return who + " failed";
    }
}

}  // namespace

// The order is the ranking, and the first match wins: a reason text outranks the counts, and 3
// failed files with 2 conflicts make kFailed. NeedsAttention, the priority and the notice all
// follow from this choice.
OutcomeKind KindOf(const RunOutcome& outcome) {
    if (!outcome.failure.empty()) return OutcomeKind::kBroken;
    if (!outcome.refusal.empty()) return OutcomeKind::kRefused;
    if (!outcome.unreachable.empty()) return OutcomeKind::kUnreachable;
    if (outcome.failedFiles > 0 || outcome.notListedFolders > 0) return OutcomeKind::kFailed;
    if (outcome.conflicts > 0) return OutcomeKind::kConflicts;
    return OutcomeKind::kDone;
}

const char* OutcomeKindName(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::kDone:
            return "done";
        case OutcomeKind::kConflicts:
            return "conflicts";
        case OutcomeKind::kFailed:
            return "failed";
        case OutcomeKind::kUnreachable:
            return "unreachable";
        case OutcomeKind::kRefused:
            return "refused";
        case OutcomeKind::kBroken:
            return "broken";
    }
    // Reached only by a value outside the enum. As the switch has no default, a compiler can warn
    // when a new kind is left out.
    return "failed";
}

bool NeedsAttention(const RunOutcome& outcome) { return KindOf(outcome) != OutcomeKind::kDone; }

// A run that was stopped is told by its reason alone, without counts. Otherwise the parts are
// joined by commas: 3 failed, 1 conflict and 12 copied give "3 files failed, 1 conflict was left
// for you to decide, 12 files copied".
std::string OutcomeText(const RunOutcome& outcome) {
    switch (KindOf(outcome)) {
        case OutcomeKind::kBroken:
            return outcome.failure;
        case OutcomeKind::kRefused:
            return outcome.refusal;
        case OutcomeKind::kUnreachable:
            return outcome.unreachable;
        default:
            break;
    }
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += (text.empty() ? "" : ", ") + part;
    };
    if (outcome.failedFiles > 0) add(Count(outcome.failedFiles, "file failed", "files failed"));
    if (outcome.notListedFolders > 0) {
        add(Count(outcome.notListedFolders, "folder could not be listed",
                  "folders could not be listed"));
    }
    if (outcome.conflicts > 0) {
        add(Count(outcome.conflicts, "conflict was left for you to decide",
                  "conflicts were left for you to decide"));
    }
    // Added even at zero, so the text is not empty when nothing else is to be said.
    add(Count(outcome.copiedFiles, "file copied", "files copied"));
    return text;
}

// Walks the folders below the given node; folders themselves do not count. A file counts once,
// either for one time with two sizes or for a mark that names a conflict, even when both hold.
// Marks may be null and is tested first.
int CountConflicts(const FileNode& tree) {
    int conflicts = 0;
    for (const auto& node : tree.Children) {
        if (node->ItemIsFolder == 1) {
            conflicts += CountConflicts(*node);
        } else if (IsSameTimeDifferentSize(*node) ||
                   (node->Marks && node->Marks->conflict != ConflictKind::kNone)) {
            ++conflicts;
        }
    }
    return conflicts;
}

JournalSockets JournalSocketsFromEnvironment() {
    JournalSockets sockets;
    // A variable that is set but empty counts as not set and leaves the default sockets.
    if (const char* socket = std::getenv("TWINFOLD_JOURNAL_SOCKET"); socket && *socket) {
        sockets.journal = socket;
        sockets.syslog.clear();  // that journal or none: never the system's syslog instead
    }
    return sockets;
}

void TellRunOutcome(const RunOutcome& outcome, const OutcomeChannels& channels,
                    std::string& problem) {
    problem.clear();
    const OutcomeKind kind = KindOf(outcome);
    const std::string text = OutcomeText(outcome);
    JournalEntry entry;
    entry.priority = PriorityOf(kind);
    entry.message = outcome.job.empty() ? text : outcome.job + ": " + text;
    // Without a job the field is left out, not written empty.
    if (!outcome.job.empty()) entry.fields.emplace_back("TWINFOLD_JOB", outcome.job);
    entry.fields.emplace_back("TWINFOLD_OUTCOME", OutcomeKindName(kind));
    if (WriteToJournal(entry, channels.journal) != 0) problem = "the journal cannot be reached";

    // A journal that failed does not stop the notice.
    if (!channels.desktop || kind == OutcomeKind::kDone) return;
    DesktopNotice notice;
    notice.summary = NoticeSummary(outcome, kind);
    notice.body = text;
    notice.urgent = kind != OutcomeKind::kConflicts;
    std::string why;
    if (SendDesktopNotice(notice, why) != 0) {
        // Both failures can end up in one line, parted by a semicolon. The inner brackets make a
        // std::string first, as two plain literals cannot be added.
        problem += (problem.empty() ? "" : "; ") + ("no desktop notice: " + why);
    }
}

// The tree is boiled down to a number on the caller's thread, so the background thread never
// touches it. Folders that could not be listed are not passed in, which leaves done, conflicts or
// failed as the possible kinds.
void TellFinishedSync(const std::string& job, int failedFiles, int copiedFiles,
                      const FileNode* tree, bool desktop) {
    RunOutcome outcome;
    outcome.job = job;
    outcome.failedFiles = failedFiles;
    outcome.copiedFiles = copiedFiles;
    outcome.conflicts = tree != nullptr ? CountConflicts(*tree) : 0;
    TellOutcomeInBackground(std::move(outcome), desktop);
}

void TellOutcomeInBackground(RunOutcome outcome, bool desktop) {
    OutcomeChannels channels;
    // The environment is read here, before the thread starts.
    channels.journal = JournalSocketsFromEnvironment();
    channels.desktop = desktop;
    // Nothing waits for it: a notice still on its way when the program ends is dropped.
    std::thread([outcome = std::move(outcome), channels = std::move(channels)] {
        // TellRunOutcome needs a place for its problem; here the text ends with the thread,
        // unread.
        std::string problem;
        TellRunOutcome(outcome, channels, problem);
    }).detach();
}

}  // namespace twinfold
