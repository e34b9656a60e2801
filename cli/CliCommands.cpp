#include "cli/CliCommands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliReport.h"
#include "cli/Json.h"
#include "engine/Analyzer.h"
#include "engine/EngineTexts.h"
#include "engine/JobSession.h"
#include "engine/MarkChoices.h"
#include "engine/ReportInbox.h"
#include "engine/ResultTree.h"
#include "engine/RunOutcome.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "messages/TaskListMessages.h"
#include "platform/DataFolder.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"

namespace twinfold::cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* StateName(int32_t state) {
    switch (state) {
        case stSame:
            return "same";
        case stLeftOnly:
            return "left only";
        case stRightOnly:
            return "right only";
        case stRightNewer:
            return "right newer";
        case stLeftNewer:
            return "left newer";
        case stKindClash:
            return "file against folder";
        default:
            return "unknown";
    }
}

// The view's text for an unreachable folder, followed by why.
std::string UnreachableText(int side, ErrorCode code) {
    std::string text = NoConnectText(side);
    if (code.Failed()) {
        text += " (" + UnreachableReason(code) + ")";
    }
    return text;
}

// Prints the folders below the roots that could not be listed.
void PrintNotListed(const std::vector<NotListedFolder>& notListed) {
    for (const NotListedFolder& folder : notListed) {
        std::fprintf(stderr, "%s: cannot be listed (%s)\n", PrintableText(folder.path).c_str(),
                     FailureReason(folder.code).c_str());
    }
}

// Prints why the memory of the last run could not be used.
void PrintMemoryNote(const Job& job, const std::string& note) {
    if (note.empty()) return;
    std::fprintf(stderr, "%s: %s\n", PrintableText(job.SyncName).c_str(), note.c_str());
}

// Drops the memory of the job's pair (--forget); a failure is said and the run goes on with
// the memory it finds.
void ForgetPairMemory(const Job& job, const std::string& file) {
    if (const int err = ForgetRunMemory(file); err != 0) {
        std::fprintf(stderr, "%s: the memory of the last run cannot be dropped (%s)\n",
                     PrintableText(job.SyncName).c_str(), std::strerror(err));
    }
}

// Validates and analyses a job; on refusal or an unreachable folder prints why and gives
// the exit status in `status`. Folders that cannot be listed are printed as well; they do
// not stop the job but make its status 1 (see FinalStatus).
AnalysisResult AnalyseJob(const Job& job, const CliOptions& options, ProgressSink& sink,
                          int& status) {
    status = kExitDone;
    const int check = CheckFolderPair(job);
    if (check != kPairValid) {
        std::fprintf(stderr, "%s: %s\n", PrintableText(job.SyncName).c_str(),
                     FolderPairText(check).c_str());
        status = kExitUnreachable;
        return {};
    }
    const std::string memory = MemoryFileOf(DataFolder(), job);
    if (options.forget) ForgetPairMemory(job, memory);
    // An analysis reads the memory of the last run and never writes it: only a sync does.
    AnalysisResult result =
        RunAnalysis(job, sink, ProbeNetworkFolder, nullptr, {memory, options.allowEmptySide});
    sink.Finish();
    PrintMemoryNote(job, result.memoryNote);
    if (result.vanished.side != 0 && !result.tree) {
        std::fprintf(stderr, "%s: %s\n", PrintableText(job.SyncName).c_str(),
                     VanishedSideText(result.vanished).c_str());
        status = kExitUnreachable;
        return result;
    }
    if (result.noConnect != 0) {
        std::fprintf(
            stderr, "%s: %s\n", PrintableText(job.SyncName).c_str(),
            PrintableText(UnreachableText(result.noConnect, result.noConnectCode)).c_str());
        status = kExitUnreachable;
        return result;
    }
    PrintNotListed(result.notListed);
    return result;
}

