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
#include "schedule/ScheduleTaskUnit.h"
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

add makes a systemd user timer that runs "twinfold-cli run" on the task list (or on the
named jobs of it): --daily N every N days from today (1-365), --weekly N on the DAYS
(mon,tue,wed,thu,fri,sat,sun) of every N-th week from this week (1-56), --monthly DAY on
day DAY of every month that has it (1-31). The name defaults to the time of creation,
"mm-dd-yyyy_hhnnss".
)";

constexpr const char* kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

int BadInput(const std::string& error) {
    std::fprintf(stderr, "twinfold-cli: %s\n\n%s", error.c_str(), kScheduleUsage);
    return kExitBadInput;
}

int Failed(const std::string& what, int err) {
    std::fprintf(stderr, "twinfold-cli: %s: %s\n", what.c_str(), std::strerror(err));
    return kExitSomeFailed;
}

// A whole decimal number in [low, high].
std::optional<int> NumberIn(const std::string& text, int low, int high) {
    int value = 0;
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
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) {
        return false;
    }
    const auto h = NumberIn(text.substr(0, colon), 0, 23);
    const auto m = NumberIn(text.substr(colon + 1), 0, 59);
    if (!h || !m) return false;
    hour = *h;
    minute = *m;
    return true;
}

// "mon,wed" into the seven Monday-first flags; false (with the bad word) for an unknown day.
bool ParseDays(const std::string& text, int (&flags)[7], std::string& bad) {
    static constexpr const char* kMondayFirst[7] = {"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
    for (int& flag : flags) flag = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string word = text.substr(start, comma - start);
        std::string lower;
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

std::string NameOfNow() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y_%H%M%S", &local);
    return text;
}

std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    cwd.resize(std::strlen(cwd.c_str()));
    return (cwd == "/" ? std::string() : cwd) + "/" + path;
}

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
        if (!arg.starts_with("--")) {
            jobs.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return BadInput("option " + arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--daily" || arg == "--weekly" || arg == "--monthly") {
            if (kind) return BadInput("give one of --daily, --weekly and --monthly");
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
        if (!ParseDays(daysText, scheduler.WeeklyDays, bad)) {
            return BadInput("unknown day \"" + bad + "\" in --days (mon,tue,wed,thu,fri,sat,sun)");
        }
    } else if (haveDays) {
        return BadInput("--days goes with --weekly only");
    }
    if (name.empty()) name = NameOfNow();
    if (schedule::UnitBaseName(name).empty()) return BadInput("the name is too long");
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return BadInput("the name holds a control character");
        }
    }
    std::vector<std::string> parameters = {"run"};
    if (!taskList.empty()) {
        const std::string absolute = AbsolutePath(taskList);
        if (absolute.empty() || access(absolute.c_str(), R_OK) != 0) {
            return Failed("cannot read the task list " + taskList, errno != 0 ? errno : ENOENT);
        }
        parameters.push_back("--tasklist");
        parameters.push_back(absolute);
    }
    for (const std::string& job : jobs) {
        parameters.push_back(job);
    }
    const std::string program = schedule::ExecutablePath();
    if (program.empty()) return Failed("cannot tell the program's own path", ENOENT);
    const int err = scheduler.CreateWorkItem(name, *kind, n, hour, minute, program, parameters);
    if (err == EEXIST) return BadInput("a schedule named \"" + name + "\" exists already");
    if (err == EINVAL) return BadInput("the schedule cannot be written as a timer");
    if (err != 0) return Failed("cannot write the timer in " + scheduler.UnitFolder(), err);
    std::printf("Scheduled \"%s\"\n", name.c_str());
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
        if ((t.daysOfTheWeek & (1u << (i % 7))) != 0) words.emplace_back(kDayNames[i % 7]);
    }
    return words;
}

std::vector<int> MonthDays(const Trigger& t) {
    std::vector<int> days;
    for (int i = 0; i < 31; ++i) {
        if ((t.days & (1u << i)) != 0) days.push_back(i + 1);
    }
    return days;
}

std::string WhenText(const Trigger& t) {
    switch (t.type) {
        case TriggerType::kDaily:
            return "every " + std::to_string(t.daysInterval) + " day(s) from " + BeginText(t);
        case TriggerType::kWeekly: {
            std::string days;
            for (const std::string& day : DayWords(t)) days += (days.empty() ? "" : ",") + day;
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
    return {};
}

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
            status = Failed("cannot read the timer " + listed.unitFile, listed.error);
            continue;
        }
        const WorkItem& item = listed.item;
        const Trigger& t = item.trigger;
        if (!json) {
            std::string command;
            for (const std::string& parameter : item.parameters) command += " " + parameter;
            std::printf("%s\t%s\t%s\t%s\t%s\n", item.name.c_str(), schedule::KindText(t.type),
                        AtText(t).c_str(), WhenText(t).c_str(),
                        command.empty() ? "" : command.c_str() + 1);
            continue;
        }
        writer.BeginObject();
        writer.Key("name").String(item.name);
        writer.Key("kind").String(schedule::KindText(t.type));
        writer.Key("at").String(AtText(t));
        writer.Key("begin").String(BeginText(t));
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
    // Only a schedule of this program is removed here, the same ones "list" shows.
    const int err = scheduler.ActivateWorkItem(name);
    if (err == ENOENT || err == EINVAL ||
        (err == 0 && scheduler.CurrentWorkItem()->application != schedule::ExecutablePath())) {
        return BadInput("there is no schedule named \"" + name + "\"");
    }
    if (err != 0) return Failed("cannot read the schedule \"" + name + "\"", err);
    if (const int removed = scheduler.DeleteWorkItem(name); removed != 0) {
        return Failed("cannot remove the schedule \"" + name + "\"", removed);
    }
    std::printf("Removed \"%s\"\n", name.c_str());
    return kExitDone;
}

}  // namespace

bool IsScheduleCommand(const std::vector<std::string>& args) {
    return !args.empty() && args[0] == "schedule";
}

int RunSchedule(const std::vector<std::string>& args) {
    if (args.size() < 2) return BadInput("schedule needs add, list or remove");
    const std::string& verb = args[1];
    if (verb == "add") return Add(args);
    if (verb == "list") return List(args);
    if (verb == "remove") return Remove(args);
    if (verb == "-h" || verb == "--help" || verb == "help") {
        std::printf("%s", kScheduleUsage);
        return kExitDone;
    }
    return BadInput("unknown schedule command \"" + verb + "\"");
}

}  // namespace twinfold::cli
