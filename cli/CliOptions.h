#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jobs/Job.h"

namespace twinfold::cli {

enum class Command { kAnalyze, kSync, kJobs, kRun, kHelp };

// Exit statuses.
enum ExitStatus : int {
    kExitDone = 0,
    kExitSomeFailed = 1,
    kExitBadInput = 2,
    kExitUnreachable = 3,
    kExitConflictsLeft = 4,  // all else done, but conflicts were left for the user to decide
};

struct CliOptions {
    Command command = Command::kHelp;
    bool json = false;
    // analyze, sync, run: drop the memory of each pair's last run first (a first run again).
    bool forget = false;
    // analyze, sync, run: compare a side that held files at the last run and is empty now.
    bool allowEmptySide = false;
    std::string taskList;               // jobs, run: empty for the program's own list
    std::vector<std::string> jobNames;  // run: empty for every job
    // analyze, sync: the job the command line describes (folders, filters, SaveOldFile, name).
    std::unique_ptr<Job> job;
    // sync, run: what becomes of files changed on both sides (a BothChangedRule; -1: what
    // the job says), and whether deletions since the last run are carried over into
    // __Save__ instead of being held back.
    int32_t conflicts = -1;
    bool saveDeletions = false;
};

struct ParseResult {
    bool ok = false;
    std::string error;  // what was wrong, for the user
    CliOptions options;
};

[[nodiscard]] ParseResult ParseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] const char* UsageText();

}  // namespace twinfold::cli