// Of two exit statuses the one that tells more is wrong: conflicts left (4) only beat done.
int WorseStatus(int a, int b) {
    const auto rank = [](int status) {
        return status == kExitConflictsLeft ? 1 : status == kExitDone ? 0 : status + 1;
    };
    return rank(a) >= rank(b) ? a : b;
}

// 1 when folders could not be listed or files failed, else 0.
int FinalStatus(const std::vector<NotListedFolder>& notListed, int failedFiles) {
    return notListed.empty() && failedFiles == 0 ? kExitDone : kExitSomeFailed;
}

void WriteNotListed(JsonWriter& json, const std::vector<NotListedFolder>& notListed) {
    json.Key("notListed").BeginArray();
    for (const NotListedFolder& folder : notListed) {
        json.BeginObject().Key("path").Name(folder.path).Key("code").Int(folder.code.Number());
        json.Key("reason").String(FailureReason(folder.code)).EndObject();
    }
    json.EndArray();
}

void WriteTimeAndSize(JsonWriter& json, const char* timeKey, const char* sizeKey, int32_t time,
                      int64_t size, bool present) {
    json.Key(timeKey);
    present ? json.String(FormatDosDateTimeIso(time)) : json.Null();
    json.Key(sizeKey);
    present ? json.Int(size) : json.Null();
}

const char* ConflictName(ConflictKind kind) {
    switch (kind) {
        case ConflictKind::kBothChanged:
            return "bothChanged";
        case ConflictKind::kSameTimeDifferentSize:
            return "sameTimeDifferentSize";
        case ConflictKind::kRenameConflict:
            return "renameConflict";
        case ConflictKind::kNone:
            break;
    }
    return "";
}

// What the memory of the last run says of an item; an unmarked item has none of the keys.
void WriteMarks(JsonWriter& json, const ItemMarks& marks) {
    if (marks.deleted != DeletedSince::kNo) {
        json.Key("deletedOn").String(marks.deleted == DeletedSince::kLeft ? "left" : "right");
    }
    if (marks.conflict != ConflictKind::kNone) {
        json.Key("conflict").String(ConflictName(marks.conflict));
    }
    if (marks.renamed != RenamedOn::kNo) {
        json.Key("renamedOn").String(marks.renamed == RenamedOn::kLeft ? "left" : "right");
        json.Key("renamedFrom").Name(marks.renamedFrom);
    }
}

void WriteItems(JsonWriter& json, const FileNode& folder, const std::string& prefix) {
    for (const auto& node : folder.Children) {
        const std::string path = prefix + node->Name;
        const bool isFolder = node->ItemIsFolder == 1;
        json.BeginObject().Key("path").Name(path).Key("folder").Bool(isFolder);
        json.Key("state").Int(node->State);
        if (node->Marks) WriteMarks(json, *node->Marks);
        WriteTimeAndSize(json, "leftTime", "leftSize", node->LeftTime, node->LeftSize,
                         node->State != stRightOnly);
        WriteTimeAndSize(json, "rightTime", "rightSize", node->RightTime, node->RightSize,
                         node->State != stLeftOnly);
        if (isFolder) {
            json.Key("fileCount").Int(node->FileCount);
            json.Key("leftChanges").Int(node->LeftChanges);
            json.Key("rightChanges").Int(node->RightChanges);
        }
        json.EndObject();
        if (isFolder) {
            WriteItems(json, *node, path + "/");
        }
    }
}

void WriteAnalysisSummary(JsonWriter& json, const Job& job, const FileNode& root) {
    json.Key("left").Name(job.LFolder.FolerAllName);
    json.Key("right").Name(job.RFolder.FolerAllName);
    json.Key("fileCount").Int(root.FileCount);
    json.Key("leftChanges").Int(root.LeftChanges);
    json.Key("rightChanges").Int(root.RightChanges);
}

