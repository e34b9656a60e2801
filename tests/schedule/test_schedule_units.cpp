// The work items on unit files: the trigger record, names, listing, creation and deletion.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "schedule/ScheduledStarts.h"
#include "schedule/UnitFiles.h"
#include "tests/schedule/ScheduleTestSupport.h"

namespace {

using namespace twinfold::schedule;
using twinfold::test::ListingOrder;
using twinfold::test::ReadFile;
using twinfold::test::ScheduleSandbox;
using twinfold::test::WriteFile;

// Stands for no weekday chosen. Daily and monthly triggers have no use for the days; a weekly one
// gets an empty mask from it.
constexpr int kNoDays[7] = {};

using twinfold::test::NobodyVerifies;
using twinfold::test::NoManager;

// Builds a complete item without a scheduler, so its values stay fixed: daily at 09:30 from 16
// December 2026, whatever today is. The trigger is checked with EXPECT because gtest's ASSERT
// macros return without a value and do not compile in a function that returns one.
WorkItem Item(const std::string& name, const std::string& application = "/opt/twinfold/Twinfold") {
    WorkItem item;
    item.name = name;
    item.application = application;
    item.workingFolder = "/opt/twinfold";
    item.parameters = {"-Scan"};
    item.comment = "Runs Tidyhall at Scheduled Time.";
    item.account = "someone";
    EXPECT_TRUE(MakeTrigger(0, 1, 9, 30, kNoDays, {2026, 12, 16}, item.trigger));
    return item;
}

TEST(MakeTrigger, FillsTheRecordOfEachKind) {
    // The array starts at Monday while the mask keeps Sunday in bit 0. Index 2 (Wednesday) becomes
    // bit 3, 0x08, and index 4 (Friday) becomes bit 5, 0x20; together they make 0x28.
    const int wedFri[7] = {0, 0, 1, 0, 1, 0, 0};
    const int all[7] = {1, 1, 1, 1, 1, 1, 1};
    Trigger t;
    ASSERT_TRUE(MakeTrigger(1, 2, 8, 0, wedFri, {2026, 3, 12}, t));
    EXPECT_EQ(t.type, TriggerType::kWeekly);
    EXPECT_EQ(t.daysOfTheWeek, 0x28);
    EXPECT_EQ(t.weeksInterval, 2);
    // A weekly trigger without a day is accepted here. The same record is passed again, so the
    // mask of the call before must be overwritten with 0.
    ASSERT_TRUE(MakeTrigger(1, 1, 8, 0, kNoDays, {2026, 3, 12}, t));
    EXPECT_EQ(t.daysOfTheWeek, 0);
    // Sunday, at index 6, wraps round to bit 0, so seven chosen days fill bits 0 to 6.
    ASSERT_TRUE(MakeTrigger(1, 1, 8, 0, all, {2026, 3, 12}, t));
    EXPECT_EQ(t.daysOfTheWeek, 0x7F);
    ASSERT_TRUE(MakeTrigger(2, 15, 8, 0, kNoDays, {2026, 3, 12}, t));
    EXPECT_EQ(t.type, TriggerType::kMonthlyDate);
    // Day n of the month is bit n - 1: day 15 is 1 << 14, which is 0x4000. The twelve low bits of
    // months are all set, so the item starts in each month.
    EXPECT_EQ(t.days, 0x4000u);
    EXPECT_EQ(t.months, 0xFFF);
    // Created at 09:30:45: the seconds are dropped by the caller, the begin date is today.
    ASSERT_TRUE(MakeTrigger(0, 3, 9, 30, kNoDays, {2026, 12, 16}, t));
    EXPECT_EQ(t.type, TriggerType::kDaily);
    EXPECT_EQ(t.daysInterval, 3);
    EXPECT_EQ(t.startHour, 9);
    EXPECT_EQ(t.startMinute, 30);
    EXPECT_EQ(t.begin, (CivilDate{2026, 12, 16}));
}

TEST(MakeTrigger, RefusesValuesOutOfTheirRanges) {
    struct Case {
        int kind, n, hour, minute;
    };
    Trigger t;
    // Each case breaks one limit. Kind 0 takes 1 to 365 days, kind 1 takes 1 to 56 weeks and kind
    // 2 takes days 1 to 31; there is no kind 3 or -1. Hours end at 23 and minutes at 59.
    for (const Case c : {Case{0, 0, 9, 0}, Case{0, 366, 9, 0}, Case{1, 57, 9, 0}, Case{1, 0, 9, 0},
                         Case{2, 32, 9, 0}, Case{2, 0, 9, 0}, Case{3, 1, 9, 0}, Case{-1, 1, 9, 0},
                         Case{0, 1, 24, 0}, Case{0, 1, 9, 60}}) {
        EXPECT_FALSE(MakeTrigger(c.kind, c.n, c.hour, c.minute, kNoDays, {2026, 1, 1}, t))
            << c.kind << " " << c.n << " " << c.hour << ":" << c.minute;
    }
    // The begin date must exist in the calendar: 2026 has no 29 February, 2028 has one. The
    // accepted call also sits on the upper limits, 365 days and 23:59.
    EXPECT_FALSE(MakeTrigger(0, 1, 9, 0, kNoDays, {2026, 2, 29}, t));
    EXPECT_TRUE(MakeTrigger(0, 365, 23, 59, kNoDays, {2028, 2, 29}, t));
}

TEST(UnitBaseName, KeepsNamesApartAndInsideTheFolder) {
    // The names are picked to collide under careless escaping. A blank is written as \x20, so "a
    // b" and the literal "a\x20b" would share a unit unless the backslash is escaped too. "A b"
    // shows that case is kept.
    const std::vector<std::string> names = {"12-16-2026_131700", "a b", "a\\x20b", "a/b",
                                            "../../x",           "a@b", "ä",       "A b"};
    std::set<std::string> units;
    for (const std::string& name : names) {
        const std::string unit = UnitBaseName(name);
        ASSERT_FALSE(unit.empty()) << name;
        // A slash would lead out of the unit folder, an '@' would make systemd take the unit for
        // an instance of a template, and a blank separates unit names in lists.
        EXPECT_EQ(unit.find('/'), std::string::npos) << unit;
        EXPECT_EQ(unit.find('@'), std::string::npos) << unit;
        EXPECT_EQ(unit.find(' '), std::string::npos) << unit;
        units.insert(unit);
    }
    // The set drops duplicates, so equal sizes mean that no two names ended in the same unit.
    EXPECT_EQ(units.size(), names.size());
    EXPECT_EQ(UnitBaseName("12-16-2026_131700"), "twinfold-12-16-2026_131700");
    // An empty result is the sign of a name that cannot be used. Here it answers an empty name and
    // one of 300 characters, longer than the 255 bytes Linux file systems commonly allow for a
    // file name.
    EXPECT_EQ(UnitBaseName(""), "");
    EXPECT_EQ(UnitBaseName(std::string(300, 'a')), "");
}

TEST(TimerUnit, GivesBackTheWorkItemItHolds) {
    // Each text holds something unit files treat specially: blanks at the edges are trimmed, '%'
    // starts a specifier, a backslash at the end joins the next line, '#' and ';' open comments,
    // and brackets open a section.
    for (const char* odd : {"plain", " edge blanks ", "50% \\ $HOME \"q\" 'x'", "ünïcode",
                            "ends with backslash\\", "#;[X-Twinfold]="}) {
        WorkItem item = Item(odd);
        item.application = std::string("/opt/") + odd;
        // The empty parameter has to survive as a word of its own; dropping it would shift the
        // ones after it.
        item.parameters = {"run", odd, "", "--tasklist", "/a b/c"};
        item.comment = odd;
        item.account = odd;
        const int days[7] = {1, 0, 0, 0, 0, 0, 1};
        // Monday and Sunday are the two ends of the day array, and 56 weeks and 23:59 are upper
        // limits, so the round trip also covers the edges of the trigger.
        ASSERT_TRUE(MakeTrigger(1, 56, 23, 59, days, {2030, 2, 28}, item.trigger));
        ASSERT_EQ(CheckWorkItem(item), 0) << odd;
        WorkItem read;
        ASSERT_EQ(ParseTimerUnit(TimerUnitText(item), read), 0) << odd;
        // The whole item is compared, so a field that is written but not read back, or the
        // reverse, shows up here.
        EXPECT_EQ(read, item) << odd;
    }
}

TEST(TimerUnit, RefusesWhatItCannotHoldOrReadBack) {
    WorkItem item = Item("x");
    item.name = "line\nbreak";
    EXPECT_EQ(CheckWorkItem(item), EINVAL);
    item = Item("x");
    item.parameters = {"tab\there"};
    EXPECT_EQ(CheckWorkItem(item), EINVAL);
    // The application must be an absolute path.
    item = Item("x", "relative/program");
    EXPECT_EQ(CheckWorkItem(item), EINVAL);

    WorkItem read;
    const std::string good = TimerUnitText(Item("x"));
    EXPECT_EQ(ParseTimerUnit(good, read), 0);
    // Each pair spoils one thing in a text that parses: an unknown type, an interval of 0, 30
    // February, an hour of one digit, a missing name, a name given twice, a malformed percent
    // sequence, and a section under another name.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"TriggerType=1", "TriggerType=4"},
             {"DaysInterval=1", "DaysInterval=0"},
             {"BeginDate=2026-12-16", "BeginDate=2026-02-30"},
             {"StartTime=09:30", "StartTime=9:30"},
             {"Name=x\n", ""},
             {"Name=x\n", "Name=x\nName=y\n"},
             {"Comment=Runs", "Comment=%zzRuns"},
             {"[X-Twinfold]", "[X-Other]"}}) {
        std::string text = good;
        const size_t at = text.find(from);
        // If the writer's text changes and a pattern is no longer found, the test stops here
        // instead of parsing the unspoiled text.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        EXPECT_EQ(ParseTimerUnit(text, read), EBADMSG) << to;
    }
}

