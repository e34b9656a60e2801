#include "engine/UFileOper.h"

#include <string>
#include <vector>

#include "jobs/UTSyncTask.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"

namespace twinfold {

namespace {

constexpr int64_t kUnset = -1;

// A limit pair describes the window a value must lie in; an unset limit does not bound it.
// Values equal to a limit lie inside.
bool OutsideWindow(int64_t value, int64_t min, int64_t max) {
    return (min != kUnset && value < min) || (max != kUnset && value > max);
}

// The same for DOS date-times, which order as unsigned numbers; -1 (unset) names no
// calendar time, so it never stands for a real limit.
bool OutsideTimeWindow(int32_t time, int32_t min, int32_t max) {
    return (min != kUnset && CompareDosDateTimes(time, min) < 0) ||
           (max != kUnset && CompareDosDateTimes(time, max) > 0);
}

bool AnyOccursIn(const std::vector<std::string>& patterns, std::string_view name) {
    for (const std::string& pattern : patterns) {
        if (name.find(pattern) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool TBeenTortured::IsIncluded(std::string_view name, int32_t time, int64_t size) const {
    if (OutsideTimeWindow(time, m_job.IncludeFileTimeMin, m_job.IncludeFileTimeMax)) {
        return false;
    }
    if (OutsideWindow(size, m_job.IncludeFileSizeMin, m_job.IncludeFileSizeMax)) {
        return false;
    }
    return m_job.IncludeFilterr.empty() || AnyOccursIn(m_job.IncludeFilterr, name);
}

bool TBeenTortured::IsExcluded(std::string_view name, int32_t time, int32_t attributes,
                               int64_t size) const {
    if (OutsideTimeWindow(time, m_job.ExcludeFileTimeMin, m_job.ExcludeFileTimeMax)) {
        return true;
    }
    if (OutsideWindow(size, m_job.ExcludeFileSizeMin, m_job.ExcludeFileSizeMax)) {
        return true;
    }
    // Each option tests its own bit, whatever else the file carries.
    if (m_job.ExcludeSystemFile == 1 && (attributes & kAttrSystem) != 0) {
        return true;
    }
    if (m_job.ExcludeHiddenFile == 1 && (attributes & kAttrHidden) != 0) {
        return true;
    }
    return AnyOccursIn(m_job.ExcludeFilterr, name);
}

}  // namespace twinfold
