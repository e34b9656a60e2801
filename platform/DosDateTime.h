#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// File times in the 32-bit DOS form of the local time: the date in the upper 16 bits
// (year since 1980 in bits 25-31, month 21-24, day 16-20), the time in the lower 16 bits
// (hours 11-15, minutes 5-10, seconds / 2 in 0-4). Two-second resolution. Values order as
// unsigned 32-bit numbers: from 2044 on the year sets the top bit, which a signed comparison
// would take for a time before 1980.

namespace twinfold {

struct DosDateTimeParts {
    int year = 1980;  // 1980..2107
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;  // even, 0..58
};

// -1, 0 or 1 as `a` is earlier than, the same as or later than `b`.
[[nodiscard]] constexpr int CompareDosDateTimes(int32_t a, int32_t b) {
    const auto ua = static_cast<uint32_t>(a);
    const auto ub = static_cast<uint32_t>(b);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

// -1, 0 or 1 as a file written at `a` was written before, in the same two-second step as, or
// after one written at `b`, each given as its DOS value and its time in nanoseconds since the
// epoch (0: not known). The steps are counted in UTC where both times are known, so the hour
// that repeats when the clocks go back does not make two different times one; a time not
// known to the nanosecond, or clamped to either end of the DOS range, compares as its DOS
// value. Local offsets are whole minutes, so every other pair compares as its DOS values do.
[[nodiscard]] int CompareFileTimes(int32_t dosA, int64_t nsA, int32_t dosB, int64_t nsB);

// Packs calendar parts as they stand; the seconds are rounded down to an even number.
[[nodiscard]] int32_t PackDosDateTime(const DosDateTimeParts& parts);
[[nodiscard]] DosDateTimeParts UnpackDosDateTime(int32_t dos);

// A point in time (seconds since the epoch) as the DOS form of its local time. Times before
// 1980 clamp to 1980-01-01 00:00:00, times after 2107 to 2107-12-31 23:59:58.
[[nodiscard]] int32_t DosDateTimeFromUnix(time_t seconds);

// A time of the file system as nanoseconds since the epoch (UTC): the full precision that
// two files' times are told apart by, whatever the local clock did in between.
[[nodiscard]] inline int64_t UnixNanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The point in time a DOS value stands for in local time; the system decides whether
// daylight saving time applies. Returns -1 for a value that names no calendar time.
[[nodiscard]] time_t UnixFromDosDateTime(int32_t dos);

// Reads a local date and time written "MM-DD-YYYY hh:mm" into the DOS form: sixteen
// characters, the numbers by position (month 1-2, day 4-5, year 7-10, hour 12-13, minute
// 15-16), whatever stands between them. False for text that does not name a valid date and
// time between 1980 and 2107. The one reader of this form: the job editor, the settings
// helper and the command line all use it.
[[nodiscard]] bool ParseDosDateTimeText(std::string_view text, int32_t& dos);

// Writes a DOS value as "YYYY-MM-DDThh:mm:ss".
[[nodiscard]] std::string FormatDosDateTimeIso(int32_t dos);

// Re-reads the time zone (TZ) after the process changed it; conversions cache the current
// offset per thread and would otherwise keep the old zone for up to a quarter hour of input.
void ResetLocalTimeZoneCache();

}  // namespace twinfold