class Scheduler : public ::testing::Test {
  protected:
    ScheduleSandbox sandbox;
    // The programs of these items are not there: whether systemd loads them is another test's.
    TaskScheduler scheduler{sandbox.UnitFolder(), NoManager, NobodyVerifies};

    // Goes through UnitBaseName, so names with blanks lead to their escaped files as well.
    std::string Unit(const std::string& name, const char* suffix) const {
        return sandbox.UnitFolder() + "/" + UnitBaseName(name) + suffix;
    }
    // systemd starts the units linked in timers.target.wants together with timers.target; a link
    // here is what makes a timer enabled without a running manager.
    std::string WantsLink(const std::string& name) const {
        return sandbox.UnitFolder() + "/timers.target.wants/" + UnitBaseName(name) + ".timer";
    }
};

TEST_F(Scheduler, CreatesBothUnitsAndTheLinkThatEnablesTheTimer) {
    // Clears Monday and sets Wednesday and Friday, so the outcome does not hang on what the array
    // held at the start.
    scheduler.WeeklyDays[0] = 0;
    scheduler.WeeklyDays[2] = 1;
    scheduler.WeeklyDays[4] = 1;
    ASSERT_EQ(
        scheduler.CreateWorkItem("12-16-2026_131700", 1, 2, 9, 30, "/opt/tf/Twinfold", {"-Scan"}),
        0);
    const std::string timer = ReadFile(Unit("12-16-2026_131700", ".timer"));
    // OnCalendar has no way to say every second week. The timer fires on each Wednesday and
    // Friday, and the ExecCondition in the service decides whether that week counts.
    EXPECT_NE(timer.find("OnCalendar=Wed,Fri *-*-* 09:30:00\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("WantedBy=timers.target\n"), std::string::npos);
    const std::string service = ReadFile(Unit("12-16-2026_131700", ".service"));
    // The colon before the command tells systemd not to replace variables in it, so a '$' in a
    // path or parameter stays as it is.
    EXPECT_NE(service.find("ExecStart=:\"/opt/tf/Twinfold\" \"-Scan\"\n"), std::string::npos)
        << service;
    // No folder was passed to CreateWorkItem: it is taken from the program's path, here /opt/tf
    // from /opt/tf/Twinfold.
    EXPECT_NE(service.find("WorkingDirectory=/opt/tf\n"), std::string::npos);
    EXPECT_NE(service.find("ExecCondition="), std::string::npos);

    char target[256] = {};
    // readlink adds no terminating zero. The zeroed buffer, with one byte held back from the size,
    // keeps the result a valid string.
    ASSERT_GT(readlink(WantsLink("12-16-2026_131700").c_str(), target, sizeof target - 1), 0);
    // The target is relative to the folder of the link, so the first step goes up from
    // timers.target.wants to the unit folder.
    EXPECT_STREQ(target, "../twinfold-12-16-2026_131700.timer");

    const WorkItemList list = scheduler.ListWorkItems("/opt/tf/Twinfold");
    ASSERT_EQ(list.error, 0);
    ASSERT_EQ(list.items.size(), 1u);
    const WorkItem& item = list.items[0].item;
    EXPECT_EQ(item.name, "12-16-2026_131700");
    EXPECT_EQ(item.workingFolder, "/opt/tf");
    EXPECT_EQ(item.parameters, std::vector<std::string>{"-Scan"});
    EXPECT_EQ(item.comment, "Runs Tidyhall at Scheduled Time.");
    EXPECT_EQ(item.account, CurrentUserName());
    EXPECT_EQ(item.flags, 0x2000u);
    EXPECT_EQ(item.trigger.daysOfTheWeek, 0x28);
    // This overload takes no begin date and uses the local date of the day the item is made.
    EXPECT_EQ(item.trigger.begin, LocalToday());
    EXPECT_STREQ(KindText(item.trigger.type), "Weekly");
}

TEST_F(Scheduler, AnExistingNameIsNotCreatedAgain) {
    ASSERT_EQ(scheduler.CreateWorkItem(Item("same")), 0);
    const std::string before = ReadFile(Unit("same", ".timer"));
    WorkItem other = Item("same", "/usr/bin/other");
    // Path and interval both differ from the first item, so an overwrite would change the text
    // compared below.
    other.trigger.daysInterval = 7;
    EXPECT_EQ(scheduler.CreateWorkItem(other), EEXIST);
    EXPECT_EQ(ReadFile(Unit("same", ".timer")), before);
}

TEST_F(Scheduler, ListsOnlyTheItemsOfTheGivenProgram) {
    ASSERT_EQ(scheduler.CreateWorkItem(Item("mine")), 0);
    ASSERT_EQ(scheduler.CreateWorkItem(Item("other program", "/usr/bin/other")), 0);
    // This path differs from the wanted one in a single letter's case and counts as another
    // program.
    ASSERT_EQ(scheduler.CreateWorkItem(Item("other case", "/opt/twinfold/twinfold")), 0);
    ASSERT_EQ(scheduler.CreateWorkItem(Item("also mine")), 0);
    // Files of other programs in the same folder are not looked at.
    WriteFile(sandbox.UnitFolder() + "/backup.timer", "[Timer]\nOnCalendar=daily\n");
    const WorkItemList list = scheduler.ListWorkItems("/opt/twinfold/Twinfold");
    ASSERT_EQ(list.error, 0);
    std::vector<std::string> names;
    for (const ListedItem& listed : list.items) {
        EXPECT_EQ(listed.error, 0);
        names.push_back(listed.item.name);
    }
    // The list comes back sorted and not in the order of creation: "also mine" was made last and
    // stands first.
    EXPECT_EQ(names, (std::vector<std::string>{"also mine", "mine"}));
}

TEST_F(Scheduler, ListsAUnitItCannotReadBackAsAFailure) {
    ASSERT_EQ(scheduler.CreateWorkItem(Item("good")), 0);
    WriteFile(sandbox.UnitFolder() + "/twinfold-damaged.timer", "[X-Twinfold]\nName=damaged\n");
    // A record that claims another work item's name than its file's.
    WriteFile(sandbox.UnitFolder() + "/twinfold-impostor.timer", TimerUnitText(Item("good")));
    const WorkItemList list = scheduler.ListWorkItems("/opt/twinfold/Twinfold");
    // Unreadable units stay in the list beside the good one, since their program cannot be known
    // and leaving them out would hide the damage.
    ASSERT_EQ(list.items.size(), 3u);
    // With no readable name, the file name is what identifies the entry.
    EXPECT_EQ(list.items[0].unitFile, "twinfold-damaged.timer");
    EXPECT_EQ(list.items[0].error, EBADMSG);
    EXPECT_EQ(list.items[1].item.name, "good");
    EXPECT_EQ(list.items[2].unitFile, "twinfold-impostor.timer");
    // The text parses, but its name "good" belongs to twinfold-good.timer. Taking it would list
    // one item twice, and a deletion by name would hit the wrong file.
    EXPECT_EQ(list.items[2].error, EBADMSG);
}

TEST_F(Scheduler, DeletesBothUnitsAndTheLinkAndFailsWhenTheItemIsGone) {
    ASSERT_EQ(scheduler.CreateWorkItem(Item("gone soon")), 0);
    ASSERT_EQ(scheduler.CreateWorkItem(Item("stays")), 0);
    EXPECT_EQ(scheduler.DeleteWorkItem("gone soon"), 0);
    // lstat looks at the link itself. stat would follow it and report a leftover link as gone once
    // its target was deleted.
    struct stat info {};
    EXPECT_NE(lstat(Unit("gone soon", ".timer").c_str(), &info), 0);
    EXPECT_NE(lstat(Unit("gone soon", ".service").c_str(), &info), 0);
    EXPECT_NE(lstat(WantsLink("gone soon").c_str(), &info), 0);
    EXPECT_EQ(lstat(WantsLink("stays").c_str(), &info), 0);
    // Removed already, by us or by another tool.
    EXPECT_EQ(scheduler.DeleteWorkItem("gone soon"), ENOENT);
    // Removes the timer alone; the service and the link are still there. The timer decides whether
    // the item exists, so the deletion below reports ENOENT.
    ASSERT_EQ(unlink(Unit("stays", ".timer").c_str()), 0);
    EXPECT_EQ(scheduler.DeleteWorkItem("stays"), ENOENT);
}

TEST_F(Scheduler, ActivatesAndSavesTheCurrentItem) {
    // With no current item there is nothing to save, and the answer is -1, not an errno value.
    EXPECT_EQ(scheduler.SaveWorkItem(), -1);
    EXPECT_EQ(scheduler.ActivateWorkItem("missing"), ENOENT);
    // A failed activation must not leave an empty or half-read item as the current one.
    EXPECT_FALSE(scheduler.CurrentWorkItem().has_value());
    ASSERT_EQ(scheduler.CreateWorkItem(Item("edited")), 0);
    // A second scheduler on the same folder has not seen the creation, so what it activates must
    // come from the files.
    TaskScheduler another(sandbox.UnitFolder(), NoManager, NobodyVerifies);
    ASSERT_EQ(another.ActivateWorkItem("edited"), 0);
    ASSERT_TRUE(another.CurrentWorkItem().has_value());
    EXPECT_EQ(*another.CurrentWorkItem(), Item("edited"));
    EXPECT_EQ(another.SaveWorkItem(), 0);
    // Saving an unchanged item gives the same text again, byte for byte.
    EXPECT_EQ(ReadFile(Unit("edited", ".timer")), TimerUnitText(Item("edited")));
}

TEST_F(Scheduler, EnablesThroughTheUserManagerWhenOneAnswers) {
    // The lambda holds this list by reference, so it has to outlive the scheduler and is declared
    // before it.
    std::vector<std::vector<std::string>> calls;
    TaskScheduler managed(
        sandbox.UnitFolder(),
        [&calls](const std::vector<std::string>& a) -> CommandOutput {
            calls.push_back(a);
            // Commands other than "show" succeed without output. Its answer is one block for each
            // unit, split by an empty line, and both blocks must say "loaded" for the item to be
            // kept.
            if (a.front() != "show") return {0, {}};
            return {0,
                    "Id=twinfold-managed.timer\nLoadState=loaded\nLoadError=\n\n"
                    "Id=twinfold-managed.service\nLoadState=loaded\nLoadError=\n"};
        },
        NobodyVerifies);
    ASSERT_EQ(managed.CreateWorkItem(Item("managed")), 0);
    // The order matters: the manager reads new files on daemon-reload, then tells whether both
    // units load, and the timer is enabled after that answer. Enabling first could start a timer
    // whose service is refused.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                         {"daemon-reload"},
                         {"show", "--property=Id,LoadState,LoadError", "--",
                          "twinfold-managed.timer", "twinfold-managed.service"},
                         {"enable", "--now", "twinfold-managed.timer"}}));
    // The manager made its own link; none of ours is added beside it.
    struct stat info {};
    // The fake manager makes no link at all, so one found here could only come from the scheduler.
    EXPECT_NE(lstat(WantsLink("managed").c_str(), &info), 0);
    calls.clear();
    ASSERT_EQ(managed.DeleteWorkItem("managed"), 0);
    // The timer is stopped and disabled while the manager still knows it. The reload comes last,
    // so that the manager drops the unit.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                         {"disable", "--now", "twinfold-managed.timer"}, {"daemon-reload"}}));
}

