/*
 * Queues a worker's reports under one mutex and lets the owner's thread take them out in the order
 * sent. Each Engine call and PostEnd packs its arguments into a QueuedReport and goes through
 * Push, which may merge it into the last entry. Take empties the queue in whole or up to a run's
 * end, and HandOn unpacks an entry into the matching handler call. The last file report is kept
 * beside the queue, so taking or discarding reports leaves it in place.
 */
#include "engine/QueuedReports.h"

#include <utility>

namespace twinfold {

void QueuedReports::Push(QueuedReport report) {
    bool arrived = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        using Kind = QueuedReport::Kind;
        if (report.kind == Kind::kProgress && report.a == 0 && !m_reports.empty() &&
            m_reports.back().kind == Kind::kProgress && m_reports.back().a == 0) {
            // Only neighbouring progress reports with a total of 0 merge: (0, 5) then (0, 9)
            // leaves one entry with position 9. A report of another kind between them keeps both,
            // so the order holds.
            m_reports.back().b = report.b;
            return;
        }
        // A large file reports its bytes many times while the owner may be busy: only the
        // latest count waits.
        if (report.kind == Kind::kFileBytes && !m_reports.empty() &&
            m_reports.back().kind == Kind::kFileBytes) {
            m_reports.back() = std::move(report);
            return;
        }
        // Read before the append, so it is true only for the report that ends an empty queue;
        // merged reports have returned already.
        arrived = m_reports.empty();
        m_reports.push_back(std::move(report));
    }
    if (!arrived) return;
    // The lock is released by now, so an Arrived that calls Take or Queued does not deadlock on
    // the mutex.
    m_queued.notify_all();
    Arrived();
}

void QueuedReports::EngineProgress(int64_t total, int64_t position) {
    Push({QueuedReport::Kind::kProgress, total, position, {}, {}});
}

void QueuedReports::EngineFileBytes(size_t item, int64_t bytes) {
    Push({QueuedReport::Kind::kFileBytes, static_cast<int64_t>(item), bytes, {}, {}});
}

void QueuedReports::EngineNoConnect(int side, ErrorCode code) {
    FileReport report;
    report.error = code;
    Push({QueuedReport::Kind::kNoConnect, side, 0, std::move(report), {}});
}

void QueuedReports::EngineStatus(const FileReport& report) {
    // A status without an item leaves the remembered file as it was.
    if (report.item != FileReport::kNoItem) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFile = report;
    }
    Push({QueuedReport::Kind::kStatus, 0, 0, report, {}});
}

void QueuedReports::EngineWriteError(const FileReport& report) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFile = report;
    }
    Push({QueuedReport::Kind::kWriteError, 0, 0, report, {}});
}

void QueuedReports::EngineFolderNotListed(const std::string& path, ErrorCode code) {
    FileReport report;
    report.text = path;
    report.error = code;
    Push({QueuedReport::Kind::kNotListed, 0, 0, std::move(report), {}});
}

void QueuedReports::PostEnd(std::function<void()> onEnd) {
    Push({QueuedReport::Kind::kEnd, 0, 0, {}, std::move(onEnd)});
}

void QueuedReports::Discard() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
}

std::optional<FileReport> QueuedReports::LastFileReport() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFile;
}

void QueuedReports::ForgetLastFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastFile.reset();
}

std::deque<QueuedReport> QueuedReports::Take(bool upToTheEnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The exchange leaves an empty queue behind, so the next Push signals again.
    if (!upToTheEnd) return std::exchange(m_reports, {});
    std::deque<QueuedReport> taken;
    // With status, end, status queued, the first two are taken and the third stays. The queue then
    // never turned empty, so a later Push calls no Arrived: the caller must take again by itself.
    while (!m_reports.empty()) {
        const bool end = m_reports.front().kind == QueuedReport::Kind::kEnd;
        taken.push_back(std::move(m_reports.front()));
        m_reports.pop_front();
        if (end) break;
    }
    return taken;
}

size_t QueuedReports::Queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports.size();
}

void QueuedReports::WaitForReports() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping and after every wake, so reports queued earlier
    // return at once.
    m_queued.wait(lock, [this] { return !m_reports.empty(); });
}

void QueuedReports::HandOn(EngineReportHandler& handler, const QueuedReport& report) {
    switch (report.kind) {
        case QueuedReport::Kind::kProgress:
            handler.OnProgress(report.a, report.b);
            break;
        case QueuedReport::Kind::kNoConnect:
            handler.OnNoConnect(static_cast<int>(report.a), report.report.error);
            break;
        case QueuedReport::Kind::kStatus:
            handler.OnStatus(report.report);
            break;
        case QueuedReport::Kind::kWriteError:
            handler.OnWriteError(report.report);
            break;
        case QueuedReport::Kind::kNotListed:
            handler.OnFolderNotListed(report.report.text, report.report.error);
            break;
        case QueuedReport::Kind::kFileBytes:
            handler.OnFileBytes(static_cast<size_t>(report.a), report.b);
            break;
        // The end's callback is not run here; it is left to the caller that took the batch.
        case QueuedReport::Kind::kEnd:
            break;
    }
}

}  // namespace twinfold
