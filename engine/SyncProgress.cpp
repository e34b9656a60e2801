/*
 * Keeps the running figures of a synchronisation and puts them into words. Start resets everything
 * and must come first, because items beyond the announced number of files are ignored. While a
 * file is being written its bytes are held as partial; once it is handled, its whole size takes
 * their place. Figures and Position read the same clamped sum, so text and bar agree. Times come
 * in as arguments; no clock is read here.
 */
#include "engine/SyncProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace twinfold {

namespace {

// Before this much time or this many bytes a rate says more about the start than the run.
constexpr double kRateAfterSeconds = 1.0;

}  // namespace

void SyncProgress::Start(size_t files, int64_t bytes, double now) {
    m_handled.assign(files, false);
    m_filesDone = 0;
    m_bytesDone = 0;
    m_bytesTotal = std::max<int64_t>(bytes, 0);
    m_partial.clear();
    m_partialBytes = 0;
    m_current.clear();
    m_start = now;
    m_lastHandled = now;
}

void SyncProgress::FileStarted(size_t item, std::string name) {
    if (item < m_handled.size()) m_current = std::move(name);
}

void SyncProgress::FileBytes(size_t item, int64_t bytes, double now) {
    if (item >= m_handled.size() || m_handled[item]) return;
    // The reported bytes are a running total, not an increment. A first report finds 0 here;
    // reports of 100 and then 250 add 100 and 150, and a smaller report takes bytes back.
    int64_t& written = m_partial[item];
    m_partialBytes += std::max<int64_t>(bytes, 0) - written;
    written = std::max<int64_t>(bytes, 0);
    m_lastHandled = now;
}

int64_t SyncProgress::BytesDone() const {
    return std::min(m_bytesTotal, m_bytesDone + m_partialBytes);
}

void SyncProgress::FileHandled(size_t item, int64_t bytes, double now) {
    if (item >= m_handled.size() || m_handled[item]) return;
    m_handled[item] = true;
    // Its written bytes are now counted whole.
    if (const auto partial = m_partial.find(item); partial != m_partial.end()) {
        // Without taking the partial bytes out, a file reported at 250 and then handled at 300
        // would count as 550.
        m_partialBytes -= partial->second;
        m_partial.erase(partial);
    }
    ++m_filesDone;
    // The total was taken before the run; a file that grew since never takes the bar past
    // its end.
    m_bytesDone = std::min(m_bytesTotal, m_bytesDone + std::max<int64_t>(bytes, 0));
    m_lastHandled = now;
    m_current.clear();
}

SyncProgressFigures SyncProgress::Figures(double now) const {
    SyncProgressFigures figures;
    figures.filesDone = m_filesDone;
    figures.filesTotal = static_cast<int64_t>(m_handled.size());
    figures.bytesDone = BytesDone();
    figures.bytesTotal = m_bytesTotal;
    figures.currentFile = m_current;
    // The rate is measured up to the last time bytes were counted: time spent since then on
    // bytes not told yet would otherwise read as a falling rate.
    const double elapsed = m_lastHandled - m_start;
    // With 10 MB done after 5 s the rate is 2 MB/s; 20 MB remaining make 10 s, and 3 s of silence
    // since the last report bring that down to 7 s. The estimate stops at 0.
    if (elapsed >= kRateAfterSeconds && figures.bytesDone > 0) {
        figures.bytesPerSecond = static_cast<double>(figures.bytesDone) / elapsed;
        const double remaining = static_cast<double>(m_bytesTotal - figures.bytesDone);
        const double sinceLast = std::max(0.0, now - m_lastHandled);
        figures.secondsLeft =
            std::max<int64_t>(0, std::llround(remaining / figures.bytesPerSecond - sinceLast));
    }
    return figures;
}

int64_t SyncProgress::Position(int64_t scale) const {
    if (m_bytesTotal > 0) {
        // Multiplying in floating point keeps a large byte count times the scale from overflowing
        // an integer.
        return static_cast<int64_t>(static_cast<long double>(BytesDone()) * scale / m_bytesTotal);
    }
    const auto files = static_cast<int64_t>(m_handled.size());
    return files > 0 ? m_filesDone * scale / files : 0;
}

std::string ByteCountText(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    // Three figures at most: "1.50 KB" reads as "1.5 KB", "40.0 MB" as "40 MB".
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.2f" : (value < 100 ? "%.1f" : "%.0f"), value);
    std::string number = text;
    // Zeros are stripped only behind a decimal point; "200" from "%.0f" has none and must keep its
    // zeros.
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return number + ' ' + kUnits[unit];
}

std::string DurationText(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) {
        const int64_t rest = seconds % 60;
        return std::to_string(seconds / 60) + " min" +
               (rest != 0 ? " " + std::to_string(rest) + " s" : std::string());
    }
    // From one hour on the seconds are dropped: 7859 s reads "2 h 10 min", and exactly 3600 s
    // reads "1 h".
    const int64_t minutes = (seconds % 3600) / 60;
    return std::to_string(seconds / 3600) + " h" +
           (minutes != 0 ? " " + std::to_string(minutes) + " min" : std::string());
}

std::string SyncProgressText(const SyncProgressFigures& figures) {
    std::string text = std::to_string(figures.filesDone) + " of " +
                       std::to_string(figures.filesTotal) +
                       (figures.filesTotal == 1 ? " file" : " files");
    if (figures.bytesTotal > 0) {
        text +=
            ", " + ByteCountText(figures.bytesDone) + " of " + ByteCountText(figures.bytesTotal);
    }
    if (figures.bytesPerSecond > 0) {
        text += ", " + ByteCountText(static_cast<int64_t>(figures.bytesPerSecond)) + "/s";
    }
    if (figures.secondsLeft >= 0 && figures.filesDone < figures.filesTotal) {
        text += ", about " + DurationText(figures.secondsLeft) + " left";
    }
    return text;
}

}  // namespace twinfold
