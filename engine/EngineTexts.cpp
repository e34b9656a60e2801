/*
 * Turns the codes and reports of the analysis and synchronisation workers into the English lines
 * shown to the user. The functions keep no state and only build strings from their arguments, so
 * call order does not matter. The failure lines share FailureWords for the wording and ReasonPart
 * for the bracketed cause, so the log and the console differ only in how the path is joined on.
 */
#include "engine/EngineTexts.h"

#include <cstdio>

#include "engine/Analyzer.h"
#include "platform/FileSystem.h"

namespace twinfold {

// Returns an empty string for kPairValid and for any number without a case here, so empty text
// means there is no refusal to show.
std::string FolderPairText(int check) {
    switch (check) {
        case kPairSameFolder:
            return "Left and right folders are the same";
        case kPairNested:
            return "Cannot Analyze nested folders.";
        case kPairFolderMissing:
            return "Folders is empty.";
        default:
            return {};
    }
}

// Any value but kLeftUnreachable reads as the right side, including 0, so call this only after a
// side was found unreachable.
std::string NoConnectText(int side) {
    return side == kLeftUnreachable ? "Cann't connect the left folder!"
                                    : "Cann't connect the right folder!";
}

// The leading space of the writing error separates it from the path in FailureLogLine, which adds
// no separator; FailureConsoleLine strips it. Every kind without a case gets the writing words.
std::string FailureWords(const FileReport& report) {
    switch (report.kind) {
        case kStatusReadError:
            return "File reading error!";
        case kStatusTransferFailed:
            return "Transfer failed, please check up your internet connecting!";
        default:
            return " File Writing error!";
    }
}

namespace {
// Brings its own leading space and is empty for kErrorSuccess, so callers can append it
// unconditionally.
std::string ReasonPart(const FileReport& report) {
    return report.error != kErrorSuccess ? " (" + FailureReason(report.error) + ")" : "";
}
}  // namespace

std::string FailureLogLine(const FileReport& report) {
    return report.text + FailureWords(report) + ReasonPart(report);
}

std::string FailureConsoleLine(const FileReport& report) {
    std::string words = FailureWords(report);
    // The empty check must come first, as front() on an empty string is undefined.
    if (!words.empty() && words.front() == ' ') words.erase(0, 1);
    return report.text + ": " + words + ReasonPart(report);
}

std::string CopiedLogLine(const FileReport& report, const std::string& date) {
    // Direction 1 copies right to left; every other value is taken as left to right.
    const bool toLeft = report.direction == 1;
    const std::string& source = toLeft ? report.rightPath : report.leftPath;
    const std::string& target = toLeft ? report.leftPath : report.rightPath;
    return "Move the file " + report.text + " : " + source + " -> " + target +
           " Succeeded,time: " + date;
}

std::string StepStatusLine(const FileReport& report) {
    return (report.kind == kStatusReading ? "Reading the file: " : "Writing the file: ") +
           report.text + "......";
}

std::string WaitingText(const FileReport& report) {
    std::string who = "another synchronisation";
    // A process id of 0 means the holder is unknown, and a job name is then ignored too.
    if (report.holderProcess != 0) {
        if (!report.holderJob.empty()) {
            who = "the synchronisation of the job \"" + report.holderJob + "\"";
        }
        who += " (process " + std::to_string(report.holderProcess) + ")";
    }
    return who + " is writing into " + report.text + "; waiting for it to end";
}

std::string SyncTotalsLine(int failed, int copied) {
    return "Total numbers of error files : " + std::to_string(failed) +
           "; Total numbers of synched files : " + std::to_string(copied);
}

// Hours are not wrapped into days: 3725 gives 01:02:05 and 360000 gives 100:00:00. Negative input
// counts as 0.
std::string ElapsedText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string AnalyzeTotalLine(int64_t total) {
    return "Start to analyze files , files total : " + std::to_string(total);
}

std::string DeleteFailedText(const std::string& path) {
    return "Deleting the file " + path + " failed!";
}

std::string RestoreResultLine(bool left, bool succeeded) {
    return std::string("Restoring the ") + (left ? "left" : "right") + " file " +
           (succeeded ? "succeeded!" : "failed!");
}

std::string NotListedLine(const std::string& path, ErrorCode code) {
    return path + " cannot be listed (" + FailureReason(code) + ")";
}

// Only one mark is told: a conflict hides a deletion, and a deletion hides a rename.
std::string MarkText(const ItemMarks& marks) {
    switch (marks.conflict) {
        case ConflictKind::kBothChanged:
            return "changed on both sides since the last run";
        case ConflictKind::kSameTimeDifferentSize:
            return "same time, different size";
        case ConflictKind::kRenameConflict:
            return "renamed on both sides to different names";
        case ConflictKind::kNone:
            break;
    }
    switch (marks.deleted) {
        case DeletedSince::kLeft:
            return "deleted on the left since the last run";
        case DeletedSince::kRight:
            return "deleted on the right since the last run";
        case DeletedSince::kNo:
            break;
    }
    if (marks.renamed != RenamedOn::kNo) return "renamed from " + marks.renamedFrom;
    return {};
}

}  // namespace twinfold
