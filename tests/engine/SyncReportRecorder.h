#pragma once

#include <string>
#include <vector>

#include "engine/EngineSink.h"

namespace twinfold::test {

// Records every report of a worker as text, from what the report itself carries:
// "progress TOTAL POSITION", "noconnect SIDE", "status KIND DIRECTION TEXT", "writeerror TEXT".
class SyncReportRecorder : public EngineSink {
  public:
    void EngineProgress(int64_t total, int64_t position) override {
        events.push_back("progress " + std::to_string(total) + " " + std::to_string(position));
    }
    void EngineNoConnect(int side, ErrorCode /*code*/) override {
        events.push_back("noconnect " + std::to_string(side));
    }
    void EngineStatus(const FileReport& report) override {
        events.push_back("status " + std::to_string(report.kind) + " " +
                         std::to_string(report.kind == kStatusCopied ? report.direction : 0) + " " +
                         report.text);
        reports.push_back(report);
    }
    void EngineWriteError(const FileReport& report) override {
        events.push_back("writeerror " + report.text);
        reports.push_back(report);
    }

    // Kept apart from `events`: how often a copy tells its bytes depends on the file system.
    void EngineFileBytes(size_t item, int64_t bytes) override {
        fileBytes.push_back({item, bytes, reports.size()});
    }

    struct FileBytes {
        size_t item;
        int64_t bytes;
        size_t reportsBefore;  // file reports that came before this one
    };
    std::vector<std::string> events;
    std::vector<FileReport> reports;
    std::vector<FileBytes> fileBytes;
};

}  // namespace twinfold::test