TEST_F(Scheduler, ReportsAUnitFolderItCannotWrite) {
    // A file where the folder should be fails for root as well.
    WriteFile(sandbox.dir() / "config/systemd", "not a folder");
    // Making the folder, creating and listing each report the same errno; for a listing it stands
    // in the list's own error, as there is no item to carry it.
    EXPECT_EQ(scheduler.EnsureScheduler(), ENOTDIR);
    EXPECT_EQ(scheduler.CreateWorkItem(Item("x")), ENOTDIR);
    EXPECT_EQ(scheduler.ListWorkItems("/opt/twinfold/Twinfold").error, ENOTDIR);
}

// systemd refused the units of install folders and names holding quotes, backslashes, '$' or
// bytes that are not UTF-8. Each case is installed for real, the units are made with the check
// that they load, and the command systemd parses out of them is run: the program must get its
// own folder, its path and its arguments byte for byte.
struct HostileCase {
    // Also serves as the test's name, so it is limited to letters, digits and underscores.
    const char* what;
    std::string folder;  // the install folder's last name
    bool launcher;       // a window start through the command-line launcher
    // gtest would otherwise print the struct in its own way, and some folders hold bytes that are
    // not UTF-8.
    friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.what; }
};

// Carries the parameter alone. The test builds its own sandbox and scheduler, because it needs the
// real load check that the Scheduler fixture replaces.
class HostilePaths : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePaths, RunTheProgramWithExactlyItsArguments) {
    const HostileCase& c = GetParam();
    ScheduleSandbox sandbox;
    const std::string folder = sandbox.dir() / ("inst/" + c.folder);
    const std::string program = folder + "/Twinfold";
    const std::string launcher = folder + "/twinfold-cli";
    // Both programs must exist and be executable, or systemd-analyze would refuse the units for
    // that reason instead of for their text.
    twinfold::test::WriteRecordingProgram(program);
    twinfold::test::WriteRecordingProgram(launcher);
    // Each word would change if one layer of quoting were wrong. A lone ";" separates commands in
    // ExecStart, "$$" and "%%" shrink to one character when they are unescaped, the empty word
    // vanishes without quotes, and \xff is not valid UTF-8.
    const std::vector<std::string> parameters = {"run",
                                                 "--tasklist",
                                                 "/x/$HOME/${HOME}/%h/\xff/\xfe\xff.tnd",
                                                 ";",
                                                 "\"q\"",
                                                 "",
                                                 "it's",
                                                 "back\\",
                                                 "$$",
                                                 "%%",
                                                 "\xc3\xa9t\xc3\xa9"};
    TaskScheduler scheduler(sandbox.UnitFolder(), NoManager);
    WorkItem item;
    // The item is made first and written later, which leaves room to set the launcher in between.
    ASSERT_TRUE(scheduler.MakeWorkItem("hostile", 0, 2, 9, 30, program, parameters, item));
    if (c.launcher) item.launcher = launcher;
    // Made only when systemd-analyze loads both units.
    ASSERT_EQ(scheduler.CreateWorkItem(item), 0) << scheduler.LastRefusal();

