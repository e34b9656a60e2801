#include "schedule/UnitFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace twinfold::schedule {

namespace {

constexpr std::string_view kUnitPrefix = "twinfold-";
constexpr std::string_view kRecordSection = "[X-Twinfold]";
// systemd refuses unit names longer than this; ".service" is the longer suffix.
constexpr size_t kMaxUnitNameLength = 255;
constexpr size_t kLongestSuffix = sizeof(".service") - 1;

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

void AppendHex(std::string& out, char prefix1, char prefix2, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (prefix1 != 0) out += prefix1;
    out += prefix2;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// A record value on one line, whatever it holds: '%', '\', blanks and control characters
// become "%XX", so no value can end a line early, continue it, or lose its edge blanks.
std::string EncodeValue(std::string_view value) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '%' || c == '\\') {
            AppendHex(out, 0, '%', byte);
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool DecodeValue(std::string_view value, std::string& out) {
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return false;
        const int high = HexDigit(value[i + 1]);
        const int low = HexDigit(value[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Text in a unit setting that expands specifiers: '%' stands for itself only doubled.
std::string WithoutSpecifiers(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::string UnitBaseName(std::string_view name) {
    if (name.empty()) return {};
    std::string out(kUnitPrefix);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '.' || c == '-';
        if (plain) {
            out += c;
        } else {
            AppendHex(out, '\\', 'x', byte);
        }
    }
    if (out.size() + kLongestSuffix > kMaxUnitNameLength) return {};
    return out;
}

std::string QuoteCommandArgument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        switch (c) {
            case '"':
            case '\\':
                out += '\\';
                out += c;
                break;
            case '%':
                out += "%%";
                break;
            case '$':
                out += "$$";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

int CheckWorkItem(const WorkItem& item) {
    if (UnitBaseName(item.name).empty() || HasControlCharacter(item.name) ||
        HasControlCharacter(item.application) || HasControlCharacter(item.workingFolder) ||
        HasControlCharacter(item.comment) || HasControlCharacter(item.account)) {
        return EINVAL;
    }
    for (const std::string& parameter : item.parameters) {
        if (HasControlCharacter(parameter)) return EINVAL;
    }
    // The working folder is written as it is: it must not end with what a unit file reads as
    // trimmed blanks or a continued line.
    const std::string_view folder = item.workingFolder;
    if (!item.application.starts_with('/') || !folder.starts_with('/') || folder.ends_with(' ') ||
        folder.ends_with('\\')) {
        return EINVAL;
    }
    return IsValidTrigger(item.trigger) ? 0 : EINVAL;
}

std::string TimerUnitText(const WorkItem& item) {
    const Trigger& t = item.trigger;
    const std::string base = UnitBaseName(item.name);
    std::string text;
    text += "# A scheduled start written by Twinfold; change or remove it in Twinfold.\n";
    text += "[Unit]\nDescription=Twinfold scheduled start " + WithoutSpecifiers(base) + "\n\n";
    text += "[Timer]\nOnCalendar=" + CalendarExpression(t) + "\n\n";
    text += "[Install]\nWantedBy=timers.target\n\n";
    text += std::string(kRecordSection) + "\n";
    text += "Name=" + EncodeValue(item.name) + "\n";
    text += "Application=" + EncodeValue(item.application) + "\n";
    text += "WorkingFolder=" + EncodeValue(item.workingFolder) + "\n";
    for (const std::string& parameter : item.parameters) {
        text += "Parameter=" + EncodeValue(parameter) + "\n";
    }
    text += "Comment=" + EncodeValue(item.comment) + "\n";
    text += "Account=" + EncodeValue(item.account) + "\n";
    text += "Flags=" + std::to_string(item.flags) + "\n";
    text += "TriggerType=" + std::to_string(static_cast<int>(t.type)) + "\n";
    text += "BeginDate=" + std::to_string(t.begin.year) + "-" + TwoDigits(t.begin.month) + "-" +
            TwoDigits(t.begin.day) + "\n";
    text += "StartTime=" + TwoDigits(t.startHour) + ":" + TwoDigits(t.startMinute) + "\n";
    text += "DaysInterval=" + std::to_string(t.daysInterval) + "\n";
    text += "WeeksInterval=" + std::to_string(t.weeksInterval) + "\n";
    text += "DaysOfTheWeek=" + std::to_string(t.daysOfTheWeek) + "\n";
    text += "Days=" + std::to_string(t.days) + "\n";
    text += "Months=" + std::to_string(t.months) + "\n";
    return text;
}

std::string ServiceUnitText(const WorkItem& item) {
    const std::string base = UnitBaseName(item.name);
    std::string text;
    text += "# A scheduled start written by Twinfold; its timer holds the schedule.\n";
    text += "[Unit]\nDescription=Twinfold scheduled start " + WithoutSpecifiers(base) + "\n\n";
    text += "[Service]\nType=exec\n";
    text += "WorkingDirectory=" + WithoutSpecifiers(item.workingFolder) + "\n";
    const std::string check = DayCheckScript(item.trigger);
    if (!check.empty()) {
        text += "ExecCondition=/bin/sh -c " + QuoteCommandArgument(check) + "\n";
    }
    text += "ExecStart=" + QuoteCommandArgument(item.application);
    for (const std::string& parameter : item.parameters) {
        text += " " + QuoteCommandArgument(parameter);
    }
    text += "\n";
    return text;
}

int ParseTimerUnit(std::string_view text, WorkItem& item) {
    WorkItem read;
    read.flags = 0;
    bool inRecord = false;
    unsigned seen = 0;  // one bit per required key
    auto mark = [&seen](unsigned bit) {
        const bool again = (seen & bit) != 0;
        seen |= bit;
        return !again;
    };
    std::string beginText;
    std::string startText;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            inRecord = line == kRecordSection;
            continue;
        }
        if (!inRecord || line.empty() || line.starts_with('#') || line.starts_with(';')) {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return EBADMSG;
        const std::string_view key = line.substr(0, equals);
        std::string value;
        if (!DecodeValue(line.substr(equals + 1), value)) return EBADMSG;
        Trigger& t = read.trigger;
        bool ok = true;
        if (key == "Name") {
            ok = mark(1 << 0);
            read.name = value;
        } else if (key == "Application") {
            ok = mark(1 << 1);
            read.application = value;
        } else if (key == "WorkingFolder") {
            ok = mark(1 << 2);
            read.workingFolder = value;
        } else if (key == "Parameter") {
            read.parameters.push_back(value);
        } else if (key == "Comment") {
            ok = mark(1 << 3);
            read.comment = value;
        } else if (key == "Account") {
            ok = mark(1 << 4);
            read.account = value;
        } else if (key == "Flags") {
            ok = mark(1 << 5) && ParseNumber(value, read.flags);
        } else if (key == "TriggerType") {
            int type = 0;
            ok = mark(1 << 6) && ParseNumber(value, type);
            t.type = static_cast<TriggerType>(type);
        } else if (key == "BeginDate") {
            ok = mark(1 << 7);
            beginText = value;
        } else if (key == "StartTime") {
            ok = mark(1 << 8);
            startText = value;
        } else if (key == "DaysInterval") {
            ok = mark(1 << 9) && ParseNumber(value, t.daysInterval);
        } else if (key == "WeeksInterval") {
            ok = mark(1 << 10) && ParseNumber(value, t.weeksInterval);
        } else if (key == "DaysOfTheWeek") {
            ok = mark(1 << 11) && ParseNumber(value, t.daysOfTheWeek);
        } else if (key == "Days") {
            ok = mark(1 << 12) && ParseNumber(value, t.days);
        } else if (key == "Months") {
            ok = mark(1 << 13) && ParseNumber(value, t.months);
        }
        if (!ok) return EBADMSG;
    }
    if (seen != (1u << 14) - 1) return EBADMSG;
    // "YYYY-MM-DD" and "HH:MM".
    Trigger& t = read.trigger;
    if (beginText.size() != 10 || beginText[4] != '-' || beginText[7] != '-' ||
        !ParseNumber(std::string_view(beginText).substr(0, 4), t.begin.year) ||
        !ParseNumber(std::string_view(beginText).substr(5, 2), t.begin.month) ||
        !ParseNumber(std::string_view(beginText).substr(8, 2), t.begin.day) ||
        startText.size() != 5 || startText[2] != ':' ||
        !ParseNumber(std::string_view(startText).substr(0, 2), t.startHour) ||
        !ParseNumber(std::string_view(startText).substr(3, 2), t.startMinute)) {
        return EBADMSG;
    }
    if (CheckWorkItem(read) != 0) return EBADMSG;
    item = std::move(read);
    return 0;
}

}  // namespace twinfold::schedule
