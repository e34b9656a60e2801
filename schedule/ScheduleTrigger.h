#pragma once

#include <cstdint>
#include <string>

// The one trigger of a scheduled start, as the Task Scheduler records it, and the rules by
// which it fires. Nothing here reads the clock: "today" is always given.

namespace twinfold::schedule {

// The trigger types a work item can have; the numbers are the Task Scheduler's.
enum class TriggerType : int {
    kDaily = 1,        // every DaysInterval days from the begin date
    kWeekly = 2,       // the DaysOfTheWeek of every WeeksInterval-th week from the begin week
    kMonthlyDate = 3,  // the Days of every month in Months; a month without the day is skipped
};

// Days-of-the-week bits of a weekly trigger.
inline constexpr uint16_t kSunday = 0x1;
inline constexpr uint16_t kMonday = 0x2;
inline constexpr uint16_t kTuesday = 0x4;
inline constexpr uint16_t kWednesday = 0x8;
inline constexpr uint16_t kThursday = 0x10;
inline constexpr uint16_t kFriday = 0x20;
inline constexpr uint16_t kSaturday = 0x40;
inline constexpr uint16_t kAllMonths = 0xFFF;

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct Trigger {
    TriggerType type = TriggerType::kDaily;
    CivilDate begin;
    int startHour = 0;
    int startMinute = 0;
    int daysInterval = 0;        // daily: 1-365
    int weeksInterval = 0;       // weekly: 1-56
    uint16_t daysOfTheWeek = 0;  // weekly: the bits above
    uint32_t days = 0;           // monthly: bit n-1 for day n
    uint16_t months = 0;         // monthly: bit 0 January ... bit 11 December
    friend bool operator==(const Trigger&, const Trigger&) = default;
};

// The trigger the schedule editor's choice makes: kind 0 daily every n days, 1 weekly every n
// weeks on the ticked days (weeklyDays: seven 0/1 flags, Monday first), 2 monthly on day n.
// False when the kind or n is out of its range.
[[nodiscard]] bool MakeTrigger(int kind, int n, int startHour, int startMinute,
                               const int (&weeklyDays)[7], const CivilDate& today,
                               Trigger& trigger);

// True when every field lies in its range for the trigger's type.
[[nodiscard]] bool IsValidTrigger(const Trigger& trigger);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
[[nodiscard]] int64_t DayNumber(const CivilDate& date);
// The date of a day number.
[[nodiscard]] CivilDate DateOfDayNumber(int64_t dayNumber);
[[nodiscard]] bool IsValidDate(const CivilDate& date);

// True when the trigger starts its program on the date (at its start time).
[[nodiscard]] bool FiresOn(const Trigger& trigger, const CivilDate& date);

// "Daily", "Weekly" or "Monthly".
[[nodiscard]] const char* KindText(TriggerType type);

// The systemd calendar expression of the days on which the trigger may fire, at its start
// time. Where it says more days than the trigger fires on, DayCheckScript() says which.
[[nodiscard]] std::string CalendarExpression(const Trigger& trigger);

// A POSIX shell script that exits 0 when the trigger fires today (as `date` tells it) and 1
// otherwise, for the days the calendar expression cannot tell apart; empty when the calendar
// expression is exact.
[[nodiscard]] std::string DayCheckScript(const Trigger& trigger);

}  // namespace twinfold::schedule