    const std::string service = sandbox.UnitFolder() + "/twinfold-hostile.service";
    const twinfold::test::SystemdReading read =
        twinfold::test::ReadAsSystemd(service, sandbox.dir());
    ASSERT_EQ(read.status, 0) << read.log;
    ASSERT_EQ(read.starts.size(), 1u) << read.log;
    ASSERT_EQ(read.conditions.size(), 1u) << read.log;  // every second day

    const std::string out = sandbox.dir() / "recorded";
    const twinfold::test::ScopedEnv recorder("TWINFOLD_TEST_OUT", out);
    // Without WorkingDirectory= a user service starts in the home folder.
    const std::string where =
        read.workingDirectory.empty() ? std::string("/") : read.workingDirectory;
    // What happens to a '$' at the start depends on the colon before the command, so the text of
    // the unit is looked at beside the parsed words.
    const std::vector<std::string> started = twinfold::test::SubstitutedAtStart(
        read.starts.front(),
        twinfold::test::MarkedWithoutVariables(ReadFile(service), "ExecStart"));
    ASSERT_EQ(twinfold::test::RunInFolder(started, where), 0);
    // The record is the working folder followed by the command's words. A direct start gives
    // folder, program, "run" and so on; through the launcher it is folder, launcher, "schedule",
    // "launch", program, "run".
    std::vector<std::string> expected = {folder};
    if (c.launcher) {
        expected.insert(expected.end(), {launcher, "schedule", "launch", program});
    } else {
        expected.push_back(program);
    }
    expected.insert(expected.end(), parameters.begin(), parameters.end());
    EXPECT_EQ(twinfold::test::RecordedWords(out), expected);
}