void PrintChanges(const FileNode& folder, const std::string& prefix) {
    for (const auto& node : folder.Children) {
        const std::string path = prefix + node->Name;
        if (node->ItemIsFolder == 1) {
            PrintChanges(*node, path + "/");
        } else if (node->State == stKindClash) {
            std::printf("  !! %s (%s)\n", PrintableText(path).c_str(),
                        std::string(kKindClashText).c_str());
        } else if (node->State != stSame) {
            const bool toRight = node->State == stLeftOnly || node->State == stLeftNewer;
            std::printf("  %s %s (%s)\n", toRight ? "->" : "<-", PrintableText(path).c_str(),
                        StateName(node->State));
        }
    }
}

void PrintAnalysisSummary(const Job& job, const FileNode& root, double seconds) {
    std::printf("Left:  %s\nRight: %s\n", PrintableText(job.LFolder.FolerAllName).c_str(),
                PrintableText(job.RFolder.FolerAllName).c_str());
    std::printf("Files compared: %d\n", root.FileCount);
    std::printf("Changed files in the left folders : %d\n", root.LeftChanges);
    std::printf("Changed files in the right folders : %d\n", root.RightChanges);
    std::printf("Time: %.2f s\n", seconds);
}

void PrintNotListedCount(const std::vector<NotListedFolder>& notListed) {
    if (!notListed.empty()) {
        std::printf("Folders that cannot be listed : %zu\n", notListed.size());
    }
}

int Analyze(const CliOptions& options) {
    const Job& job = *options.job;
    const Clock::time_point start = Clock::now();
    ProgressSink sink;
    int status = kExitDone;
    AnalysisResult result = AnalyseJob(job, options, sink, status);
    if (status != kExitDone) {
        return status;
    }
    const FileNode& root = *result.tree;
    if (options.json) {
        JsonWriter json;
        json.BeginObject();
        WriteAnalysisSummary(json, job, root);
        json.Key("items").BeginArray();
        WriteItems(json, root, "");
        json.EndArray();
        WriteNotListed(json, result.notListed);
        json.EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        PrintChanges(root, "");
        PrintAnalysisSummary(job, root, SecondsSince(start));
        PrintNotListedCount(result.notListed);
    }
    return FinalStatus(result.notListed, 0);
}

// The path of a row below the job row, names joined with "/".
std::string RowPath(const SyncRow& row) {
    std::string path = row.data.Name;
    for (const SyncRow* up = row.parent; up != nullptr && !up->IsJobRow(); up = up->parent) {
        path = up->data.Name + "/" + path;
    }
    return path;
}

// One file the run handled.
struct HandledFile {
    std::string path;
    int direction = 0;
    bool ok = false;
    std::string error;
};

// What a job's session tells the command line: the progress bar, and for a synchronisation
// the outcome of every file, with the failure lines the view would log printed on standard
// error as they come unless JSON is asked for.
class SessionReport final : public JobSessionEvents {
  public:
    explicit SessionReport(bool quiet) : m_quiet(quiet) {}

    void Progress(int64_t total, int64_t position) override {
        progress.EngineProgress(total, position);
    }
    void SyncStarted(size_t items) override {
        progress.EngineProgress(static_cast<int64_t>(items), 0);
    }
    void FileReported(const FileReport& report, const SyncRow* row) override {
        switch (report.kind) {
            case kStatusCopied:
                progress.EngineStatus(report);
                Record(report, row, true, {});
                break;
            case kStatusReadError:
            case kStatusTransferFailed:
                progress.EngineStatus(report);
                Fail(report, row);
                break;
            case kStatusWriteError:
                progress.EngineWriteError(report);
                Fail(report, row);
                break;
            case kStatusWaiting:
                progress.EngineStatus(report);
                if (!m_quiet) {
                    progress.Finish();
                    std::fprintf(stderr, "twinfold-cli: %s\n",
                                 PrintableText(WaitingText(report)).c_str());
                }
                break;
            default:
                progress.EngineStatus(report);
                break;
        }
    }

    ProgressSink progress;
    std::vector<HandledFile> files;

