/*
 * Manages the timers that start synchronisation, and carries out a scheduled start of the window.
 * RunSchedule picks Add, List, Remove or Launch by the second argument, and each returns the exit
 * status. Add checks its arguments and builds a WorkItem before TaskScheduler creates anything;
 * List and Remove work on the items that TaskScheduler reads back. Launch differs from the others:
 * it replaces this process with the window's program or, when no display answers, with
 * "twinfold-cli run" for the jobs that JobsSynchronisedAtStart picks. Results go to standard
 * output and messages to standard error.
 */
#include "cli/CliSchedule.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "cli/CliOptions.h"
#include "cli/Json.h"
#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "messages/TaskListMessages.h"
#include "platform/TextTrim.h"
#include "schedule/DisplayProbe.h"
#include "schedule/ScheduledStarts.h"
#include "schedule/UnitFiles.h"

namespace twinfold::cli {

namespace {

using schedule::TaskScheduler;
using schedule::Trigger;
using schedule::TriggerType;
using schedule::WorkItem;

constexpr const char* kScheduleUsage = R"(usage:
  twinfold-cli schedule add (--daily N | --weekly N --days DAYS | --monthly DAY) --at HH:MM
                            [--name NAME] [--tasklist FILE] [JOB ...]
  twinfold-cli schedule list [--json]
  twinfold-cli schedule remove NAME
  twinfold-cli schedule launch PROGRAM [ARGUMENT ...]

add makes a systemd user timer that runs "twinfold-cli run" on the task list (or on the
named jobs of it, which must be there): --daily N every N days from today (1-365),
--weekly N on the DAYS (mon,tue,wed,thu,fri,sat,sun) of every N-th week from this week
(1-56), --monthly DAY on day DAY of every month that has it (1-31). The name defaults to
the time of creation, "mm-dd-yyyy_hhnnss", with "-2", "-3" ... when that is taken.

launch is what a scheduled start of the window runs: it starts PROGRAM when a display
answers, and otherwise runs the jobs that synchronise at start through "twinfold-cli run".
)";

// Sunday first, unlike kMondayFirst in ParseDays: the index is the bit number in
// Trigger::daysOfTheWeek, as DayWords reads it.
constexpr const char* kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

int BadInput(const std::string& error) {
    std::fprintf(stderr, "twinfold-cli: %s\n\n%s", error.c_str(), kScheduleUsage);
    return kExitBadInput;
}

// err is an errno value, passed in by the caller, so that output calls made on the way cannot
// change it.
int Failed(const std::string& what, int err) {
    std::fprintf(stderr, "twinfold-cli: %s: %s\n", what.c_str(), std::strerror(err));
    return kExitSomeFailed;
}

// A whole decimal number in [low, high].
std::optional<int> NumberIn(const std::string& text, int low, int high) {
    int value = 0;
    // Six characters at most keep the value well inside int. The sign test matters for "-", which
    // from_chars would accept. Leading zeros are allowed, so "007" gives 7.
    if (text.empty() || text.size() > 6 || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// "HH:MM" or "H:MM", 00:00 to 23:59.
bool ParseTime(const std::string& text, int& hour, int& minute) {
    const size_t colon = text.find(':');
    // Demands one or two characters before the colon and exactly two after it. "7:05" has its
    // colon at 1 and 4 characters, 1 + 3, and passes; "07:5" has it at 2 and would need 5
    // characters, so it is refused.
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) {
        return false;
    }
    const auto h = NumberIn(text.substr(0, colon), 0, 23);
    const auto m = NumberIn(text.substr(colon + 1), 0, 59);
    if (!h || !m) return false;
    // The outputs are written only once both parts are valid.
    hour = *h;
    minute = *m;
    return true;
}

// "mon,wed" into the seven Monday-first flags; false (with the bad word) for an unknown day.
bool ParseDays(const std::string& text, int (&flags)[7], std::string& bad) {
    static constexpr const char* kMondayFirst[7] = {"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
    // Flags left from an earlier call would otherwise add days. When an unknown word ends the
    // loop, the flags of the words before it stay set.
    for (int& flag : flags) flag = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last word comma is npos, and substr cuts the oversized count down to the end of
        // the text. Words are not trimmed, and an empty one is unknown, so "mon, wed", "mon," and
        // an empty text are all refused. A day named twice just sets its flag again.
        const std::string word = text.substr(start, comma - start);
        std::string lower;
        // Folds only A to Z by hand, so the result does not hang on the locale.
        for (const char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        bool known = false;
        for (int i = 0; i < 7; ++i) {
            if (lower == kMondayFirst[i]) {
                flags[i] = 1;
                known = true;
            }
        }
        if (!known) {
            bad = word;
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Local time to the second. The text takes 17 characters and its terminator, well within the
// buffer. Two calls in the same second give the same name, which Add leaves to
// CreateWorkItemUnderFreeName to resolve.
std::string NameOfNow() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y_%H%M%S", &local);
    return text;
}

// An empty result means that getcwd failed, with the reason in errno. Add stores the path in the
// timer's command, where a relative one would depend on the folder the run starts in.
std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    // getcwd ends the path with a null inside the 4096 bytes; the string is cut there, or the
    // unused nulls would stay in the path.
    cwd.resize(std::strlen(cwd.c_str()));
    // The root is dropped before the slash is added, so "a" in "/" gives "/a" and not "//a".
    return (cwd == "/" ? std::string() : cwd) + "/" + path;
}

// The same match "run" makes.
bool HasJobNamed(const JobList& list, const std::string& name) {
    for (int i = 0; i < list.Count(); ++i) {
        // Blanks and control characters around either name do not count, but letter case does.
        if (TrimBlanksAndControls(list.SyncTaskAt(i)->SyncName) == TrimBlanksAndControls(name)) {
            return true;
        }
    }
    return false;
}

// Reads all the arguments first, so their order is free, and then checks them together. No timer
// is written before the create call near the end, so an error found earlier leaves the existing
// schedules as they were.
int Add(const std::vector<std::string>& args) {
    std::optional<int> kind;
    int n = 0;
    std::string daysText;
    bool haveDays = false;
    std::string at;
    std::string name;
    std::string taskList;
    std::vector<std::string> jobs;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Any word without "--" in front is a job name. A job whose own name begins with "--"
        // therefore cannot be named here.
        if (!arg.starts_with("--")) {
            jobs.push_back(arg);
            continue;
        }
        // Each option of add takes a value, so one test serves them all. It comes before the name
        // is looked at, so an unknown option at the very end is reported as lacking a value.
        if (i + 1 >= args.size()) return BadInput("option " + arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--daily" || arg == "--weekly" || arg == "--monthly") {
            // A second kind is refused even if it repeats the first, because n holds a single
            // number.
            if (kind) return BadInput("give one of --daily, --weekly and --monthly");
            // Codes 0, 1 and 2 stand for daily, weekly and monthly; the same code goes to
            // MakeWorkItem, and n means days, weeks or the day of the month accordingly.
            kind = arg == "--daily" ? 0 : arg == "--weekly" ? 1 : 2;
            const int high = *kind == 0 ? 365 : *kind == 1 ? 56 : 31;
            const auto number = NumberIn(value, 1, high);
            if (!number) {
                return BadInput(arg + " takes a number from 1 to " + std::to_string(high) +
                                ", not \"" + value + "\"");
            }
            n = *number;
        } else if (arg == "--days") {
            daysText = value;
            haveDays = true;
        } else if (arg == "--at") {
            at = value;
        } else if (arg == "--name") {
            name = value;
        } else if (arg == "--tasklist") {
            taskList = value;
        } else {
            return BadInput("unknown option " + arg);
        }
    }
    if (!kind) return BadInput("give one of --daily, --weekly and --monthly");
    if (at.empty()) return BadInput("give the start time with --at HH:MM");
    int hour = 0;
    int minute = 0;
    if (!ParseTime(at, hour, minute)) {
        return BadInput("--at takes a time from 00:00 to 23:59, not \"" + at + "\"");
    }
    TaskScheduler scheduler;
    if (*kind == 1) {
        if (!haveDays) return BadInput("--weekly needs --days, for instance --days mon,wed");
        std::string bad;
        // The flags go directly into the scheduler, so this has to happen before MakeWorkItem is
        // called on it.
        if (!ParseDays(daysText, scheduler.WeeklyDays, bad)) {
            return BadInput("unknown day \"" + bad + "\" in --days (mon,tue,wed,thu,fri,sat,sun)");
        }
    } else if (haveDays) {
        return BadInput("--days goes with --weekly only");
    }
    // An empty --name counts as none given, and the time of creation is used.
    const bool givenName = !name.empty();
    if (!givenName) name = NameOfNow();
    if (schedule::UnitBaseName(name).empty()) return BadInput("the name is too long");
    for (const char c : name) {
        // List prints the name as one column of a tab-separated line, which a tab or a line break
        // would split. The cast keeps the bytes of UTF-8 letters, negative in a signed char, from
        // passing as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return BadInput("the name holds a control character");
        }
    }
    // Grows into the command the timer runs: "run", then "--tasklist" with its path if one was
    // given, then the job names. Without --tasklist the path is left out, and listPath serves only
    // the check of the names below.
    std::vector<std::string> parameters = {"run"};
    std::string listPath = TaskListFilePath();
    if (!taskList.empty()) {
        const std::string absolute = AbsolutePath(taskList);
        // The empty test comes first, so after a failed getcwd the errno it left is the one
        // reported. ENOENT stands in if no reason was set.
        if (absolute.empty() || access(absolute.c_str(), R_OK) != 0) {
            return Failed("cannot read the task list " + taskList, errno != 0 ? errno : ENOENT);
        }
        parameters.push_back("--tasklist");
        parameters.push_back(absolute);
        listPath = absolute;
    }
    if (!jobs.empty()) {
        // A name the run would not find is refused now, not on the night of the run.
        JobList list;
        const TaskListLoadResult loaded = LoadTaskList(listPath, list);
        if (!loaded.fileFound) return BadInput("the task list " + listPath + " does not exist");
        // Gives up only when no job at all was read. A list read in part is still searched, and
        // one read in full without jobs ends in the message that the job does not exist.
        if (loaded.jobsRead == 0 && !loaded.readInFull) {
            const std::string message = LoadMessage(listPath, loaded);
            std::fprintf(stderr, "twinfold-cli: cannot read the jobs of %s%s%s\n", listPath.c_str(),
                         message.empty() ? "" : ": ", message.c_str());
            return kExitSomeFailed;
        }
        for (const std::string& job : jobs) {
            if (!HasJobNamed(list, job)) {
                return BadInput("there is no job named \"" + job + "\" in " + listPath);
            }
        }
    }
    for (const std::string& job : jobs) {
        parameters.push_back(job);
    }
    const std::string program = schedule::ExecutablePath();
    if (program.empty()) return Failed("cannot tell the program's own path", ENOENT);
    WorkItem item;
    if (!scheduler.MakeWorkItem(name, *kind, n, hour, minute, program, parameters, item)) {
        return BadInput("the schedule cannot be written as a timer");
    }
    // Two schedules made in one second get names of their own; a name given is the user's.
    const int err =
        givenName ? scheduler.CreateWorkItem(item) : scheduler.CreateWorkItemUnderFreeName(item);
    if (err == EEXIST) return BadInput("a schedule named \"" + name + "\" exists already");
    if (err == EINVAL) return BadInput("the schedule cannot be written as a timer");
    // Here systemd itself turned the timer down, so its own words from LastRefusal are shown in
    // place of an errno text.
    if (err == ENOEXEC) {
        std::fprintf(stderr,
                     "twinfold-cli: systemd does not load the timer, so nothing was "
                     "scheduled:\n%s\n",
                     scheduler.LastRefusal().c_str());
        return kExitSomeFailed;
    }
    if (err != 0) return Failed("cannot write the timer in " + scheduler.UnitFolder(), err);
    // item.name and not name, since the item may have been given a suffix such as "-2".
    std::printf("Scheduled \"%s\"\n", item.name.c_str());
    return kExitDone;
}

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string AtText(const Trigger& t) {
    return TwoDigits(t.startHour) + ":" + TwoDigits(t.startMinute);
}

std::string BeginText(const Trigger& t) {
    return std::to_string(t.begin.year) + "-" + TwoDigits(t.begin.month) + "-" +
           TwoDigits(t.begin.day);
}

std::vector<std::string> DayWords(const Trigger& t) {
    std::vector<std::string> words;
    // Monday first, as they are given.
    for (int i = 1; i <= 7; ++i) {
        // i % 7 turns the Monday-first count into bit numbers: 1 to 6 are Monday to Saturday, and
        // 7 wraps to bit 0, Sunday. A mask of 10 has bits 1 and 3 set and gives "mon" and "wed".
        if ((t.daysOfTheWeek & (1u << (i % 7))) != 0) words.emplace_back(kDayNames[i % 7]);
    }
    return words;
}

std::vector<int> MonthDays(const Trigger& t) {
    std::vector<int> days;
    for (int i = 0; i < 31; ++i) {
        // Bit 0 is day 1, so a mask of 0x4001, bits 0 and 14, gives the days 1 and 15.
        if ((t.days & (1u << i)) != 0) days.push_back(i + 1);
    }
    return days;
}

// Words the rhythm for the text listing; the JSON form gives the same facts as separate values. A
// monthly trigger shows no begin date.
std::string WhenText(const Trigger& t) {
    switch (t.type) {
        case TriggerType::kDaily:
            return "every " + std::to_string(t.daysInterval) + " day(s) from " + BeginText(t);
        case TriggerType::kWeekly: {
            std::string days;
            for (const std::string& day : DayWords(t)) days += (days.empty() ? "" : ",") + day;
            // A trigger without any day bit is shown as "no day", so the sentence does not end in
            // a gap.
            return "every " + std::to_string(t.weeksInterval) + " week(s) on " +
                   (days.empty() ? "no day" : days) + " from " + BeginText(t);
        }
        case TriggerType::kMonthlyDate: {
            std::string days;
            for (const int day : MonthDays(t)) {
                days += (days.empty() ? "" : ",") + std::to_string(day);
            }
            return "day " + days + " of every month";
        }
    }
    // Reached only by a type outside the cases above.
    return {};
}

// Text lines are printed as the items come, while JSON is collected in writer and printed once at
// the end. A timer that cannot be read or that systemd refuses raises the exit status to
// kExitSomeFailed, but the listing goes on with the others.
int List(const std::vector<std::string>& args) {
    bool json = false;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else {
            return BadInput("list takes no argument \"" + args[i] + "\"");
        }
    }
    TaskScheduler scheduler;
    const std::string program = schedule::ExecutablePath();
    const schedule::WorkItemList list = scheduler.ListWorkItems(program);
    if (list.error != 0) {
        return Failed("cannot list the timers in " + scheduler.UnitFolder(), list.error);
    }
    int status = kExitDone;
    JsonWriter writer;
    writer.BeginArray();
    for (const schedule::ListedItem& listed : list.items) {
        if (listed.error != 0) {
            // Complaints go to standard error, so the JSON or the columns on standard output stay
            // readable for a program.
            std::fprintf(stderr, "twinfold-cli: cannot read the timer %s, skipped: %s\n",
                         listed.unitFile.c_str(), schedule::UnitFileProblem(listed.error).c_str());
            status = kExitSomeFailed;
            continue;
        }
        const WorkItem& item = listed.item;
        const Trigger& t = item.trigger;
        const bool refused = listed.load.state == schedule::UnitLoad::kRefused;
        if (refused) {
            std::fprintf(stderr,
                         "twinfold-cli: systemd does not load the schedule \"%s\", so it never "
                         "runs; remove it and add it again:\n%s\n",
                         item.name.c_str(), listed.load.reason.c_str());
            status = kExitSomeFailed;
        }
        if (!json) {
            std::string command;
            for (const std::string& parameter : item.parameters) command += " " + parameter;
            // command begins with a blank before its first word, and the + 1 steps over it. An
            // empty command has no such blank, so it is tested for separately. "NOT LOADED" is an
            // extra column, present only for a refused timer.
            std::printf("%s\t%s\t%s\t%s\t%s%s\n", item.name.c_str(), schedule::KindText(t.type),
                        AtText(t).c_str(), WhenText(t).c_str(),
                        command.empty() ? "" : command.c_str() + 1, refused ? "\tNOT LOADED" : "");
            continue;
        }
        writer.BeginObject();
        writer.Key("name").String(item.name);
        writer.Key("kind").String(schedule::KindText(t.type));
        writer.Key("at").String(AtText(t));
        writer.Key("begin").String(BeginText(t));
        // "every" belongs to daily and weekly items only; weekly ones add "days", and monthly ones
        // have "monthDays" instead. Readers of the JSON must look at "kind" first.
        if (t.type == TriggerType::kDaily) {
            writer.Key("every").Int(t.daysInterval);
        } else if (t.type == TriggerType::kWeekly) {
            writer.Key("every").Int(t.weeksInterval);
            writer.Key("days").BeginArray();
            for (const std::string& day : DayWords(t)) writer.String(day);
            writer.EndArray();
        } else {
            writer.Key("monthDays").BeginArray();
            for (const int day : MonthDays(t)) writer.Int(day);
            writer.EndArray();
        }
        writer.Key("arguments").BeginArray();
        for (const std::string& parameter : item.parameters) writer.String(parameter);
        writer.EndArray();
        // null when neither a user manager nor systemd-analyze could tell.
        writer.Key("loads");
        if (listed.load.state == schedule::UnitLoad::kUnknown) {
            writer.Null();
        } else {
            // True for a timer that loads and false for a refused one; only the latter also gets
            // "loadError".
            writer.Bool(!refused);
        }
        if (refused) writer.Key("loadError").String(listed.load.reason);
        writer.EndObject();
    }
    writer.EndArray();
    if (json) std::printf("%s\n", writer.Text().c_str());
    return status;
}

int Remove(const std::vector<std::string>& args) {
    if (args.size() != 3) return BadInput("remove takes one NAME");
    const std::string& name = args[2];
    TaskScheduler scheduler;
    // A name that makes no unit name cannot belong to a timer, so the answer is the same as for
    // one that was not found.
    if (schedule::UnitBaseName(name).empty()) {
        return BadInput("there is no schedule named \"" + name + "\"");
    }
    // Only a schedule of this program is removed here, the same ones "list" shows; one that
    // cannot be read at all is removed by its name alone, since nothing else can mend it.
    const int err = scheduler.ActivateWorkItem(name);
    // CurrentWorkItem is asked only after a successful read, which the order of the && ensures. A
    // timer that starts another program is reported as not existing, and its file is left alone.
    if (err == ENOENT ||
        (err == 0 && scheduler.CurrentWorkItem()->application != schedule::ExecutablePath())) {
        return BadInput("there is no schedule named \"" + name + "\"");
    }
    if (err != 0) {
        std::fprintf(stderr, "twinfold-cli: the schedule \"%s\" cannot be read (%s); removing it\n",
                     name.c_str(), schedule::UnitFileProblem(err).c_str());
    }
    if (const int removed = scheduler.DeleteWorkItem(name); removed != 0) {
        return Failed("cannot remove the schedule \"" + name + "\"", removed);
    }
    std::printf("Removed \"%s\"\n", name.c_str());
    return kExitDone;
}

// The jobs a start of the window would synchronise: those that analyse at start and
// synchronise after it. A job that only analyses has nobody to show its result to.
std::vector<std::string> JobsSynchronisedAtStart(const JobList& list,
                                                 std::vector<std::string>& passedOver) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
        const Job& job = *list.SyncTaskAt(i);
        // A job that does not analyse at start is dropped without a word, as a start of the window
        // would not run it either; passedOver is only for those that do analyse.
        if (job.StartAnalyze != 1) continue;
        // "run" would read such a name as one of its options.
        if (job.StartSync != 1 || job.SyncName.starts_with("--")) {
            passedOver.push_back(job.SyncName);
            continue;
        }
        names.push_back(job.SyncName);
    }
    return names;
}