// The same parameters run against each folder name. In the UTF-8 case the literal is split before
// "de" because both letters are hex digits and would be read as part of the \xb6 escape.
INSTANTIATE_TEST_SUITE_P(
    Installs, HostilePaths,
    ::testing::Values(HostileCase{"plain", "plain", false},
                      HostileCase{"double_quote", "a\"quote", false},
                      HostileCase{"apostrophe", "Bob's apps", false},
                      HostileCase{"backslash", "back\\slash", false},
                      HostileCase{"dollar", "dollar$HOME and ${HOME} $$", false},
                      HostileCase{"percent", "100%n %%", false},
                      HostileCase{"blank_at_the_end", "ends in a blank ", false},
                      HostileCase{"backslash_at_the_end", "ends in\\", false},
                      HostileCase{"not_utf8", "\xff\xfe-latin1-\xe9", false},
                      HostileCase{"utf8",
                                  "\xc3\xbcn\xc3\xaf c\xc3\xb6"
                                  "de",
                                  false},
                      HostileCase{"semicolon", "semi;colon", false},
                      HostileCase{"launcher_plain", "plain", true},
                      HostileCase{"launcher_dollar_and_quote", "it's $HOME", true}),
    [](const ::testing::TestParamInfo<HostileCase>& param) {
        // gtest accepts letters, digits and underscores in these names and needs them to be
        // unique, so the folder itself could not be used.
        return std::string(param.param.what);
    });

