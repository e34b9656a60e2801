/*
 * Turns a work item into the text of its systemd timer and service units, and turns timer text
 * back into a work item. CheckWorkItem sets the terms for both directions: the writers expect an
 * item that passes it, and ParseTimerUnit refuses a record that does not. The timer carries the
 * full item in a section of its own, percent-encoded, and reading uses that section alone; the
 * calendar line and the service are derived from the item and not read back. Text bound for
 * command lines goes through a separate quoting, because systemd's rules there differ from those
 * of the record. The functions share no state and touch no files.
 */
#include "schedule/UnitFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace twinfold::schedule {

namespace {

// UnitBaseName puts this in front of the escaped name, so 9 of the allowed characters are spent
// before the name begins.
constexpr std::string_view kUnitPrefix = "twinfold-";
// systemd ignores sections whose names begin with "X-", so the record can sit inside a real timer
// unit. ParseTimerUnit compares the whole line with this text; a trailing blank would keep the
// section from being recognised.
constexpr std::string_view kRecordSection = "[X-Twinfold]";
// systemd refuses unit names longer than this; ".service" is the longer suffix.
constexpr size_t kMaxUnitNameLength = 255;
// sizeof counts the terminating null, hence the minus one: 8 characters.
constexpr size_t kLongestSuffix = sizeof(".service") - 1;

// True for tab, newline, DEL and the other ASCII controls; bytes beyond ASCII pass. The cast
// matters where char is signed, since such bytes would be negative there and count as below 0x20.
bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// Writes one byte as two lowercase hex digits behind its prefix. A zero prefix1 is left out, so a
// newline becomes "%0a" with (0, '%') and "\x0a" with ('\\', 'x').
void AppendHex(std::string& out, char prefix1, char prefix2, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (prefix1 != 0) out += prefix1;
    out += prefix2;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// A record value on one line, whatever it holds: '%', '\', blanks, control characters and
// every byte beyond ASCII become "%XX", so no value can end a line early, continue it, lose
// its edge blanks, or make systemd refuse the file as not UTF-8.
std::string EncodeValue(std::string_view value) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '\\') {
            AppendHex(out, 0, '%', byte);
        } else {
            out += c;
        }
    }
    return out;
}

// The value of one hex digit in either case, or -1. EncodeValue writes lowercase, but a record
// with uppercase digits decodes as well.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes EncodeValue: "50%25%20off" gives "50% off". A '%' without two hex digits behind it fails,
// and `out` then holds what was decoded so far, so callers must drop it. Bytes that EncodeValue
// would have escaped are accepted unescaped too.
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

// Accepts the text only when the number uses up all of it: "07" gives 7, while "7x", " 7", "+7",
// an empty text and a number too large for the type fail.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Pads to two digits, 3 becoming "03", which the fixed positions read in ParseTimerUnit rely on.
std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The length of the valid UTF-8 character at the start of `text` (2 to 4 bytes for one that
// begins beyond ASCII), or 0 when there is none: no overlong forms, surrogates or values past
// U+10FFFF, the same test systemd makes of every line it reads.
size_t Utf8SequenceLength(std::string_view text) {
    // Reads the first byte unchecked, so `text` must not be empty. An ASCII byte gives 0 as well;
    // both callers deal with ASCII before they ask.
    const auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    size_t length = 0;
    uint32_t value = 0;
    // C0 and C1 could only begin overlong two-byte forms, and F5 upwards only values past the
    // limit, so neither is accepted as a lead. The mask keeps the lead's payload bits: E2 82 AC
    // starts with 2, becomes 0x82 and ends as 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (at(i) & 0x3Fu);
    }
    // The smallest value that needs this many bytes; anything below it is an overlong form. E0 80
    // 80, for example, has the shape of three bytes but yields 0, under 0x800.
    const uint32_t lowest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// The shell line that runs a program in a folder when systemd cannot be told either of them
// directly: "$1" is the folder, the rest the program and its arguments.
constexpr const char* kStartInFolderScript = "cd \"$1\" && shift && exec \"$@\"";
// $0 of that shell, the name its error messages begin with.
constexpr const char* kStartInFolderName = "twinfold-start";

}  // namespace

// The file name without its suffix, or empty when the name is empty or the result too long. "a b"
// gives "twinfold-a\x20b". The backslash is itself escaped, so two names never share a base, and
// so is the slash, so a name cannot lead out of the unit folder. With the longest suffix reserved,
// 238 plain characters fit; an escaped byte takes four.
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