  private:
    void Record(const FileReport& report, const SyncRow* row, bool ok, std::string error) {
        files.push_back({row != nullptr ? RowPath(*row) : std::string(), report.direction, ok,
                         std::move(error)});
    }
    void Fail(const FileReport& report, const SyncRow* row) {
        const std::string line = FailureConsoleLine(report);
        Record(report, row, false, line);
        if (!m_quiet) {
            progress.Finish();
            std::fprintf(stderr, "%s\n", PrintableText(line).c_str());
        }
    }

    bool m_quiet;
};

// A file the run left alone for the user: a conflict, or a deletion it did not carry over.
struct HeldBackFile {
    std::string path;
    std::string why;
    bool conflict = false;
};

struct SyncOutcome {
    // The run of the job, which keeps the result tree.
    std::unique_ptr<Job> job;
    std::unique_ptr<JobRunState> run;
    std::unique_ptr<JobSession> session;
    int status = kExitDone;
    std::string refusal;  // why the job was not analysed, when it was not
    const FileNode* tree = nullptr;
    int copied = 0;
    int failed = 0;
    std::vector<HandledFile> files;
    std::vector<NotListedFolder> notListed;
    std::vector<HeldBackFile> heldBack;
    int undecided = 0;  // conflicts left for the user
    double seconds = 0;
};

// What the user told the command to do with marked files, on the rows before the run: a
// held-back deletion moves the other copy into its __Save__.
void ApplyCommandChoices(SyncRow& jobRow, const CliOptions& options) {
    if (!options.saveDeletions) return;
    for (SyncRow* row : FileRowsInOrder(jobRow)) {
        if (IsHeldBackDeletion(row->data)) (void)ApplyMarkChoice(*row, MarkChoice::kSaveOther);
    }
}

// The rows the run left for the user, printed as they are found unless JSON is asked for.
void CollectHeldBack(SyncRow& jobRow, bool quiet, SyncOutcome& outcome) {
    for (SyncRow* row : FileRowsInOrder(jobRow)) {
        const bool conflict = IsConflict(row->data);
        if (!conflict && !IsHeldBackDeletion(row->data)) continue;
        HeldBackFile held{RowPath(*row), MarkText(row->data.Marks), conflict};
        if (held.why.empty()) held.why = "same time, different size";
        if (!quiet) {
            std::printf("held back: %s (%s)\n", PrintableText(held.path).c_str(), held.why.c_str());
        }
        outcome.undecided += conflict ? 1 : 0;
        outcome.heldBack.push_back(std::move(held));
    }
}

// A file facing a folder of its name is never copied: each such pair fails, named as a failed
// copy is, so that the run does not end as if the two folders were in step.
void ReportClashes(const FileNode& folder, const std::string& prefix, bool quiet,
                   SyncOutcome& outcome) {
    for (const auto& node : folder.Children) {
        const std::string path = prefix + node->Name;
        if (node->ItemIsFolder == 1) {
            ReportClashes(*node, path + "/", quiet, outcome);
            continue;
        }
        if (node->State != stKindClash) continue;
        // The line names the file; the folder stands on the other side.
        const bool folderOnTheLeft = (node->LeftAttr & kAttrDirectory) != 0;
        const std::string line = (folderOnTheLeft ? node->RightPath() : node->LeftPath()) + ": " +
                                 std::string(kKindClashText);
        outcome.files.push_back({path, kDirectionNone, false, line});
        ++outcome.failed;
        if (!quiet) std::fprintf(stderr, "%s\n", PrintableText(line).c_str());
    }
}

