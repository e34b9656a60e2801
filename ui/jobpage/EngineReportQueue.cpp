#include "ui/jobpage/EngineReportQueue.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <utility>

namespace twinfold {

namespace {
// How long one drain may hold the thread before it lets painting and input in.
constexpr qint64 kDrainMilliseconds = 8;
}  // namespace

EngineReportQueue::EngineReportQueue(EngineReportHandler& handler, QObject* parent)
    : QObject(parent), m_handler(handler) {}

EngineReportQueue::~EngineReportQueue() = default;

void EngineReportQueue::PostDrain() {
    // Posting never waits for the receiving thread.
    QMetaObject::invokeMethod(this, &EngineReportQueue::Drain, Qt::QueuedConnection);
}

void EngineReportQueue::Discard() {
    QueuedReports::Discard();
    m_backlog.clear();
}

size_t EngineReportQueue::Pending() const { return Queued() + m_backlog.size(); }

void EngineReportQueue::Drain() {
    // An end handler may start the next run, whose reports then wait for the next drain.
    if (m_draining) return;
    for (QueuedReport& report : Take(false)) m_backlog.push_back(std::move(report));
    if (m_backlog.empty()) return;
    m_draining = true;
    QElapsedTimer spent;
    spent.start();
    m_handler.BeginReports();
    std::function<void()> onEnd;
    size_t handled = 0;
    while (!m_backlog.empty()) {
        QueuedReport report = std::move(m_backlog.front());
        m_backlog.pop_front();
        ++handled;
        if (report.kind == QueuedReport::Kind::kEnd) {
            onEnd = std::move(report.onEnd);
            break;
        }
        HandOn(m_handler, report);
        if (handled % 32 == 0 && spent.elapsed() >= kDrainMilliseconds) break;
    }
    m_handler.EndReports();
    m_draining = false;
    if (!m_backlog.empty()) PostDrain();
    // The end comes last from its worker; it runs after its reports have been shown.
    if (onEnd) onEnd();
}

}  // namespace twinfold