// A control character in any value of a work item would end or break a line of its units:
// each one is refused, wherever it stands.
TEST(TimerUnit, RefusesAControlCharacterInEveryValue) {
    using Field = std::string WorkItem::*;
    // Pointers to members let one loop spoil each text field in turn. A new text field of WorkItem
    // needs a line here to be covered.
    const std::pair<const char*, Field> fields[] = {
        {"name", &WorkItem::name},
        {"application", &WorkItem::application},
        {"folder", &WorkItem::workingFolder},
        {"launcher", &WorkItem::launcher},
        {"comment", &WorkItem::comment},
        {"account", &WorkItem::account},
    };
    for (const auto& [what, field] : fields) {
        for (const char* odd : {"\n", "\r", "\t", "\x7f", "\x01"}) {
            SCOPED_TRACE(std::string(what) + " with " + std::to_string(odd[0]));
            WorkItem item = Item("x");
            item.launcher = "/opt/twinfold/twinfold-cli";
            EXPECT_EQ(CheckWorkItem(item), 0);  // the same item without it is taken
            // The value starts with a slash so that the path fields stay absolute; the control
            // character is then the one reason left for EINVAL.
            item.*field = "/opt/a" + std::string(odd) + "b";
            EXPECT_EQ(CheckWorkItem(item), EINVAL);
        }
    }
    WorkItem item = Item("x");
    // The parameters are a list and do not fit the table above. The bad one stands second, so
    // looking at the first alone would not find it.
    item.parameters = {"-Scan", "two\nlines"};
    EXPECT_EQ(CheckWorkItem(item), EINVAL);
}

// The day check of a start every second day, as systemd hands it to the shell: the script
// itself, with its '$' and '%' untouched; run as systemd runs it, it answers as the script does.
TEST(ServiceUnit, TheDayCheckReachesTheShellAsWritten) {
    ScheduleSandbox sandbox;
    // /bin/true stands in as a program that exists, because the real load check runs in this test.
    WorkItem item = Item("every-other-day", "/bin/true");
    item.workingFolder = "/";
    // An interval of 2 days is what brings in the day check; a daily start needs none.
    ASSERT_TRUE(MakeTrigger(0, 2, 9, 30, kNoDays, {2026, 12, 16}, item.trigger));
    const std::string script = DayCheckScript(item.trigger);
    // Guards the test's worth: if the script held no '%' or '$', its passing unchanged would show
    // nothing about their escaping.
    ASSERT_NE(script.find('%'), std::string::npos);
    ASSERT_NE(script.find('$'), std::string::npos);
    TaskScheduler scheduler(sandbox.UnitFolder(), NoManager);
    ASSERT_EQ(scheduler.CreateWorkItem(item), 0) << scheduler.LastRefusal();
    const std::string service = sandbox.UnitFolder() + "/twinfold-every-other-day.service";
    const twinfold::test::SystemdReading read =
        twinfold::test::ReadAsSystemd(service, sandbox.dir());
    ASSERT_EQ(read.status, 0) << read.log;
    ASSERT_EQ(read.conditions.size(), 1u) << read.log;
    const std::vector<std::string> condition = twinfold::test::SubstitutedAtStart(
        read.conditions.front(),
        twinfold::test::MarkedWithoutVariables(ReadFile(service), "ExecCondition"));
    EXPECT_EQ(condition, (std::vector<std::string>{"/bin/sh", "-c", script}));
    // The script's answer depends on today's date, so the two runs are compared with each other
    // and not with a fixed status.
    EXPECT_EQ(twinfold::test::RunInFolder(condition, "/"),
              twinfold::test::RunInFolder({"/bin/sh", "-c", script}, "/"));
}

TEST(CommandLineWords, TellWhatSystemdTakesAsItIs) {
    // Blanks, '$', '%', ';' and UTF-8 letters can be escaped or quoted in a unit and do not stop a
    // path from being plain.
    for (const char* plain : {"/opt/twinfold/Twinfold", "/a b/$x/%n/;/\xc3\xa9"}) {
        EXPECT_TRUE(IsPlainExecutablePath(plain)) << plain;
        EXPECT_TRUE(IsPlainWorkingFolder(plain)) << plain;
    }
    // Quotes and backslashes rule a path out as an executable, even though they are accepted for a
    // working folder below.
    for (const char* odd : {"/a\"b", "/it's", "/a\\b"})
        EXPECT_FALSE(IsPlainExecutablePath(odd)) << odd;
    for (const char* odd : {"relative", "/\xff", "/tab\there"}) {
        EXPECT_FALSE(IsPlainExecutablePath(odd)) << odd;
        EXPECT_FALSE(IsPlainWorkingFolder(odd)) << odd;
    }
    EXPECT_TRUE(IsPlainWorkingFolder("/a\"b'c\\d"));  // no quoting there: taken as it stands
    // A blank at the end of a line is trimmed and a backslash there joins the next line, so either
    // would change the folder.
    EXPECT_FALSE(IsPlainWorkingFolder("/ends in a blank "));
    EXPECT_FALSE(IsPlainWorkingFolder("/ends in\\"));
    // UTF-8 as systemd checks it: no overlong forms, surrogates or values past U+10FFFF.
    for (const char* bad :
         {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\x80",
          "a\xff"
          "b"}) {
        // In order: a slash in two and in three bytes, the surrogate U+D800, the value U+110000, a
        // sequence cut short, a continuation byte alone, and a stray byte between letters.
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
        // Invalid bytes are written as \x escapes, which keeps the unit file valid text and still
        // gives the program the raw byte.
        EXPECT_NE(QuoteCommandArgument(bad).find("\\x"), std::string::npos) << bad;
    }
    // Covers lengths of one to four bytes. The last one is U+D7FF, the highest value before the
    // surrogates.
    for (const char* good :
         {"", "plain", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf"}) {
        EXPECT_TRUE(IsValidUtf8(good)) << good;
        // Arguments are quoted even when they do not need it; for the empty one the quotes are
        // what makes it a word.
        EXPECT_EQ(QuoteCommandArgument(good), "\"" + std::string(good) + "\"");
    }
}

TEST_F(Scheduler, MakesTwoItemsOfOneSecondUnderTwoNames) {
    WorkItem first = Item("12-16-2026_131700");
    WorkItem second = first;
    WorkItem third = first;
    // The item is changed in place when its name is taken, so the caller learns the name that was
    // used. Counting starts at 2: the second item gets "-2" and the third "-3".
    ASSERT_EQ(scheduler.CreateWorkItemUnderFreeName(first), 0);
    ASSERT_EQ(scheduler.CreateWorkItemUnderFreeName(second), 0);
    ASSERT_EQ(scheduler.CreateWorkItemUnderFreeName(third), 0);
    EXPECT_EQ(first.name, "12-16-2026_131700");
    EXPECT_EQ(second.name, "12-16-2026_131700-2");
    EXPECT_EQ(third.name, "12-16-2026_131700-3");
    std::vector<std::string> names;
    for (const ListedItem& listed : scheduler.ListWorkItems("/opt/twinfold/Twinfold").items) {
        names.push_back(listed.item.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"12-16-2026_131700", "12-16-2026_131700-2",
                                               "12-16-2026_131700-3"}));
}

