/*
 * Decides on which days a schedule starts its program and puts that rule into forms systemd can
 * run. MakeTrigger() turns the editor's choice into a checked Trigger. FiresOn() answers for a
 * given date, while CalendarExpression() and DayCheckScript() share the rule between them: the
 * expression picks weekdays, months and days of the month, and the script counts intervals. The
 * counting rests on whole days from 1970-01-01, worked out both in C++ and in shell arithmetic,
 * and the two must stay in step.
 */
#include "schedule/ScheduleTrigger.h"

#include <cstdio>

namespace twinfold::schedule {

namespace {

// C++ division rounds toward zero; this rounds down, so that days before 1970 fall in the right
// week or era: FloorDiv(-1, 7) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 0 for Sunday ... 6 for Saturday; 1970-01-01 was a Thursday.
int WeekdayOf(int64_t dayNumber) { return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7); }

// The weeks begin on Sunday, the first bit of the trigger's days of the week.
int64_t WeekOf(int64_t dayNumber) { return FloorDiv(dayNumber + 4, 7); }

// The month must be 1 to 12, for it indexes the table unchecked; IsValidDate() tests it first.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "a,b,c" of the set bits' numbers (bit 0 is `first`), or "*" when all `count` bits are set.
std::string BitList(uint32_t bits, int count, int first) {
    // Shifting a 32-bit value by 32 is undefined, so that width has its own mask. Bits 0 and 2
    // with `first` 1 give "1,3"; no bits give an empty string.
    if (bits == (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1)) {
        return "*";
    }
    std::string list;
    for (int i = 0; i < count; ++i) {
        if ((bits & (1u << i)) != 0) {
            if (!list.empty()) list += ',';
            list += std::to_string(i + first);
        }
    }
    return list;
}

// The shell's arithmetic for today's day number, the same as DayNumber() computes.
constexpr const char* kTodayScript =
    "set -- $(date '+%Y %-m %-d'); y=$(($1 - ($2 <= 2))); m=$2; d=$3; e=$((y / 400)); "
    "o=$((y - e * 400)); "
    "n=$((e * 146097 + o * 365 + o / 4 - o / 100 + (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + "
    "d - 1 - 719468)); ";

}  // namespace

