/*
 * Checks PeriodMinutes against a table of hour and minute pairs run as one parameterized test.
 * Each row is put into the Hours and minutes of a fresh Job, and the 64-bit result is compared
 * with the row's period, or only with zero when that period is negative.
 */
#include "jobs/JobPeriod.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"

#include "jobs/Job.h"

namespace twinfold {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct PeriodCase {
    int32_t hours;
    int32_t minutes;
    // A negative value is a marker and not an exact result: the test then accepts a return value
    // below zero, whichever it is.
    int64_t period;  // negative: never falls due
};

class PeriodTable : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodTable, IsHoursTimesSixtyPlusMinutes) {
    Job job;
    job.Hours = GetParam().hours;
    job.minutes = GetParam().minutes;
    const int64_t period = PeriodMinutes(job);
    // Adding up the parts would not be enough here: 1 h and -1 min sum to 59, and kMax hours with
    // kMin minutes sum to a large positive number, yet both rows expect a negative result.
    if (GetParam().period < 0) {
        EXPECT_LT(period, 0) << job.Hours << " h " << job.minutes << " min";
    } else {
        EXPECT_EQ(period, GetParam().period) << job.Hours << " h " << job.minutes << " min";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, PeriodTable,
                         ::testing::Values(PeriodCase{0, 0, 0}, PeriodCase{2, 0, 120},
                                           PeriodCase{0, 59, 59}, PeriodCase{1, 30, 90},
                                           PeriodCase{999, 59, 59999},
                                           // Values only a file can hold are taken as they are.
                                           PeriodCase{1500, 75, 90075},
                                           // No overflow, whatever a file holds.
                                           PeriodCase{kMax, kMax, int64_t{kMax} * 60 + kMax},
                                           PeriodCase{kMax, 0, int64_t{kMax} * 60},
                                           // An empty box (-1) or any other negative part: never.
                                           PeriodCase{-1, 0, -1}, PeriodCase{-1, 30, -1},
                                           PeriodCase{1, -1, -1}, PeriodCase{-1, -1, -1},
                                           PeriodCase{kMin, kMax, -1}, PeriodCase{kMax, kMin, -1}),
                         [](const ::testing::TestParamInfo<PeriodCase>& param) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants them unique, so a minus sign cannot appear as it
                             // is.
                             return "hours_" + test::NumberName(param.param.hours) + "_minutes_" +
                                    test::NumberName(param.param.minutes);
                         });

}  // namespace
}  // namespace twinfold
