// The days on which the units fire, as systemd computes them, against the Task Scheduler's
// rules over the following 400 days; and the unit files as systemd reads them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "schedule/ScheduledStarts.h"
#include "schedule/UnitFiles.h"
#include "tests/schedule/ScheduleTestSupport.h"

namespace {

using namespace twinfold::schedule;
using twinfold::test::ReadFile;
using twinfold::test::RunProcess;
using twinfold::test::ScheduleSandbox;
using twinfold::test::ScopedEnv;
using twinfold::test::WriteFile;
namespace chr = std::chrono;

// Each schedule case becomes a trigger and then a timer and a service file in a sandbox folder,
// and its firing days are worked out twice. On one side systemd-analyze expands the timer's
// OnCalendar expression, and the shell script in the service's ExecCondition turns down the days
// that do not count; on the other, TaskSchedulerFires goes through the calendar day by day. The
// two lists must be equal, and FiresOn has to agree on each day as well. Further tests cover a
// trigger with no day ticked, the check under the real clock, and systemd's verdict on units with
// awkward names and arguments.
constexpr int kDays = 400;

chr::sys_days SysDays(const CivilDate& date) {
    return chr::year_month_day{chr::year{date.year}, chr::month{unsigned(date.month)},
                               chr::day{unsigned(date.day)}};
}

std::string DateText(chr::sys_days date) {
    const chr::year_month_day ymd{date};
    return std::to_string(int(ymd.year())) + "-" + std::to_string(unsigned(ymd.month())) + "-" +
           std::to_string(unsigned(ymd.day()));
}

// The Task Scheduler's rules, told over the standard calendar: every n days from the begin
// date; the ticked days of every n-th week counted from the begin date's week (weeks begin
// on Sunday); the day of every month that has it.
bool TaskSchedulerFires(const Trigger& t, chr::sys_days date) {
    const chr::sys_days begin = SysDays(t.begin);
    if (date < begin) return false;
    const chr::weekday weekday{date};
    const chr::year_month_day ymd{date};
    switch (t.type) {
        case TriggerType::kDaily:
            return (date - begin).count() % t.daysInterval == 0;
        case TriggerType::kWeekly: {
            if ((t.daysOfTheWeek & (1u << weekday.c_encoding())) == 0) return false;
            // Both dates go back to their Sunday before the weeks are counted. With a begin on
            // Thursday 2026-03-12 and an interval of 2, the first week starts on 03-08: Friday
            // 03-13 is in week 0 and fires, Wednesday 03-18 is in week 1 and does not, Wednesday
            // 03-25 is in week 2 and does.
            const chr::sys_days week = date - (weekday - chr::Sunday);
            const chr::sys_days firstWeek = begin - (chr::weekday{begin} - chr::Sunday);
            return ((week - firstWeek).count() / 7) % t.weeksInterval == 0;
        }
        case TriggerType::kMonthlyDate:
            // Day 1 is bit 0 and day 31 is bit 30. A month too short for the day has no date that
            // matches, so it is passed over, not moved to its last day.
            return (t.days & (1u << (unsigned(ymd.day()) - 1))) != 0;
    }
    return false;
}

// The days on which systemd elapses the expression from the given day on, with the start
// time each has.
std::vector<std::pair<chr::sys_days, std::string>> CalendarDays(
    const std::string& expression, chr::sys_days from, const twinfold::test::TempDir& scratch) {
    const chr::year_month_day ymd{from};
    char base[64];
    // The base is midnight, so a start at 09:30 on the first day itself is still to come and gets
    // listed.
    std::snprintf(base, sizeof base, "--base-time=%04d-%02u-%02u 00:00:00", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()));
    const auto run = RunProcess({"systemd-analyze", "calendar",
                                 "--iterations=" + std::to_string(kDays + 10), base, expression},
                                scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::pair<chr::sys_days, std::string>> days;
    // The first start is printed after "Next elapse:" and the later ones after "Iter. #2:" and so
    // on, hence the two alternatives. The label also keeps out the "(in UTC)" lines, which would
    // repeat a start at another hour.
    const std::regex elapse(
        R"((?:elapse|Iter\. #\d+): \w+ (\d{4})-(\d{2})-(\d{2}) (\d{2}:\d{2}:\d{2}))");
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), elapse);
         it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        const chr::sys_days day =
            chr::year_month_day{chr::year{std::stoi(m[1])}, chr::month{unsigned(std::stoi(m[2]))},
                                chr::day{unsigned(std::stoi(m[3]))}};
        days.emplace_back(day, m[4]);
    }
    return days;
}