// Years are taken to begin in March, which puts the leap day last, and are grouped in eras of 400
// years or 146097 days. For 2024-02-29, y is 2023, era 5, yearOfEra 23 and dayOfYear 365, so
// dayOfEra is 8765 and the result is 730485 + 8765 - 719468 = 19782.
int64_t DayNumber(const CivilDate& date) {
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t m = date.month;
    const int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate DateOfDayNumber(int64_t dayNumber) {
    const int64_t z = dayNumber + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term keeps the era's final day,
    // 146096, in year 399; without it the quotient would be 400.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return CivilDate{year, month, day};
}

bool IsValidDate(const CivilDate& date) {
    return date.year >= 1970 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

bool MakeTrigger(int kind, int n, int startHour, int startMinute, const int (&weeklyDays)[7],
                 const CivilDate& today, Trigger& trigger) {
    Trigger made;
    made.begin = today;
    made.startHour = startHour;
    made.startMinute = startMinute;
    switch (kind) {
        case 0:
            made.type = TriggerType::kDaily;
            made.daysInterval = n;
            break;
        case 1: {
            made.type = TriggerType::kWeekly;
            made.weeksInterval = n;
            // The flags run Monday to Sunday; the bits run Sunday to Saturday.
            static constexpr uint16_t kBits[7] = {kMonday, kTuesday,  kWednesday, kThursday,
                                                  kFriday, kSaturday, kSunday};
            for (int i = 0; i < 7; ++i) {
                // Only the value 1 ticks a day. With no day ticked the trigger is still valid, but
                // it never fires.
                if (weeklyDays[i] == 1) made.daysOfTheWeek |= kBits[i];
            }
            break;
        }
        case 2:
            made.type = TriggerType::kMonthlyDate;
            // The guard keeps the shift in range; any other n leaves days at 0, which
            // IsValidTrigger() refuses.
            if (n >= 1 && n <= 31) made.days = 1u << (n - 1);
            made.months = kAllMonths;
            break;
        default:
            return false;
    }
    if (!IsValidTrigger(made)) {
        return false;
    }
    trigger = made;
    return true;
}

bool IsValidTrigger(const Trigger& trigger) {
    if (!IsValidDate(trigger.begin) || trigger.startHour < 0 || trigger.startHour > 23 ||
        trigger.startMinute < 0 || trigger.startMinute > 59) {
        return false;
    }
    // From here only the fields that the type uses are checked; the others may hold anything.
    switch (trigger.type) {
        case TriggerType::kDaily:
            return trigger.daysInterval >= 1 && trigger.daysInterval <= 365;
        case TriggerType::kWeekly:
            return trigger.weeksInterval >= 1 && trigger.weeksInterval <= 56 &&
                   (trigger.daysOfTheWeek & ~0x7F) == 0;
        case TriggerType::kMonthlyDate:
            return trigger.days != 0 && (trigger.days >> 31) == 0 && trigger.months != 0 &&
                   (trigger.months & ~kAllMonths) == 0;
    }
    return false;
}

bool FiresOn(const Trigger& trigger, const CivilDate& date) {
    const int64_t day = DayNumber(date);
    const int64_t begin = DayNumber(trigger.begin);
    if (day < begin) {
        return false;
    }
    switch (trigger.type) {
        case TriggerType::kDaily:
            return trigger.daysInterval > 0 && (day - begin) % trigger.daysInterval == 0;
        case TriggerType::kWeekly:
            // Counts calendar weeks, not spans of seven days from the begin date: with an interval
            // of 2 and a begin on Wednesday 2024-01-03, Sunday the 7th lies in a skipped week and
            // Sunday the 14th in one that fires.
            return trigger.weeksInterval > 0 &&
                   (trigger.daysOfTheWeek & (1u << WeekdayOf(day))) != 0 &&
                   (WeekOf(day) - WeekOf(begin)) % trigger.weeksInterval == 0;
        case TriggerType::kMonthlyDate:
            return (trigger.days & (1u << (date.day - 1))) != 0 &&
                   (trigger.months & (1u << (date.month - 1))) != 0;
    }
    return false;
}

const char* KindText(TriggerType type) {
    switch (type) {
        case TriggerType::kDaily:
            return "Daily";
        case TriggerType::kWeekly:
            return "Weekly";
        case TriggerType::kMonthlyDate:
            return "Monthly";
    }
    return "";
}

std::string CalendarExpression(const Trigger& trigger) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", trigger.startHour, trigger.startMinute);
    switch (trigger.type) {
        case TriggerType::kDaily:
            break;
        case TriggerType::kWeekly:
            // Monday and Friday at 8:30 give "Mon,Fri *-*-* 08:30:00". With no day set, the result
            // is the expression for every day, and DayCheckScript() turns each of them down with
            // "exit 1".
            if (trigger.daysOfTheWeek != 0) {
                static constexpr const char* kNames[7] = {"Sun", "Mon", "Tue", "Wed",
                                                          "Thu", "Fri", "Sat"};
                std::string days;
                for (int i = 0; i < 7; ++i) {
                    if ((trigger.daysOfTheWeek & (1u << i)) != 0) {
                        if (!days.empty()) days += ',';
                        days += kNames[i];
                    }
                }
                return days + " *-*-* " + time;
            }
            break;
        case TriggerType::kMonthlyDate:
            return "*-" + BitList(trigger.months, 12, 1) + "-" + BitList(trigger.days, 31, 1) +
                   " " + time;
    }
    return std::string("*-*-* ") + time;
}

std::string DayCheckScript(const Trigger& trigger) {
    const std::string begin = std::to_string(DayNumber(trigger.begin));
    switch (trigger.type) {
        case TriggerType::kDaily:
            if (trigger.daysInterval <= 1) return {};
            // The shell works out n afresh on each run. With begin 19782 and an interval of 3,
            // days 19782 and 19785 pass and 19783 does not.
            return std::string(kTodayScript) + "test $((n >= " + begin + " && (n - " + begin +
                   ") % " + std::to_string(trigger.daysInterval) + " == 0)) = 1";
        case TriggerType::kWeekly:
            if (trigger.daysOfTheWeek == 0) {
                // No day ticked: the trigger never fires.
                return "exit 1";
            }
            if (trigger.weeksInterval <= 1) return {};
            // Weeks begin on Sunday: day n lies in week (n + 4) / 7.
            return std::string(kTodayScript) + "test $((n >= " + begin + " && ((n + 4) / 7 - (" +
                   begin + " + 4) / 7) % " + std::to_string(trigger.weeksInterval) + " == 0)) = 1";
        case TriggerType::kMonthlyDate:
            return {};
    }
    return {};
}

}  // namespace twinfold::schedule
