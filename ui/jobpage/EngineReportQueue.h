#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReportChannel.h"

namespace twinfold {

// The workers' sink on the GUI side. A report is appended to a queue under a short lock and
// the worker goes on at once; when the queue turns non-empty one drain is posted to the
// queue's thread, which hands the pending reports to the handler in order. A drain stops
// after a few milliseconds and posts itself again for the rest, so that a fast worker never
// keeps the thread from painting and answering the user. A progress position that follows
// another one replaces it, so only the latest is shown. The end of a run is posted through
// the same queue and therefore arrives after its last report.
class EngineReportQueue final : public QObject, public ReportChannel {
    Q_OBJECT

  public:
    explicit EngineReportQueue(EngineReportHandler& handler, QObject* parent = nullptr);
    ~EngineReportQueue() override;

    void EngineProgress(int64_t total, int64_t position) override;
    void EngineNoConnect(int side, ErrorCode code) override;
    void EngineStatus(const FileReport& report) override;
    void EngineWriteError(const FileReport& report) override;
    void EngineFolderNotListed(const std::string& path, ErrorCode code) override;

    // Queues a call that the queue's thread makes after every report queued before it.
    void PostEnd(std::function<void()> onEnd) override;

    // Forgets whatever is queued and not yet handled (the worker that sent it is gone).
    void Discard() override;

    // Handles pending reports in order for a few milliseconds, or up to and including the
    // end of a run; what is left waits for the drain this posts.
    void Drain();

    // Reports queued and not yet handled.
    [[nodiscard]] size_t Pending() const;

    // The last report about a file that a worker sent since ForgetLastFile, handled or not:
    // where a run that was stopped and joined had got to.
    [[nodiscard]] std::optional<FileReport> LastFileReport() const override;
    void ForgetLastFile() override;

  private:
    enum class Kind { kProgress, kNoConnect, kStatus, kWriteError, kNotListed, kEnd };
    struct Entry {
        Kind kind;
        int64_t a = 0;
        int64_t b = 0;
        FileReport report;
        std::function<void()> onEnd;
    };

    void Push(Entry entry);
    void PostDrain();
    void Handle(const Entry& entry);

    EngineReportHandler& m_handler;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::optional<FileReport> m_lastFile;
    bool m_drainPosted = false;
    // Taken from the queue and not handled yet; the queue's thread alone touches it.
    std::deque<Entry> m_backlog;
    bool m_draining = false;
};

}  // namespace twinfold
