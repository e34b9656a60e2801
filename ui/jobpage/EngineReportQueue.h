#pragma once

#include <QObject>

#include <deque>
#include <functional>

#include "engine/QueuedReports.h"

namespace twinfold {

// The workers' sink on the GUI side. When the queue turns non-empty one drain is posted to the
// queue's thread, which hands the pending reports to the handler in order. A drain stops
// after a few milliseconds and posts itself again for the rest, so that a fast worker never
// keeps the thread from painting and answering the user. A progress position that follows
// another one replaces it, so only the latest is shown. The end of a run is posted through
// the same queue and therefore arrives after its last report.
class EngineReportQueue final : public QObject, public QueuedReports {
    Q_OBJECT

  public:
    explicit EngineReportQueue(EngineReportHandler& handler, QObject* parent = nullptr);
    ~EngineReportQueue() override;

    // Forgets whatever is queued and not yet handled (the worker that sent it is gone).
    void Discard() override;

    // Handles pending reports in order for a few milliseconds, or up to and including the
    // end of a run; what is left waits for the drain this posts.
    void Drain();

    // Reports queued and not yet handled.
    [[nodiscard]] size_t Pending() const;

  private:
    void Arrived() override { PostDrain(); }
    void PostDrain();

    EngineReportHandler& m_handler;
    // Taken from the queue and not handled yet; the queue's thread alone touches it.
    std::deque<QueuedReport> m_backlog;
    bool m_draining = false;
};

}  // namespace twinfold
