#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/EngineSink.h"

namespace twinfold {

// What the owner of a job's run does with the reports of its workers. Every call is made on
// the owner's thread, in the order the worker reported.
class EngineReportHandler {
  public:
    virtual ~EngineReportHandler() = default;

    // Around the reports of one batch, so that a handler can gather its repaints and its log
    // lines and apply them once.
    virtual void BeginReports() {}
    virtual void EndReports() {}

    virtual void OnProgress(int64_t total, int64_t position) = 0;
    virtual void OnNoConnect(int side, ErrorCode code) = 0;
    virtual void OnStatus(const FileReport& report) = 0;
    virtual void OnWriteError(const FileReport& report) = 0;
    virtual void OnFolderNotListed(const std::string& path, ErrorCode code) = 0;
    virtual void OnFileBytes(size_t /*item*/, int64_t /*bytes*/) {}
};

// Carries the reports of a worker from its thread to the thread that owns the run: the
// worker never waits for that thread, and the owner's handler sees every report on its own
// thread, in order. The end of a run is posted through the same channel and so comes after
// the run's last report.
class ReportChannel : public EngineSink {
  public:
    // Queues a call that the owner's thread makes after every report queued before it.
    virtual void PostEnd(std::function<void()> onEnd) = 0;
    // Forgets whatever is queued and not yet handled (the worker that sent it is gone).
    virtual void Discard() = 0;
    // The last report about a file that a worker sent since ForgetLastFile, handled or not:
    // where a run that was stopped and joined had got to.
    [[nodiscard]] virtual std::optional<FileReport> LastFileReport() const = 0;
    virtual void ForgetLastFile() = 0;
};

}  // namespace twinfold
