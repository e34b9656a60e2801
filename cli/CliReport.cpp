#include "cli/CliReport.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace twinfold::cli {

ProgressSink::ProgressSink() : m_enabled(isatty(STDERR_FILENO) == 1) {}

ProgressSink::~ProgressSink() { Finish(); }

void ProgressSink::EngineProgress(int64_t total, int64_t position) {
    if (total != 0) {
        m_total = total;
        m_lastPercent = -1;
    }
    Draw(position);
}

void ProgressSink::Draw(int64_t position) {
    if (!m_enabled || m_total <= 0) {
        return;
    }
    const int percent = static_cast<int>(position * 100 / m_total);
    if (percent == m_lastPercent) {
        return;
    }
    m_lastPercent = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%  %lld/%lld", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent,
                 static_cast<long long>(position), static_cast<long long>(m_total));
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressSink::Finish() {
    if (m_drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        m_drawn = false;
    }
}

}  // namespace twinfold::cli