// A unit that systemd does not load: what an older version wrote for an install folder with
// a quote in it.
class NotLoading : public ::testing::Test {
  protected:
    // The item is first made properly, which gives a sound timer and link. Then the service alone
    // is overwritten with one that puts the apostrophe of the path straight into ExecStart.
    void SetUp() override {
        // The program really exists, so the refusal can only be about how the unit is written.
        twinfold::test::WriteRecordingProgram(program);
        ASSERT_EQ(scheduler.CreateWorkItem("old", 0, 1, 9, 30, program, {"-Scan"}), 0);
        WriteFile(sandbox.UnitFolder() + "/twinfold-old.service",
                  "[Service]\nType=exec\nExecStart=\"" + program + "\" \"-Scan\"\n");
    }

    // Each member uses the ones above it: program is built from sandbox.dir() and the scheduler
    // from sandbox.UnitFolder().
    ScheduleSandbox sandbox;
    std::string program = sandbox.dir() / "it's here/Twinfold";
    TaskScheduler scheduler{sandbox.UnitFolder(), NoManager};
};

TEST_F(NotLoading, IsListedAsRefusedWithSystemdsReason) {
    // Uses the same program and folder as the refused item. That it loads shows the current way of
    // writing the unit copes with the apostrophe.
    ASSERT_EQ(scheduler.CreateWorkItem("good", 0, 1, 9, 30, program, {"-Scan"}), 0);
    const WorkItemList list = scheduler.ListWorkItems(program);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].item.name, "good");
    EXPECT_EQ(list.items[0].load.state, UnitLoad::kLoaded) << list.items[0].load.reason;
    EXPECT_EQ(list.items[1].item.name, "old");
    EXPECT_EQ(list.items[1].load.state, UnitLoad::kRefused);
    EXPECT_NE(list.items[1].load.reason.find("twinfold-old.service"), std::string::npos)
        << list.items[1].load.reason;
    // The good one is not blamed for the other's fault, nor the other way round.
    EXPECT_EQ(list.items[1].load.reason.find("twinfold-good"), std::string::npos);
}

TEST_F(NotLoading, IsRemovedAllTheSame) {
    // Deleting must not depend on the load check, or a refused item could never be removed.
    EXPECT_EQ(scheduler.DeleteWorkItem("old"), 0);
    EXPECT_TRUE(scheduler.ListWorkItems(program).items.empty());
    EXPECT_TRUE(
        twinfold::test::ListingOrder(sandbox.UnitFolder() + "/timers.target.wants").empty());
}

TEST_F(NotLoading, AUserManagerSaysSoToo) {
    // A manager that answers is enough: the verify function fails the test if it is called at all.
    TaskScheduler managed(
        sandbox.UnitFolder(),
        [](const std::vector<std::string>& a) -> CommandOutput {
            if (a.front() != "show") return {0, {}};
            return {0,
                    "Id=twinfold-old.timer\nLoadState=loaded\nLoadError=\n\n"
                    "Id=twinfold-old.service\nLoadState=bad-setting\n"
                    "LoadError=org.freedesktop.systemd1.BadSetting \"Unit twinfold-old.service "
                    "has a bad unit file setting.\"\n"};
        },
        [](const std::vector<std::string>&) -> CommandOutput {
            ADD_FAILURE() << "the manager answered";
            return {};
        });
    const WorkItemList list = managed.ListWorkItems(program);
    ASSERT_EQ(list.items.size(), 1u);
    // The timer is loaded and the service is not. One refused unit is enough to refuse the item.
    EXPECT_EQ(list.items[0].load.state, UnitLoad::kRefused);
    // The reason carries both the state and the manager's message, so neither half of the answer
    // is lost.
    EXPECT_NE(list.items[0].load.reason.find("bad-setting"), std::string::npos);
    EXPECT_NE(list.items[0].load.reason.find("bad unit file setting"), std::string::npos);
}