// ASCII bytes are stepped over one at a time and other characters by their full length, so a
// sequence cut off at the end fails. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// One argument in double quotes, so blanks stay inside it and an empty argument still counts as
// one. For example, 50% "x" becomes "50%% \"x\"". A dollar sign is left alone here; the prefix
// CommandLine writes takes care of it.
std::string QuoteCommandArgument(std::string_view argument) {
    std::string out = "\"";
    size_t i = 0;
    while (i < argument.size()) {
        const char c = argument[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // A whole UTF-8 character stays as it is; a stray byte is written as its value.
            const size_t length = Utf8SequenceLength(argument.substr(i));
            if (length > 0) {
                out.append(argument.substr(i, length));
                i += length;
            } else {
                AppendHex(out, '\\', 'x', byte);
                ++i;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(out, '\\', 'x', byte);
        } else {
            out += c;
        }
        ++i;
    }
    out += '"';
    return out;
}

// The leading colon tells systemd not to substitute environment variables. Without it the "$1" and
// "$@" of the folder script, or a dollar sign in a parameter, would be replaced before the program
// saw them.
std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line = ":";
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += ' ';
        line += QuoteCommandArgument(argv[i]);
    }
    return line;
}

// Whether the path can be the first word of ExecStart. Blanks and '%' are fine, since quoting and
// doubling cover them; quotes and backslashes are not, even when escaped.
bool IsPlainExecutablePath(std::string_view path) {
    if (!path.starts_with('/') || !IsValidUtf8(path) || HasControlCharacter(path)) return false;
    return path.find_first_of("\"'\\") == std::string_view::npos;
}

// The setting is written without quotes, so quotes and inner backslashes are allowed here, unlike
// in an executable path. Leading blanks need no test because the first character must be a slash.
bool IsPlainWorkingFolder(std::string_view folder) {
    // Blanks at the end of a setting are trimmed, and a backslash there continues the line.
    return folder.starts_with('/') && IsValidUtf8(folder) && !HasControlCharacter(folder) &&
           !folder.ends_with(' ') && !folder.ends_with('\\');
}

// The launcher, when there is one, comes first and receives the application and its parameters as
// arguments behind its own words. The result is never empty, which lets ServiceUnitText look at
// its front.
std::vector<std::string> ServiceCommand(const WorkItem& item) {
    std::vector<std::string> argv;
    if (!item.launcher.empty()) {
        argv.push_back(item.launcher);
        for (const char* word : kLaunchCommand) argv.emplace_back(word);
    }
    argv.push_back(item.application);
    argv.insert(argv.end(), item.parameters.begin(), item.parameters.end());
    return argv;
}

// Returns 0 or EINVAL. An empty base name covers both an empty name and one too long for a unit.
// Control characters are refused although the encoders could carry them. Paths must be absolute,
// so an empty application or working folder fails, while an empty launcher means there is none.
int CheckWorkItem(const WorkItem& item) {
    if (UnitBaseName(item.name).empty() || HasControlCharacter(item.name) ||
        HasControlCharacter(item.application) || HasControlCharacter(item.workingFolder) ||
        HasControlCharacter(item.launcher) || HasControlCharacter(item.comment) ||
        HasControlCharacter(item.account)) {
        return EINVAL;
    }
    for (const std::string& parameter : item.parameters) {
        if (HasControlCharacter(parameter)) return EINVAL;
    }
    if (!item.application.starts_with('/') || !item.workingFolder.starts_with('/') ||
        (!item.launcher.empty() && !item.launcher.starts_with('/'))) {
        return EINVAL;
    }
    return IsValidTrigger(item.trigger) ? 0 : EINVAL;
}

