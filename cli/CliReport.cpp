/*
 * Makes text fit for a terminal line and draws a progress bar on standard error. EngineProgress
 * sets the total, Draw repaints when the whole percentage changes, and Finish wipes the bar, also
 * on destruction.
 */
#include "cli/CliReport.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/Utf8Text.h"

namespace twinfold::cli {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xf]);
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        const size_t length = ValidUtf8Length(text);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f || length == 0) {
            // A zero length marks a byte that begins no valid UTF-8 sequence. It is escaped alone,
            // so reading resumes at the next byte.
            AppendHex(out, c);
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            // U+0080..U+009F: the C1 controls, which terminals act on as well.
            AppendHex(out, c);
            AppendHex(out, static_cast<unsigned char>(text[1]));
            text.remove_prefix(2);
            continue;
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        // Reached by the one-byte escapes; the other branches have advanced by themselves.
        text.remove_prefix(1);
    }
    return out;
}

ProgressSink::ProgressSink() : m_enabled(isatty(STDERR_FILENO) == 1) {}

ProgressSink::~ProgressSink() { Finish(); }

void ProgressSink::EngineProgress(int64_t total, int64_t position) {
    if (total != 0) {
        m_total = total;
        // No percentage equals -1, so a new total redraws even at the percentage last shown.
        m_lastPercent = -1;
    }
    Draw(position);
}

void ProgressSink::Draw(int64_t position) {
    if (!m_enabled || m_total <= 0) {
        return;
    }
    // Rounds down: 1 of 3 gives 33 percent and 13 of the 40 marks.
    const int percent = static_cast<int>(position * 100 / m_total);
    if (percent == m_lastPercent) {
        return;
    }
    m_lastPercent = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%  %lld/%lld", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent,
                 static_cast<long long>(position), static_cast<long long>(m_total));
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressSink::Finish() {
    if (m_drawn) {
        // Returns to the line's start and erases to its end; m_drawn keeps a second call silent.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        m_drawn = false;
    }
}

}  // namespace twinfold::cli
