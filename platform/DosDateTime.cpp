#include "platform/DosDateTime.h"

#include <atomic>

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
    struct tm local {};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    local.tm_isdst = -1;
    return mktime(&local);
}

void ResetLocalTimeZoneCache() {
    tzset();
    g_zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace twinfold
