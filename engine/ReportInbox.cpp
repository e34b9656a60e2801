#include "engine/ReportInbox.h"

#include <utility>

namespace twinfold {

void ReportInbox::Push(Entry entry) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    m_arrived.notify_one();
}

void ReportInbox::EngineProgress(int64_t total, int64_t position) {
    Push({Kind::kProgress, total, position, {}, {}, {}});
}

void ReportInbox::EngineNoConnect(int side, ErrorCode code) {
    Push({Kind::kNoConnect, side, 0, code, {}, {}});
}

void ReportInbox::EngineStatus(const FileReport& report) {
    if (report.item != FileReport::kNoItem) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFile = report;
    }
    Push({Kind::kStatus, 0, 0, {}, report, {}});
}

void ReportInbox::EngineWriteError(const FileReport& report) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFile = report;
    }
    Push({Kind::kWriteError, 0, 0, {}, report, {}});
}

void ReportInbox::EngineFolderNotListed(const std::string& path, ErrorCode code) {
    FileReport report;
    report.text = path;
    Push({Kind::kNotListed, 0, 0, code, std::move(report), {}});
}

void ReportInbox::PostEnd(std::function<void()> onEnd) {
    Push({Kind::kEnd, 0, 0, {}, {}, std::move(onEnd)});
}

void ReportInbox::Discard() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

std::optional<FileReport> ReportInbox::LastFileReport() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFile;
}

void ReportInbox::ForgetLastFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastFile.reset();
}

bool ReportInbox::HandlePending() {
    std::deque<Entry> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.empty()) return false;
        // Up to the end of a run: what its end handler starts reports in a batch of its own.
        while (!m_entries.empty()) {
            const bool end = m_entries.front().kind == Kind::kEnd;
            batch.push_back(std::move(m_entries.front()));
            m_entries.pop_front();
            if (end) break;
        }
    }
    m_handler.BeginReports();
    std::function<void()> onEnd;
    for (Entry& entry : batch) {
        if (entry.kind == Kind::kEnd) {
            onEnd = std::move(entry.onEnd);
            break;
        }
        Handle(entry);
    }
    m_handler.EndReports();
    if (onEnd) onEnd();
    return true;
}

void ReportInbox::HandleUntil(const std::function<bool()>& done) {
    while (!done()) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_arrived.wait(lock, [this] { return !m_entries.empty(); });
        }
        HandlePending();
    }
}

void ReportInbox::Handle(const Entry& entry) {
    switch (entry.kind) {
        case Kind::kProgress:
            m_handler.OnProgress(entry.a, entry.b);
            break;
        case Kind::kNoConnect:
            m_handler.OnNoConnect(static_cast<int>(entry.a), entry.code);
            break;
        case Kind::kStatus:
            m_handler.OnStatus(entry.report);
            break;
        case Kind::kWriteError:
            m_handler.OnWriteError(entry.report);
            break;
        case Kind::kNotListed:
            m_handler.OnFolderNotListed(entry.report.text, entry.code);
            break;
        case Kind::kEnd:
            break;
    }
}

}  // namespace twinfold
