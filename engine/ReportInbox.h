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

// A report channel for an owner without an event loop (the command line, the tests): the
// workers append to a queue, and the owner's thread hands what is pending to the handler when
// it asks (HandlePending), or waits for reports and handles them until its run is over
// (HandleUntil).
class ReportInbox final : public ReportChannel {
  public:
    explicit ReportInbox(EngineReportHandler& handler) : m_handler(handler) {}

    void EngineProgress(int64_t total, int64_t position) override;
    void EngineNoConnect(int side, ErrorCode code) override;
    void EngineStatus(const FileReport& report) override;
    void EngineWriteError(const FileReport& report) override;
    void EngineFolderNotListed(const std::string& path, ErrorCode code) override;

    void PostEnd(std::function<void()> onEnd) override;
    void Discard() override;
    [[nodiscard]] std::optional<FileReport> LastFileReport() const override;
    void ForgetLastFile() override;

    // Hands every pending report to the handler, up to and including the end of a run;
    // false when nothing was pending.
    bool HandlePending();
    // Waits for reports and hands them on until `done` holds (checked after each batch and
    // before the first wait).
    void HandleUntil(const std::function<bool()>& done);

  private:
    enum class Kind { kProgress, kNoConnect, kStatus, kWriteError, kNotListed, kEnd };
    struct Entry {
        Kind kind;
        int64_t a = 0;
        int64_t b = 0;
        ErrorCode code;
        FileReport report;
        std::function<void()> onEnd;
    };

    void Push(Entry entry);
    void Handle(const Entry& entry);

    EngineReportHandler& m_handler;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Entry> m_entries;
    std::optional<FileReport> m_lastFile;
};

}  // namespace twinfold