// No Unit= setting is written, so systemd starts the service with the timer's own base name; both
// files must therefore be named from the same UnitBaseName.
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
    // One line per parameter, in order and with no line at all for an empty list; an empty
    // parameter still gets its line, so it survives reading back.
    for (const std::string& parameter : item.parameters) {
        text += "Parameter=" + EncodeValue(parameter) + "\n";
    }
    // Only where there is one, so that the records of other starts read as they always did.
    if (!item.launcher.empty()) text += "Launcher=" + EncodeValue(item.launcher) + "\n";
    text += "Comment=" + EncodeValue(item.comment) + "\n";
    text += "Account=" + EncodeValue(item.account) + "\n";
    text += "Flags=" + std::to_string(item.flags) + "\n";
    text += "TriggerType=" + std::to_string(static_cast<int>(t.type)) + "\n";
    // The year is not padded, and ParseTimerUnit wants ten characters in all, so the date reads
    // back only with a four-digit year.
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
    text += "[Unit]\nDescription=Twinfold scheduled start " + WithoutSpecifiers(base) + "\n";
    if (!item.launcher.empty()) {
        // A window belongs to the graphical session: the start waits for a session that is
        // coming up, and a window it opened closes with the session.
        text += "After=graphical-session.target\nPartOf=graphical-session.target\n";
    }
    text += "\n[Service]\nType=exec\n";
    std::vector<std::string> command = ServiceCommand(item);
    // The front is the launcher if there is one, else the application. "/opt/my app/run" is
    // started directly, but "/opt/it's/run" goes to the shell, with the folder as "$1"; after the
    // shift "$@" is the program and its arguments. The script's && keeps the program from starting
    // when the folder cannot be entered, and exec lets it take the shell's place.
    if (IsPlainExecutablePath(command.front()) && IsPlainWorkingFolder(item.workingFolder)) {
        text += "WorkingDirectory=" + WithoutSpecifiers(item.workingFolder) + "\n";
    } else {
        // systemd takes neither quotes nor backslashes in a program's path, nor anything but
        // plain UTF-8 in a working folder: a shell receives both as arguments, which carry
        // any byte.
        command.insert(command.begin(), {"/bin/sh", "-c", kStartInFolderScript, kStartInFolderName,
                                         item.workingFolder});
    }
    const std::string check = DayCheckScript(item.trigger);
    // When the condition exits with 1 to 254, systemd skips ExecStart without marking the service
    // as failed.
    if (!check.empty()) text += "ExecCondition=" + CommandLine({"/bin/sh", "-c", check}) + "\n";
    text += "ExecStart=" + CommandLine(command) + "\n";
    return text;
}

// Returns 0 or EBADMSG. The result is built in a local item and moved out at the end, so a failure
// leaves the caller's `item` untouched.
int ParseTimerUnit(std::string_view text, WorkItem& item) {
    WorkItem read;
    read.flags = 0;
    bool inRecord = false;
    unsigned seen = 0;  // one bit per required key
    // Records a key and returns false if it was there before, which makes a repeated key an error
    // instead of letting the last one win.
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
            // Any other section header ends the record, so the settings meant for systemd are
            // passed over unread.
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
        // Decoding comes before the key is looked at, so a broken escape fails even under an
        // unknown key. Unknown keys with sound values are otherwise ignored.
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
            // The one key that may repeat; the order of the lines is the order of the arguments.
            read.parameters.push_back(value);
        } else if (key == "Launcher") {
            // Bit 14 lies outside the mask of required keys, so a missing launcher is accepted and
            // only a second one is refused.
            ok = mark(1 << 14);
            read.launcher = value;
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
    // Every key but the launcher is required.
    if ((seen & ((1u << 14) - 1)) != (1u << 14) - 1) return EBADMSG;
    // "YYYY-MM-DD" and "HH:MM".
    Trigger& t = read.trigger;
    // The sizes are tested first, so the fixed positions exist. "2031-3-05" has nine characters
    // and fails; "2031-03-05" gives 2031, 3 and 5. Only the form is tested here, and the trigger
    // as a whole is judged by CheckWorkItem below.
    if (beginText.size() != 10 || beginText[4] != '-' || beginText[7] != '-' ||
        !ParseNumber(std::string_view(beginText).substr(0, 4), t.begin.year) ||
        !ParseNumber(std::string_view(beginText).substr(5, 2), t.begin.month) ||
        !ParseNumber(std::string_view(beginText).substr(8, 2), t.begin.day) ||
        startText.size() != 5 || startText[2] != ':' ||
        !ParseNumber(std::string_view(startText).substr(0, 2), t.startHour) ||
        !ParseNumber(std::string_view(startText).substr(3, 2), t.startMinute)) {
        return EBADMSG;
    }
    // Decoding can bring back what the writer would have refused, such as "%0a" in a name, so the
    // item is checked again before it is handed out.
    if (CheckWorkItem(read) != 0) return EBADMSG;
    item = std::move(read);
    return 0;
}

}  // namespace twinfold::schedule