std::string JoinedNames(const std::vector<std::string>& names) {
    std::string text;
    // The opening quote carries the separator with it, so two names give "a", "b" without a comma
    // at either end.
    for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

int Launch(const std::vector<std::string>& args) {
    // execv does not search PATH, so a bare program name would be looked for in the current
    // folder.
    if (args.size() < 3 || !args[2].starts_with('/')) {
        return BadInput("launch needs the absolute path of the program to start");
    }
    const std::string display = schedule::ReachableDisplay();
    if (!display.empty()) {
        std::vector<char*> argv;
        // The pointers borrow from args, which stays in place until execv replaces the process.
        // The program's path is also its argument 0, and the null pointer ends the list. execv
        // takes pointers to non-const char, hence the cast.
        for (size_t i = 2; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
        argv.push_back(nullptr);
        // Replacing the process discards whatever stdio still holds, so buffered output has to be
        // written now.
        std::fflush(stdout);
        execv(args[2].c_str(), argv.data());
        // execv returns only when it failed, so this line needs no test.
        return Failed("cannot start " + args[2], errno);
    }
    JobList list;
    // The program's own list is read here, and the "run" started below gets no --tasklist, so the
    // names are chosen without reference to any other list.
    const std::string path = TaskListFilePath();
    const TaskListLoadResult loaded = LoadTaskList(path, list);
    std::vector<std::string> passedOver;
    const std::vector<std::string> jobs = JobsSynchronisedAtStart(list, passedOver);
    std::fprintf(stderr, "twinfold-cli: no display answers, so %s is not started\n",
                 args[2].c_str());
    if (!passedOver.empty()) {
        std::fprintf(stderr,
                     "twinfold-cli: left for the window (they analyse at start but do not "
                     "synchronise): %s\n",
                     JoinedNames(passedOver).c_str());
    }
    if (jobs.empty()) {
        // With no job to run, a list read only in part is a failure, since the unread part may
        // hold jobs to synchronise. A list that does not exist, or one read in full, ends with
        // status 0.
        if (loaded.fileFound && !loaded.readInFull) {
            const std::string message = LoadMessage(path, loaded);
            // The text joined in the fallback is a temporary that lives until fprintf returns, so
            // its c_str may be used within this call but not kept.
            std::fprintf(
                stderr, "twinfold-cli: %s\n",
                message.empty() ? ("cannot read all of " + path).c_str() : message.c_str());
            return kExitSomeFailed;
        }
        std::fprintf(stderr, "twinfold-cli: no job synchronises at start; nothing to run\n");
        return kExitDone;
    }
    std::fprintf(stderr, "twinfold-cli: running without a window: %s\n", JoinedNames(jobs).c_str());
    const std::string self = schedule::ExecutablePath();
    if (self.empty()) return Failed("cannot tell the program's own path", ENOENT);
    // The first word is just argument 0; the file to run is self. The job names follow "run" as
    // separate words, so blanks in them need no quoting.
    std::vector<std::string> words = {"twinfold-cli", "run"};
    words.insert(words.end(), jobs.begin(), jobs.end());
    std::vector<char*> argv;
    // argv points into words, which must not grow or change between here and execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    execv(self.c_str(), argv.data());
    return Failed("cannot run " + self, errno);
}

}  // namespace

bool IsScheduleCommand(const std::vector<std::string>& args) {
    return !args.empty() && args[0] == "schedule";
}

// args still begins with "schedule", so the verb is at 1 and the subcommands read their own
// arguments from 2 on. Help asked for goes to standard output with status 0, while the usage shown
// after a mistake goes to standard error.
int RunSchedule(const std::vector<std::string>& args) {
    if (args.size() < 2) return BadInput("schedule needs add, list or remove");
    const std::string& verb = args[1];
    if (verb == "add") return Add(args);
    if (verb == "list") return List(args);
    if (verb == "remove") return Remove(args);
    if (verb == "launch") return Launch(args);
    if (verb == "-h" || verb == "--help" || verb == "help") {
        std::printf("%s", kScheduleUsage);
        return kExitDone;
    }
    return BadInput("unknown schedule command \"" + verb + "\"");
}

}  // namespace twinfold::cli