// Analyses a job and copies every row the "Changes" filter shows in its default direction
// (in a Backup job never one into the left folder), through the job's session as the window
// runs it; the reports are handled on this thread.
SyncOutcome SyncJob(const Job& job, const CliOptions& options) {
    const bool json = options.json;
    const Clock::time_point start = Clock::now();
    SyncOutcome outcome;
    outcome.job = std::make_unique<Job>(job);
    if (options.conflicts >= 0) outcome.job->WhenBothChanged = options.conflicts;
    outcome.run = std::make_unique<JobRunState>();
    SessionSetup setup;
    setup.dataFolder = DataFolder();
    // The command tells the journal itself, once for all its jobs.
    setup.tellOutcomes = false;
    outcome.session = std::make_unique<JobSession>(*outcome.job, *outcome.run, std::move(setup));
    JobSession& session = *outcome.session;
    SessionReport report(json);
    session.SetEvents(&report);
    const auto settle = [&session] {
        session.Inbox()->HandleUntil([&session] { return !session.Busy(); });
    };
    if (options.forget) ForgetPairMemory(job, session.MemoryFile());
    session.SetAllowEmptySide(options.allowEmptySide);

    session.Analyze();
    settle();
    report.progress.Finish();
    const AnalysisEnding& analysed = session.LastAnalysis();
    PrintMemoryNote(job, analysed.memoryNote);
    if (analysed.kind != AnalysisEnding::kDone) {
        outcome.refusal = analysed.kind == AnalysisEnding::kRefused
                              ? FolderPairText(analysed.pairCheck)
                          : analysed.kind == AnalysisEnding::kEmptySide
                              ? analysed.vanishedText
                              : UnreachableText(analysed.noConnect, analysed.noConnectCode);
        std::fprintf(stderr, "%s: %s\n", PrintableText(job.SyncName).c_str(),
                     PrintableText(outcome.refusal).c_str());
        outcome.status = kExitUnreachable;
        session.SetEvents(nullptr);
        return outcome;
    }
    PrintNotListed(analysed.notListed);
    outcome.tree = session.ResultTree();
    outcome.notListed = analysed.notListed;
    if (session.JobRow() != nullptr) {
        ApplyCommandChoices(*session.JobRow(), options);
        session.Sync();
        settle();
        outcome.copied = session.CopiedFiles();
        outcome.failed = session.FailedFiles();
        // The command ends only once the memory of this run is on the disk.
        if (const std::string line = session.WaitForMemory(); !line.empty()) {
            std::fprintf(stderr, "%s: %s\n", PrintableText(job.SyncName).c_str(),
                         PrintableText(line).c_str());
        }
        report.progress.Finish();
        outcome.files = std::move(report.files);
    }
    session.SetEvents(nullptr);
    ReportClashes(*outcome.tree, "", json, outcome);
    if (session.JobRow() != nullptr) CollectHeldBack(*session.JobRow(), json, outcome);
    outcome.status = FinalStatus(outcome.notListed, outcome.failed);
    // Conflicts left are the one thing that went "wrong" in a run that otherwise did all.
    if (outcome.undecided > 0 && outcome.status == kExitDone) outcome.status = kExitConflictsLeft;
    outcome.seconds = SecondsSince(start);
    return outcome;
}

void WriteSyncOutcome(JsonWriter& json, const Job& job, const SyncOutcome& outcome) {
    if (!outcome.tree) {
        json.Key("left").Name(job.LFolder.FolerAllName);
        json.Key("right").Name(job.RFolder.FolerAllName);
        json.Key("error").Name(outcome.refusal);
        return;
    }
    WriteAnalysisSummary(json, job, *outcome.tree);
    json.Key("copied").Int(outcome.copied);
    json.Key("failed").Int(outcome.failed);
    json.Key("files").BeginArray();
    for (const HandledFile& file : outcome.files) {
        json.BeginObject().Key("path").Name(file.path);
        json.Key("direction").Int(file.direction).Key("ok").Bool(file.ok).Key("error");
        file.ok ? json.Null() : json.Name(file.error);
        json.EndObject();
    }
    json.EndArray();
    json.Key("heldBack").BeginArray();
    for (const HeldBackFile& held : outcome.heldBack) {
        json.BeginObject().Key("path").Name(held.path).Key("why").String(held.why);
        json.Key("conflict").Bool(held.conflict).EndObject();
    }
    json.EndArray();
    WriteNotListed(json, outcome.notListed);
}

