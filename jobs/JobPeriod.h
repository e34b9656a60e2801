#pragma once

#include <cstdint>

namespace twinfold {

struct Job;

// The period of a job's periodic analysis in minutes, Hours * 60 + minutes, computed wide
// enough for any stored pair. Negative when it never falls due: an hours or minutes box left
// empty stores -1, and a task-list file may hold any other negative number.
[[nodiscard]] int64_t PeriodMinutes(const Job& job);

}  // namespace twinfold