// The shell script of the service's day check, as systemd hands it to /bin/sh; empty when
// the service has none.
std::string DayCheckOf(const std::string& serviceText) {
    const std::string prefix = "ExecCondition=:\"/bin/sh\" \"-c\" \"";
    const size_t start = serviceText.find(prefix);
    if (start == std::string::npos) return {};
    std::string script;
    for (size_t i = start + prefix.size(); i < serviceText.size() && serviceText[i] != '"'; ++i) {
        const char c = serviceText[i];
        if (c == '%' && serviceText[i + 1] == '%') {
            ++i;
        } else if (c == '\\' && serviceText[i + 1] == 'x') {
            // \x24 gives $: the two hex digits are read, i moves on by 3 to the last of them, and
            // the loop's own ++i steps past it.
            script += static_cast<char>(std::stoi(serviceText.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        } else if (c == '\\') {
            script += serviceText[++i];
            continue;
        }
        script += c;
    }
    return script;
}

// Input for MakeTrigger. kind is 0 for daily, 1 for weekly and 2 for monthly; n is then the days
// between starts, the weeks between them, or the day of the month. weeklyDays starts with Monday,
// while the trigger's mask has Sunday as bit 0.
struct DaysCase {
    const char* what;
    int kind;
    int n;
    int weeklyDays[7];
    CivilDate created;
};

void PrintTo(const DaysCase& c, std::ostream* os) { *os << c.what; }

class FiringDays : public ::testing::TestWithParam<DaysCase> {};

TEST_P(FiringDays, AreTheTaskSchedulersOverFourHundredDays) {
    const DaysCase& c = GetParam();
    ScheduleSandbox sandbox;
    // A `date` that tells the day under test, for the service's day check.
    const std::string bin = sandbox.dir() / "bin";
    // The script ignores its arguments, so the check gets the day in the form 2026 3 10 whatever
    // format it asks for.
    WriteFile(bin + "/date", "#!/bin/sh\necho \"$TWINFOLD_TEST_DAY\"\n");
    ASSERT_EQ(chmod((bin + "/date").c_str(), 0755), 0);
    const ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));

    WorkItem item;
    item.name = c.what;
    item.application = "/bin/true";
    item.workingFolder = "/";
    item.parameters = {"-Scan"};
    ASSERT_TRUE(MakeTrigger(c.kind, c.n, 9, 30, c.weeklyDays, c.created, item.trigger));
    TaskScheduler scheduler(sandbox.UnitFolder(), twinfold::test::NoManager);
    ASSERT_EQ(scheduler.CreateWorkItem(item), 0);
    const std::string base = sandbox.UnitFolder() + "/" + UnitBaseName(item.name);
    const std::string timer = ReadFile(base + ".timer");
    const std::string check = DayCheckOf(ReadFile(base + ".service"));
    const size_t at = timer.find("OnCalendar=");
    ASSERT_NE(at, std::string::npos);
    const std::string expression = timer.substr(at + 11, timer.find('\n', at) - at - 11);

    const chr::sys_days begin = SysDays(c.created);
    std::vector<std::string> fired;
    for (const auto& [day, time] : CalendarDays(expression, begin, sandbox.dir())) {
        if (day >= begin + chr::days(kDays)) break;
        EXPECT_EQ(time, "09:30:00");
        if (!check.empty()) {
            const chr::year_month_day ymd{day};
            const ScopedEnv today("TWINFOLD_TEST_DAY", std::to_string(int(ymd.year())) + " " +
                                                           std::to_string(unsigned(ymd.month())) +
                                                           " " +
                                                           std::to_string(unsigned(ymd.day())));
            const auto run = RunProcess({"/bin/sh", "-c", check}, sandbox.dir());
            // 0 means run and 1 means not today. Another status comes from a script that broke,
            // and must not pass for a day turned down.
            ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
            if (run.status != 0) continue;
        }
        fired.push_back(DateText(day));
    }
    std::vector<std::string> expected;
    for (chr::sys_days day = begin; day < begin + chr::days(kDays); day += chr::days(1)) {
        if (TaskSchedulerFires(item.trigger, day)) expected.push_back(DateText(day));
        const chr::year_month_day ymd{day};
        // FiresOn is held to the same rules on the days that do not fire too, not just on those in
        // the list.
        EXPECT_EQ(FiresOn(item.trigger, CivilDate{int(ymd.year()), int(unsigned(ymd.month())),
                                                  int(unsigned(ymd.day()))}),
                  TaskSchedulerFires(item.trigger, day))
            << DateText(day);
    }
    // Two empty lists would be equal, so a case that tests nothing has to fail here.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(fired, expected);
}