void PrintSyncOutcome(const Job& job, const SyncOutcome& outcome) {
    if (!outcome.tree) return;
    PrintAnalysisSummary(job, *outcome.tree, outcome.seconds);
    PrintNotListedCount(outcome.notListed);
    std::printf("%s\n", SyncTotalsLine(outcome.failed, outcome.copied).c_str());
}

int Sync(const CliOptions& options) {
    const Job& job = *options.job;
    const SyncOutcome outcome = SyncJob(job, options);
    if (options.json) {
        JsonWriter json;
        json.BeginObject();
        WriteSyncOutcome(json, job, outcome);
        json.EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        PrintSyncOutcome(job, outcome);
    }
    return outcome.status;
}

// What reading the task list of a command gave.
struct LoadedJobs {
    bool usable = false;  // jobs may be run: the list was read, at least in part
    std::string path;
    std::string problem;  // why not all of it could be read; empty when all went well
};

// Loads the task list a command names (the program's own by default); a problem is printed.
LoadedJobs LoadJobs(const CliOptions& options, JobList& list) {
    const bool ownList = options.taskList.empty();
    LoadedJobs loaded;
    loaded.path = ownList ? TaskListFilePath() : options.taskList;
    const TaskListLoadResult result = LoadTaskList(loaded.path, list);
    if (!result.fileFound) {
        loaded.usable = ownList;  // no job saved yet
        if (!ownList) loaded.problem = "the task list " + loaded.path + " does not exist";
    } else {
        loaded.usable = result.readInFull || result.jobsRead > 0;
        if (!result.readInFull) {
            const std::string message = LoadMessage(loaded.path, result);
            loaded.problem = message.empty() ? "cannot read all of " + loaded.path : message;
        }
    }
    if (!loaded.problem.empty()) {
        std::fprintf(stderr, "twinfold-cli: %s\n", PrintableText(loaded.problem).c_str());
    }
    return loaded;
}

const char* DeviceName(int32_t deviceType) {
    switch (deviceType) {
        case FolderSource::kLocal:
            return "local";
        case FolderSource::kNetwork:
            return "network";
        default:
            return "not chosen";
    }
}

int Jobs(const CliOptions& options) {
    JobList list;
    if (!LoadJobs(options, list).usable) return kExitBadInput;
    for (int i = 0; i < list.Count(); ++i) {
        const Job& job = *list.SyncTaskAt(i);
        std::printf("%s\n", PrintableText(job.SyncName).c_str());
        std::printf("  left:  %s (%s)\n", PrintableText(job.LFolder.FolerAllName).c_str(),
                    DeviceName(job.LFolder.DeviceType));
        std::printf("  right: %s (%s)\n", PrintableText(job.RFolder.FolerAllName).c_str(),
                    DeviceName(job.RFolder.DeviceType));
        std::printf("  at start: analyse %s, synchronise %s\n",
                    job.StartAnalyze == 1 ? "yes" : "no", job.StartSync == 1 ? "yes" : "no");
        std::printf("  every %dh %02dmin: analyse %s, synchronise %s\n", job.Hours, job.minutes,
                    job.PeriodAnalyze == 1 ? "yes" : "no", job.PeriodSync == 1 ? "yes" : "no");
        std::printf("  shut down after: analysis %s, synchronisation %s\n",
                    job.LogoffAnalyze == 1 ? "yes" : "no", job.LogoffSync == 1 ? "yes" : "no");
        std::printf("  keep previous versions: %s\n", job.SaveOldFile == 1 ? "yes" : "no");
    }
    return kExitDone;
}

// The outcome of one job's run, for the journal and the desktop.
RunOutcome OutcomeOf(const Job& job, const SyncOutcome& outcome) {
    RunOutcome told;
    told.job = job.SyncName;
    if (!outcome.tree) {
        (CheckFolderPair(job) != kPairValid ? told.refusal : told.unreachable) = outcome.refusal;
        return told;
    }
    told.failedFiles = outcome.failed;
    told.copiedFiles = outcome.copied;
    told.notListedFolders = static_cast<int>(outcome.notListed.size());
    told.conflicts = outcome.undecided;
    return told;
}

