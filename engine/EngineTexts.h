#pragma once

#include <string>

#include "engine/EngineSink.h"
#include "engine/ItemMarks.h"

// The words the views and the command line show for what the workers report, in one place.

namespace twinfold {

// The refusal of a folder pair (FolderPairCheck), e.g. "Cannot Analyze nested folders.".
[[nodiscard]] std::string FolderPairText(int check);

// "Cann't connect the left folder!" or "Cann't connect the right folder!".
[[nodiscard]] std::string NoConnectText(int side);

// The run's own words for a failed file: "File reading error!", " File Writing error!" or
// "Transfer failed, please check up your internet connecting!".
[[nodiscard]] std::string FailureWords(const FileReport& report);

// The view's log line of a failed file: the text, the run's words right after it, then the
// reason in brackets.
[[nodiscard]] std::string FailureLogLine(const FileReport& report);

// The same for a terminal: the path, a colon, the words and the reason.
[[nodiscard]] std::string FailureConsoleLine(const FileReport& report);

// "Move the file " + name + " : " + source + " -> " + target + " Succeeded,time: " + date,
// with the date as "yyyymmdd".
[[nodiscard]] std::string CopiedLogLine(const FileReport& report, const std::string& date);

// The status line of a step: "Reading the file: name......", "Writing the file: name......".
[[nodiscard]] std::string StepStatusLine(const FileReport& report);

// "the synchronisation of the job "NAME" (process PID) is writing into FOLDER; waiting for it
// to end", or "another synchronisation ..." as far as the holder is not known.
[[nodiscard]] std::string WaitingText(const FileReport& report);

// "Total numbers of error files : F; Total numbers of synched files : C".
[[nodiscard]] std::string SyncTotalsLine(int failed, int copied);

// Elapsed seconds as "hh:mm:ss", each part at least two digits (hours may have more).
[[nodiscard]] std::string ElapsedText(int64_t seconds);

// "Start to analyze files , files total : N".
[[nodiscard]] std::string AnalyzeTotalLine(int64_t total);

// "Deleting the file PATH failed!".
[[nodiscard]] std::string DeleteFailedText(const std::string& path);

// "Restoring the left file succeeded!", "Restoring the right file failed!", ...
[[nodiscard]] std::string RestoreResultLine(bool left, bool succeeded);

// A folder below a root that an analysis could not list: "PATH cannot be listed (reason)".
[[nodiscard]] std::string NotListedLine(const std::string& path, ErrorCode code);

// What a row's marks say, the conflict first: "changed on both sides since the last run",
// "same time, different size", "renamed on both sides to different names", "deleted on the
// left since the last run", "renamed from old/name.txt"; empty without marks.
[[nodiscard]] std::string MarkText(const ItemMarks& marks);

}  // namespace twinfold