TEST(LoadCheck, ANewItemSystemdRefusesIsNotMadeAndAnUnknownAnswerRefusesNothing) {
    ScheduleSandbox sandbox;
    // The program is not there: systemd-analyze refuses the service.
    TaskScheduler scheduler(sandbox.UnitFolder(), NoManager);
    // ENOEXEC tells a refusal by systemd apart from a file error; the explanation is kept in
    // LastRefusal().
    EXPECT_EQ(scheduler.CreateWorkItem("gone", 0, 1, 9, 30, sandbox.dir() / "gone/Twinfold", {}),
              ENOEXEC);
    EXPECT_NE(scheduler.LastRefusal().find("twinfold-gone.service"), std::string::npos)
        << scheduler.LastRefusal();
    // The units written for the check are taken away again. The folder for the links may stay, as
    // long as no unit is left beside it.
    EXPECT_TRUE(twinfold::test::ListingOrder(sandbox.UnitFolder()).empty() ||
                twinfold::test::ListingOrder(sandbox.UnitFolder()) ==
                    std::vector<std::string>{"timers.target.wants"});
    EXPECT_FALSE(scheduler.CurrentWorkItem().has_value());

    // A verify that fails without naming the units (its own trouble) refuses nothing.
    TaskScheduler troubled(sandbox.UnitFolder(), NoManager,
                           [](const std::vector<std::string>&) -> CommandOutput {
                               return {1, "Failed to initialize manager: No such device\n"};
                           });
    // The item is the one refused above and now it is made. This also shows that the first attempt
    // left no timer behind, which would have given EEXIST.
    EXPECT_EQ(troubled.CreateWorkItem("gone", 0, 1, 9, 30, sandbox.dir() / "gone/Twinfold", {}), 0);
}

// Files named like ours that are not small regular files are skipped, never read to the end
// or waited on.
TEST_F(Scheduler, SkipsBrokenFilesNamedLikeUnits) {
    ASSERT_EQ(scheduler.CreateWorkItem(Item("good")), 0);
    const std::string folder = sandbox.UnitFolder();
    // Opening a FIFO for reading normally waits for a writer, /dev/zero never ends, and a folder
    // cannot be read as a file.
    ASSERT_EQ(mkfifo((folder + "/twinfold-fifo.timer").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "/twinfold-zero.timer").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/twinfold-folder.timer").c_str(), 0755), 0);
    {
        // Sparse: huge without taking the room.
        const std::string huge = folder + "/twinfold-huge.timer";
        WriteFile(huge, TimerUnitText(Item("huge")));
        // The size becomes 2 to the power of 34 bytes, 16 GiB; the cast matters because that shift
        // would overflow an int. The file still begins with a valid record, so its size alone can
        // be the reason to skip it.
        ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 34), 0);
    }
    // A good timer whose service is a FIFO: systemd is not asked, it would wait on it.
    ASSERT_EQ(scheduler.CreateWorkItem(Item("fifo service")), 0);
    const std::string service = folder + "/" + UnitBaseName("fifo service") + ".service";
    // The service is swapped after the creation, because creating the item writes a regular file
    // there.
    ASSERT_EQ(unlink(service.c_str()), 0);
    ASSERT_EQ(mkfifo(service.c_str(), 0644), 0);

    const WorkItemList list = scheduler.ListWorkItems("/opt/twinfold/Twinfold");
    ASSERT_EQ(list.error, 0);
    std::map<std::string, ListedItem> byFile;
    for (const ListedItem& listed : list.items) byFile[listed.unitFile] = listed;
    // The six are the good item, the one with the FIFO service, and the FIFO, the link, the folder
    // and the huge file.
    ASSERT_EQ(byFile.size(), 6u);
    EXPECT_EQ(byFile["twinfold-fifo.timer"].error, EINVAL);
    // The link is judged by what it points to: a device is not a regular file, the same answer as
    // for the FIFO.
    EXPECT_EQ(byFile["twinfold-zero.timer"].error, EINVAL);
    EXPECT_EQ(byFile["twinfold-folder.timer"].error, EISDIR);
    EXPECT_EQ(byFile["twinfold-huge.timer"].error, EFBIG);
    EXPECT_EQ(UnitFileProblem(EINVAL), "not a regular file");
    EXPECT_EQ(byFile["twinfold-good.timer"].error, 0);
    const ListedItem& fifoService = byFile["twinfold-fifo\\x20service.timer"];
    // The timer itself reads well, so the entry has no error; the trouble with the service is told
    // through the load state instead.
    EXPECT_EQ(fifoService.error, 0);
    EXPECT_EQ(fifoService.load.state, UnitLoad::kRefused);
    EXPECT_NE(fifoService.load.reason.find("not a regular file"), std::string::npos);

    // Activation by name applies the same checks as the listing and returns the same errors.
    EXPECT_EQ(scheduler.ActivateWorkItem("fifo"), EINVAL);
    EXPECT_EQ(scheduler.ActivateWorkItem("zero"), EINVAL);
    EXPECT_EQ(scheduler.ActivateWorkItem("huge"), EFBIG);
    // And each can be removed; a manager is asked to disable none of them but the small
    // regular timer, since it would have to read the file.
    std::vector<std::string> disabled;
    TaskScheduler managed(
        folder,
        [&disabled](const std::vector<std::string>& a) -> CommandOutput {
            // The unit's name is the last word of the command, as in {"disable", "--now",
            // "twinfold-managed.timer"}.
            if (a.front() == "disable") disabled.push_back(a.back());
            return {0, {}};
        },
        NobodyVerifies);
    for (const char* name : {"fifo", "zero", "folder", "huge", "fifo service"}) {
        // Four of the five are removed with 0. A folder is not something unlink can delete, so
        // that one reports EISDIR.
        EXPECT_EQ(managed.DeleteWorkItem(name), name == std::string("folder") ? EISDIR : 0) << name;
    }
    EXPECT_EQ(disabled, std::vector<std::string>{"twinfold-fifo\\x20service.timer"});
}

TEST(UserUnitFolder, FollowsXdgConfigHome) {
    ScheduleSandbox sandbox;
    EXPECT_EQ(UserUnitFolder(), sandbox.UnitFolder());
    // The XDG rules say to ignore a relative XDG_CONFIG_HOME, so the path falls back to .config
    // below HOME. Both variables are set for this scope alone.
    const twinfold::test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    const twinfold::test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(UserUnitFolder(), "/home/someone/.config/systemd/user");
}

}  // namespace
