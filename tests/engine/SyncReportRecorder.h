#pragma once

#include <string>
#include <vector>

#include "engine/EngineSink.h"
#include "engine/UFileSync.h"

namespace twinfold::test {

// Records every report of a run as text, with the text the run offered with it:
// "progress TOTAL POSITION", "noconnect SIDE", "status KIND DIRECTION TEXT", "writeerror TEXT".
class SyncReportRecorder : public EngineSink {
  public:
    void Attach(const TFileSync* run) { m_run = run; }
    void EngineProgress(int64_t total, int64_t position) override {
        events.push_back("progress " + std::to_string(total) + " " + std::to_string(position));
    }
    void EngineNoConnect(int side) override {
        events.push_back("noconnect " + std::to_string(side));
    }
    void EngineStatus(int kind, int direction) override {
        events.push_back("status " + std::to_string(kind) + " " + std::to_string(direction) + " " +
                         (m_run != nullptr ? m_run->CurrentText() : std::string()));
    }
    void EngineWriteError() override {
        events.push_back("writeerror " + (m_run != nullptr ? m_run->CurrentText() : std::string()));
    }

    std::vector<std::string> events;

  protected:
    const TFileSync* m_run = nullptr;
};

}  // namespace twinfold::test
