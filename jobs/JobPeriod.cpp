#include "jobs/JobPeriod.h"

#include "jobs/Job.h"

namespace twinfold {

int64_t PeriodMinutes(const Job& job) {
    // An empty minutes box must not turn "1 hour" into "59 minutes": either part unset means
    // the period is unset.
    if (job.Hours < 0 || job.minutes < 0) {
        return -1;
    }
    // Both parts fit 31 bits, so the sum fits 64 bits whatever a file holds.
    return int64_t{job.Hours} * 60 + job.minutes;
}

}  // namespace twinfold