// Tells the journal how each run ended, and the desktop what needs the user, when nobody
// watches this program's messages (a timer started it, or its output goes to a file).
void TellOutcomes(const std::vector<RunOutcome>& outcomes) {
    OutcomeChannels channels;
    channels.journal = JournalSocketsFromEnvironment();
    channels.desktop = isatty(STDERR_FILENO) != 1;
    for (const RunOutcome& outcome : outcomes) {
        std::string problem;
        TellRunOutcome(outcome, channels, problem);
        if (!problem.empty() && NeedsAttention(outcome)) {
            std::fprintf(stderr, "twinfold-cli: %s\n", problem.c_str());
        }
    }
}

int Run(const CliOptions& options) {
    JobList list;
    const LoadedJobs loaded = LoadJobs(options, list);
    std::vector<RunOutcome> told;
    if (!loaded.problem.empty()) {
        RunOutcome broken;
        broken.failure = loaded.problem;
        told.push_back(broken);
    }
    if (!loaded.usable) {
        TellOutcomes(told);
        return kExitBadInput;
    }
    std::vector<const Job*> selected;
    for (const std::string& name : options.jobNames) {
        const Job* found = nullptr;
        for (int i = 0; i < list.Count() && found == nullptr; ++i) {
            if (TrimBlanksAndControls(list.SyncTaskAt(i)->SyncName) ==
                TrimBlanksAndControls(name)) {
                found = list.SyncTaskAt(i);
            }
        }
        if (found == nullptr) {
            std::fprintf(stderr, "twinfold-cli: no job named \"%s\"\n",
                         PrintableText(name).c_str());
            RunOutcome missing;
            missing.job = name;
            missing.failure = "the task list " + loaded.path + " holds no job of this name";
            told.push_back(missing);
            TellOutcomes(told);
            return kExitBadInput;
        }
        selected.push_back(found);
    }
    if (options.jobNames.empty()) {
        for (int i = 0; i < list.Count(); ++i) selected.push_back(list.SyncTaskAt(i));
    }

    // A task list read only in part is a failure of the run, whatever its jobs did.
    int status = loaded.problem.empty() ? kExitDone : kExitSomeFailed;
    JsonWriter json;
    json.BeginObject();
    json.Key("taskList").BeginObject().Key("path").Name(loaded.path);
    json.Key("readInFull").Bool(loaded.problem.empty()).Key("error");
    loaded.problem.empty() ? json.Null() : json.Name(loaded.problem);
    json.EndObject();
    json.Key("jobs").BeginArray();
    for (const Job* job : selected) {
        if (!options.json) std::printf("== %s\n", PrintableText(job->SyncName).c_str());
        const SyncOutcome outcome = SyncJob(*job, options);
        status = WorseStatus(status, outcome.status);
        told.push_back(OutcomeOf(*job, outcome));
        if (options.json) {
            json.BeginObject().Key("name").Name(job->SyncName);
            WriteSyncOutcome(json, *job, outcome);
            json.Key("outcome").String(OutcomeKindName(KindOf(told.back())));
            json.EndObject();
        } else {
            PrintSyncOutcome(*job, outcome);
        }
    }
    json.EndArray().EndObject();
    if (options.json) std::printf("%s\n", json.Text().c_str());
    TellOutcomes(told);
    return status;
}

}  // namespace

int RunCommand(CliOptions& options) {
    switch (options.command) {
        case Command::kHelp:
            std::printf("%s", UsageText());
            return kExitDone;
        case Command::kAnalyze:
            return Analyze(options);
        case Command::kSync:
            return Sync(options);
        case Command::kJobs:
            return Jobs(options);
        case Command::kRun:
            return Run(options);
    }
    return kExitBadInput;
}

}  // namespace twinfold::cli
