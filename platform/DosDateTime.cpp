#include "platform/DosDateTime.h"

#include <atomic>
#include <cstdio>

namespace twinfold {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

int32_t ClampedFromLocal(const struct tm& local) {
    const int year = local.tm_year + 1900;
    if (year < kFirstYear) {
        return PackDosDateTime({kFirstYear, 1, 1, 0, 0, 0});
    }
    if (year > kLastYear) {
        return PackDosDateTime({kLastYear, 12, 31, 23, 59, 58});
    }
    // A leap second (tm_sec 60) stays inside the minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return PackDosDateTime(
        {year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second});
}

// localtime_r is the hot spot of a scan: every listed entry needs it. Within one quarter
// hour of UTC the offset to local time cannot change (time zones switch on quarter hours
// at the finest), so the last quarter's offset is reused. The cache is per thread, and
// it is dropped when the process's notion of the time zone may have changed (tzset).
struct OffsetCache {
    time_t quarter = -1;
    long offset = 0;
    int generation = -1;
};

std::atomic<int> g_zoneGeneration{0};
thread_local OffsetCache t_cache;

constexpr time_t kQuarter = 15 * 60;

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

int32_t PackDosDateTime(const DosDateTimeParts& p) {
    const uint32_t date = (static_cast<uint32_t>(p.year - kFirstYear) << 9) |
                          (static_cast<uint32_t>(p.month) << 5) | static_cast<uint32_t>(p.day);
    const uint32_t time = (static_cast<uint32_t>(p.hour) << 11) |
                          (static_cast<uint32_t>(p.minute) << 5) |
                          static_cast<uint32_t>(p.second / 2);
    return static_cast<int32_t>((date << 16) | time);
}

DosDateTimeParts UnpackDosDateTime(int32_t dos) {
    const auto value = static_cast<uint32_t>(dos);
    const uint32_t date = value >> 16;
    const uint32_t time = value & 0xFFFFu;
    DosDateTimeParts p;
    p.year = static_cast<int>(date >> 9) + kFirstYear;
    p.month = static_cast<int>((date >> 5) & 0x0Fu);
    p.day = static_cast<int>(date & 0x1Fu);
    p.hour = static_cast<int>(time >> 11);
    p.minute = static_cast<int>((time >> 5) & 0x3Fu);
    p.second = static_cast<int>(time & 0x1Fu) * 2;
    return p;
}

int32_t DosDateTimeFromUnix(time_t seconds) {
    OffsetCache& cache = t_cache;
    const int generation = g_zoneGeneration.load(std::memory_order_relaxed);
    const time_t quarter = seconds >= 0 ? seconds / kQuarter : -1;
    struct tm local {};
    if (quarter >= 0 && cache.quarter == quarter && cache.generation == generation) {
        const time_t shifted = seconds + cache.offset;
        gmtime_r(&shifted, &local);
        return ClampedFromLocal(local);
    }
    if (localtime_r(&seconds, &local) == nullptr) {
        return PackDosDateTime({kFirstYear, 1, 1, 0, 0, 0});
    }
    cache.quarter = quarter;
    cache.offset = local.tm_gmtoff;
    cache.generation = generation;
    return ClampedFromLocal(local);
}

time_t UnixFromDosDateTime(int32_t dos) {
    const DosDateTimeParts p = UnpackDosDateTime(dos);
    // mktime would quietly move a day that does not exist (30 February) into the next month.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) ||
        p.hour > 23 || p.minute > 59 || p.second > 59) {
        return -1;
    }
    const auto localTime = [&](int minute, int second) {
        struct tm local {};
        local.tm_year = p.year - 1900;
        local.tm_mon = p.month - 1;
        local.tm_mday = p.day;
        local.tm_hour = p.hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return mktime(&local);
    };
    // mktime looks at the zone file on every call; a run converts thousands of times of the
    // same hours. An hour with no change of offset inside is kept by its start.
    struct HourCache {
        int32_t hour = -1;  // the DOS value's date and hour bits
        time_t start = 0;
    };
    thread_local HourCache t_hour;
    const int32_t hourKey = static_cast<int32_t>(static_cast<uint32_t>(dos) >> 11);
    if (t_hour.hour != hourKey) {
        const time_t start = localTime(0, 0);
        const time_t end = localTime(59, 58);
        if (start == -1 || end - start != 59 * 60 + 58) {
            return localTime(p.minute, p.second);
        }
        t_hour = {hourKey, start};
    }
    return t_hour.start + p.minute * 60 + p.second;
}

namespace {

// The decimal number of `digits` characters at `offset`; false unless all are digits.
bool NumberAt(std::string_view text, size_t offset, size_t digits, int& value) {
    value = 0;
    for (size_t i = offset; i < offset + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

int CompareFileTimes(int32_t dosA, int64_t nsA, int32_t dosB, int64_t nsB) {
    static const int32_t first = PackDosDateTime({1980, 1, 1, 0, 0, 0});
    static const int32_t last = PackDosDateTime({2107, 12, 31, 23, 59, 58});
    const bool clamped = dosA == first || dosA == last || dosB == first || dosB == last;
    if (nsA <= 0 || nsB <= 0 || clamped) {
        return CompareDosDateTimes(dosA, dosB);
    }
    constexpr int64_t kStep = 2'000'000'000;
    const int64_t stepA = nsA / kStep;
    const int64_t stepB = nsB / kStep;
    return stepA < stepB ? -1 : (stepA > stepB ? 1 : 0);
}

bool ParseDosDateTimeText(std::string_view text, int32_t& dos) {
    // "MM-DD-YYYY hh:mm" read by position; the separators are not looked at.
    DosDateTimeParts p;
    if (text.size() != 16 || !NumberAt(text, 0, 2, p.month) || !NumberAt(text, 3, 2, p.day) ||
        !NumberAt(text, 6, 4, p.year) || !NumberAt(text, 11, 2, p.hour) ||
        !NumberAt(text, 14, 2, p.minute)) {
        return false;
    }
    if (p.year < kFirstYear || p.year > kLastYear || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > DaysInMonth(p.year, p.month) || p.hour > 23 || p.minute > 59) {
        return false;
    }
    dos = PackDosDateTime(p);
    return true;
}

std::string FormatDosDateTimeIso(int32_t dos) {
    const DosDateTimeParts p = UnpackDosDateTime(dos);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
    return text;
}

void ResetLocalTimeZoneCache() {
    tzset();
    g_zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace twinfold