// The Monday case begins in the week of Sunday 2027-12-26, whose Monday is already gone, so its
// first start is 2028-01-31. The day 29 case finds no such day in February 2027, but its window
// runs to 2028-03-04 and takes in 2028-02-29.
INSTANTIATE_TEST_SUITE_P(
    Schedules, FiringDays,
    ::testing::Values(
        // created on a Tuesday
        DaysCase{"every 3 days", 0, 3, {}, {2026, 3, 10}},
        // created on a Thursday: that week's Friday fires, its Wednesday is gone already
        DaysCase{"every 2 weeks on Wed and Fri", 1, 2, {0, 0, 1, 0, 1, 0, 0}, {2026, 3, 12}},
        // through a leap day and every month of 30 days and fewer
        DaysCase{"monthly on day 31", 2, 31, {}, {2027, 11, 15}},
        DaysCase{"every day", 0, 1, {}, {2026, 12, 31}},
        // created on a Saturday: the next day begins the next week, which is skipped
        DaysCase{
            "every 2 weeks on Saturday and Sunday", 1, 2, {0, 0, 0, 0, 0, 1, 1}, {2026, 1, 31}},
        DaysCase{"every 5 weeks on Monday", 1, 5, {1, 0, 0, 0, 0, 0, 0}, {2027, 12, 30}},
        DaysCase{"monthly on day 29", 2, 29, {}, {2027, 1, 30}}),
    [](const auto& param) {
        std::string name;
        for (const char c : std::string(param.param.what)) name += std::isalnum(c) ? c : '_';
        return name;
    });

// An empty day mask still gets its unit files, and the day check has to do the refusing: it must
// exit with 1 under the real date, whatever day the test runs on.
TEST(FiringDays, NoDayTickedNeverFires) {
    ScheduleSandbox sandbox;
    WorkItem item;
    item.name = "never";
    item.application = "/bin/true";
    item.workingFolder = "/";
    const int none[7] = {};
    ASSERT_TRUE(MakeTrigger(1, 1, 9, 30, none, {2026, 3, 10}, item.trigger));
    EXPECT_EQ(item.trigger.daysOfTheWeek, 0);
    TaskScheduler scheduler(sandbox.UnitFolder(), twinfold::test::NoManager);
    ASSERT_EQ(scheduler.CreateWorkItem(item), 0);
    const std::string check =
        DayCheckOf(ReadFile(sandbox.UnitFolder() + "/twinfold-never.service"));
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(RunProcess({"/bin/sh", "-c", check}, sandbox.dir()).status, 1);
}

// The check with the system's own `date`: a trigger every 2 days fires today when it began
// today and not when it began yesterday.
TEST(FiringDays, DayCheckReadsTodayFromTheSystemClock) {
    ScheduleSandbox sandbox;
    const CivilDate today = LocalToday();
    for (const int back : {0, 1, 2}) {
        Trigger trigger;
        const int none[7] = {};
        // Stepping back by day number takes yesterday across the start of a month or year. Begins
        // 0, 1 and 2 days back must give the statuses 0, 1 and 0.
        ASSERT_TRUE(
            MakeTrigger(0, 2, 0, 0, none, DateOfDayNumber(DayNumber(today) - back), trigger));
        WorkItem item;
        item.name = "check";
        item.application = "/bin/true";
        item.workingFolder = "/";
        item.trigger = trigger;
        const auto run =
            RunProcess({"/bin/sh", "-c", DayCheckOf(ServiceUnitText(item))}, sandbox.dir());
        EXPECT_EQ(run.status, back % 2 == 0 ? 0 : 1) << back << run.err;
    }
}

TEST(UnitFiles, PassSystemdVerify) {
    ScheduleSandbox sandbox;
    TaskScheduler scheduler(sandbox.UnitFolder(), twinfold::test::NoManager);
    const int wedFri[7] = {0, 0, 1, 0, 1, 0, 0};
    for (int kind = 0; kind < 3; ++kind) {
        // The names hold characters with a meaning in unit files or paths, such as quotes, %, $,
        // backslash and slash. The kind is appended so that the nine items differ.
        for (const char* name : {"12-16-2026_131700", "odd 'name' \"%h$HOME\\", "ünï/../x@y"}) {
            WorkItem item;
            item.name = std::string(name) + std::to_string(kind);
            item.application = "/bin/true";
            item.workingFolder = "/tmp/a dir with %n and $X";
            item.parameters = {"-Scan", "two words", "50%", "$HOME", "a\"b\\"};
            ASSERT_TRUE(
                MakeTrigger(kind, kind == 2 ? 31 : 3, 9, 30, wedFri, {2026, 3, 10}, item.trigger));
            ASSERT_EQ(scheduler.CreateWorkItem(item), 0) << item.name;
        }
    }
    std::vector<std::string> command = {"systemd-analyze", "verify", "--user"};
    for (const auto& name : twinfold::test::ListingOrder(sandbox.UnitFolder())) {
        if (name.ends_with(".timer") || name.ends_with(".service")) {
            command.push_back(sandbox.UnitFolder() + "/" + name);
        }
    }
    // Three words of command, then three kinds times three names times two files. Were two names
    // to land on the same file, the count would fall short.
    ASSERT_EQ(command.size(), 3u + 18u);
    const auto run = RunProcess(command, sandbox.dir());
    EXPECT_EQ(run.status, 0) << run.err;
    // Verify can print a warning and still exit with 0, so its error output has to be empty as
    // well.
    EXPECT_EQ(run.err, "");
}

}  // namespace
