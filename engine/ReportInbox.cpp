#include "engine/ReportInbox.h"

#include <utility>

namespace twinfold {

bool ReportInbox::HandlePending() {
    // Up to the end of a run: what its end handler starts reports in a batch of its own.
    std::deque<QueuedReport> batch = Take(true);
    if (batch.empty()) return false;
    m_handler.BeginReports();
    std::function<void()> onEnd;
    for (QueuedReport& report : batch) {
        if (report.kind == QueuedReport::Kind::kEnd) {
            onEnd = std::move(report.onEnd);
            break;
        }
        HandOn(m_handler, report);
    }
    m_handler.EndReports();
    if (onEnd) onEnd();
    return true;
}

void ReportInbox::HandleUntil(const std::function<bool()>& done) {
    while (!done()) {
        WaitForReports();
        HandlePending();
    }
}

}  // namespace twinfold
