#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/ReportChannel.h"

namespace twinfold {

// A worker's report as it was sent, kept until the owner's thread hands it on.
struct QueuedReport {
    enum class Kind { kProgress, kNoConnect, kStatus, kWriteError, kNotListed, kFileBytes, kEnd };
    Kind kind = Kind::kEnd;
    int64_t a = 0;  // the total of a progress, the side of a folder that cannot be reached
    int64_t b = 0;  // the position of a progress, the bytes written of a file
    // The file of a status or a failure; the path and code of a folder not listed; the code
    // of a folder that cannot be reached.
    FileReport report;
    std::function<void()> onEnd;
};

// The worker's half of every report channel: a report is queued under a short lock and the
// worker goes on at once; a position only matters until the next one, so a new position
// replaces a queued one. How the owner's thread learns that reports wait is the subclass's
// (Arrived); it takes them with Take and hands each to its handler with HandOn.
class QueuedReports : public ReportChannel {
  public:
    void EngineProgress(int64_t total, int64_t position) override;
    void EngineNoConnect(int side, ErrorCode code) override;
    void EngineStatus(const FileReport& report) override;
    void EngineWriteError(const FileReport& report) override;
    void EngineFolderNotListed(const std::string& path, ErrorCode code) override;
    void EngineFileBytes(size_t item, int64_t bytes) override;

    void PostEnd(std::function<void()> onEnd) override;
    void Discard() override;
    [[nodiscard]] std::optional<FileReport> LastFileReport() const override;
    void ForgetLastFile() override;

  protected:
    // On the worker's thread, without the lock, when the queue turned non-empty.
    virtual void Arrived() = 0;
    // The queued reports, in order: all of them, or up to and including the end of a run.
    [[nodiscard]] std::deque<QueuedReport> Take(bool upToTheEnd);
    [[nodiscard]] size_t Queued() const;
    // Waits until a report is queued.
    void WaitForReports();
    static void HandOn(EngineReportHandler& handler, const QueuedReport& report);

  private:
    void Push(QueuedReport report);

    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<QueuedReport> m_reports;
    std::optional<FileReport> m_lastFile;
};

}  // namespace twinfold
