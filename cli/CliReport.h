#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/EngineSink.h"

namespace twinfold::cli {

// A name or a message with names in it, fit for one line of a terminal or a log: control
// characters (line breaks, tabs, escape sequences, C1 controls) and bytes that are not valid
// UTF-8 are written as \xHH (\n, \r and \t as such); everything else is kept.
[[nodiscard]] std::string PrintableText(std::string_view text);

// Draws a progress bar on standard error while a worker runs, when standard error is a
// terminal; silent otherwise.
class ProgressSink : public EngineSink {
  public:
    ProgressSink();
    ~ProgressSink() override;

    void EngineProgress(int64_t total, int64_t position) override;
    void EngineNoConnect(int, ErrorCode) override {}
    // A run's copied and failed reports move the bar.
    void EngineStatus(const FileReport& report) override { Draw(report.handled); }
    void EngineWriteError(const FileReport& report) override { Draw(report.handled); }

    // Clears the bar so that ordinary output starts on a clean line.
    void Finish();

  protected:
    void Draw(int64_t position);

  private:
    bool m_enabled;
    bool m_drawn = false;
    int64_t m_total = 0;
    int m_lastPercent = -1;
};

}  // namespace twinfold::cli
