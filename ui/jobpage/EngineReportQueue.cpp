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

void EngineReportQueue::Push(Entry entry) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A position only matters until the next one: the bar shows the latest.
        if (entry.kind == Kind::kProgress && entry.a == 0 && !m_entries.empty() &&
            m_entries.back().kind == Kind::kProgress && m_entries.back().a == 0) {
            m_entries.back().b = entry.b;
            return;
        }
        m_entries.push_back(std::move(entry));
        if (!m_drainPosted) {
            m_drainPosted = true;
            post = true;
        }
    }
    if (post) PostDrain();
}

void EngineReportQueue::PostDrain() {
    // Posting never waits for the receiving thread.
    QMetaObject::invokeMethod(this, &EngineReportQueue::Drain, Qt::QueuedConnection);
}

void EngineReportQueue::EngineProgress(int64_t total, int64_t position) {
    Push({Kind::kProgress, total, position, {}, {}});
}

void EngineReportQueue::EngineNoConnect(int side, ErrorCode code) {
    FileReport report;
    report.error = code;
    Push({Kind::kNoConnect, side, 0, std::move(report), {}});
}

void EngineReportQueue::EngineStatus(const FileReport& report) {
    if (report.item != FileReport::kNoItem) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFile = report;
    }
    Push({Kind::kStatus, 0, 0, report, {}});
}

void EngineReportQueue::EngineWriteError(const FileReport& report) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFile = report;
    }
    Push({Kind::kWriteError, 0, 0, report, {}});
}

std::optional<FileReport> EngineReportQueue::LastFileReport() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFile;
}

void EngineReportQueue::ForgetLastFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastFile.reset();
}

void EngineReportQueue::EngineFolderNotListed(const std::string& path, ErrorCode code) {
    FileReport report;
    report.text = path;
    report.error = code;
    Push({Kind::kNotListed, 0, 0, std::move(report), {}});
}

void EngineReportQueue::PostEnd(std::function<void()> onEnd) {
    Push({Kind::kEnd, 0, 0, {}, std::move(onEnd)});
}

void EngineReportQueue::Discard() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_backlog.clear();
}

size_t EngineReportQueue::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size() + m_backlog.size();
}

void EngineReportQueue::Drain() {
    // An end handler may start the next run, whose reports then wait for the next drain.
    if (m_draining) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Entry& entry : m_entries) m_backlog.push_back(std::move(entry));
        m_entries.clear();
        m_drainPosted = false;
    }
    if (m_backlog.empty()) return;
    m_draining = true;
    QElapsedTimer spent;
    spent.start();
    m_handler.BeginReports();
    std::function<void()> onEnd;
    size_t handled = 0;
    while (!m_backlog.empty()) {
        Entry entry = std::move(m_backlog.front());
        m_backlog.pop_front();
        ++handled;
        if (entry.kind == Kind::kEnd) {
            onEnd = std::move(entry.onEnd);
            break;
        }
        Handle(entry);
        if (handled % 32 == 0 && spent.elapsed() >= kDrainMilliseconds) break;
    }
    m_handler.EndReports();
    m_draining = false;
    if (!m_backlog.empty()) PostDrain();
    // The end comes last from its worker; it runs after its reports have been shown.
    if (onEnd) onEnd();
}

void EngineReportQueue::Handle(const Entry& entry) {
    switch (entry.kind) {
        case Kind::kProgress:
            m_handler.OnProgress(entry.a, entry.b);
            break;
        case Kind::kNoConnect:
            m_handler.OnNoConnect(static_cast<int>(entry.a), entry.report.error);
            break;
        case Kind::kStatus:
            m_handler.OnStatus(entry.report);
            break;
        case Kind::kWriteError:
            m_handler.OnWriteError(entry.report);
            break;
        case Kind::kNotListed:
            m_handler.OnFolderNotListed(entry.report.text, entry.report.error);
            break;
        case Kind::kEnd:
            break;
    }
}

}  // namespace twinfold
