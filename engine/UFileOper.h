#pragma once

#include <cstdint>
#include <string_view>

namespace twinfold {

struct TSyncTask;

// The file filter of one job: a file takes part in an analysis only when it is not
// excluded and is included. Folders are never put to these tests. Holds a reference to
// the job and nothing else.
class TBeenTortured {
  public:
    explicit TBeenTortured(const TSyncTask& job) : m_job(job) {}

    [[nodiscard]] bool IsIncluded(std::string_view name, int32_t time, int64_t size) const;
    [[nodiscard]] bool IsExcluded(std::string_view name, int32_t time, int32_t attributes,
                                  int64_t size) const;

  private:
    const TSyncTask& m_job;
};

}  // namespace twinfold
