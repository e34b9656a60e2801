/*
 * Keeps a desktop-entry file that starts one program at login, and reads back which program that
 * is. Write passes the path through DesktopExecValueForProgram, which quotes it as a command
 * argument and then escapes it as a string value. ReadProgram takes the raw Exec value from the
 * file and undoes those layers in reverse through ParseDesktopExecValue. The two directions must
 * stay mirror images, or StartsProgram would no longer recognise a path that Write stored. No
 * content is cached: each call works on the file itself.
 */
#include "settings/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "settings/SettingsStore.h"

namespace twinfold {

namespace {

constexpr char16_t kEntryFileName[] = u"Twinfold.desktop";

// Characters that force an Exec argument into double quotes.
bool IsReservedInExec(QChar c) {
    static constexpr char16_t kReserved[] = u" \t\n\r\"'\\><~|&;$*?#()`";
    return QStringView(kReserved).contains(c);
}

// Characters that need a backslash inside a double-quoted Exec argument.
bool NeedsEscapeInQuotes(QChar c) { return c == u'"' || c == u'`' || c == u'$' || c == u'\\'; }

// The escapes of the desktop-entry string type: backslash, newline, tab, return.
QString EscapeDesktopString(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Stricter than a plain replacement: a lone backslash at the end or an unknown escape makes the
// whole value invalid. It also accepts "\s" for a space, which EscapeDesktopString never writes.
std::optional<QString> UnescapeDesktopString(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i].unicode()) {
            case u's':
                out += u' ';
                break;
            case u'n':
                out += u'\n';
                break;
            case u't':
                out += u'\t';
                break;
            case u'r':
                out += u'\r';
                break;
            case u'\\':
                out += u'\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Control characters other than tab, newline and return cannot be written in a string value.
bool HasUnwritableControl(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            return true;
        }
        if (c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

// Hidden stays false when the file has no such key, so an entry counts as active unless it says
// otherwise.
struct DesktopEntryKeys {
    std::optional<QString> exec;  // raw value as written
    bool hidden = false;
};

// The values come back still escaped, since ParseDesktopExecValue does the decoding. Trimming each
// line also drops the return of a CRLF line end.
DesktopEntryKeys ReadDesktopEntryKeys(const QByteArray& content) {
    DesktopEntryKeys keys;
    bool inMainGroup = false;
    const QString text = QString::fromUtf8(content);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, can hold an Exec of their own, so keys count
            // only under this exact header.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QStringView key = line.left(equals).trimmed();
        const QStringView value = line.mid(equals + 1).trimmed();
        // The first Exec wins, while a later Hidden replaces an earlier one.
        if (key == u"Exec" && !keys.exec) {
            // The views point into the local text, so the value is copied out before that text is
            // destroyed.
            keys.exec = value.toString();
        } else if (key == u"Hidden") {
            keys.hidden = value == u"true";
        }
    }
    return keys;
}

}  // namespace

// Two layers apply, and their order matters. The path /opt/a$b becomes "/opt/a\$b" by quoting, and
// the string escape then doubles that backslash in the file. One backslash in a path therefore
// ends up as four.
QString DesktopExecValueForProgram(const QString& programPath) {
    // An empty path needs the quotes too, as without them there would be no argument at all.
    bool quote = programPath.isEmpty();
    for (const QChar c : programPath) {
        quote = quote || IsReservedInExec(c);
    }
    QString argument;
    if (quote) {
        argument += u'"';
        for (const QChar c : programPath) {
            if (NeedsEscapeInQuotes(c)) {
                argument += u'\\';
            }
            argument += c;
        }
        argument += u'"';
    } else {
        argument = programPath;
    }
    // A literal percent sign is doubled so that it is not read as a field code.
    argument.replace(u'%', QStringLiteral("%%"));
    return EscapeDesktopString(argument);
}

// Undoes the string escapes first and only then splits into arguments, so an escaped tab or
// newline outside quotes separates arguments like a real one. Quoted and bare pieces that touch
// join into one argument: /opt/"a b"/c gives /opt/a b/c. Blank text gives an empty list, not a
// failure.
std::optional<QStringList> ParseDesktopExecValue(const QString& value) {
    const std::optional<QString> unescaped = UnescapeDesktopString(value);
    if (!unescaped) {
        return std::nullopt;
    }
    const QString& text = *unescaped;
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
            continue;
        }
        // Set before any character is stored, so a bare pair of quotes still yields an empty
        // argument.
        inArgument = true;
        if (c == u'%') {
            // "%%" is a literal percent sign; a field code stays as written, so an Exec with
            // one never equals a plain program path.
            if (i + 1 < text.size() && text[i + 1] == u'%') {
                ++i;
            }
            current += u'%';
        } else if (c == u'"') {
            bool closed = false;
            while (++i < text.size()) {
                const QChar q = text[i];
                if (q == u'"') {
                    closed = true;
                    // The index stays on the closing quote, and the outer loop's increment steps
                    // past it.
                    break;
                }
                if (q == u'\\') {
                    // Inside quotes a backslash may only precede a double quote, backtick, dollar
                    // sign or backslash; any other use rejects the value.
                    if (i + 1 >= text.size() || !NeedsEscapeInQuotes(text[i + 1])) {
                        return std::nullopt;
                    }
                    current += text[++i];
                } else if (q == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
                    current += u'%';
                    ++i;
                } else {
                    current += q;
                }
            }
            if (!closed) {
                return std::nullopt;
            }
        } else if (c == u'\\') {
            if (i + 1 >= text.size()) {
                return std::nullopt;
            }
            // Outside quotes a backslash takes the next character literally, even a blank, which
            // then does not end the argument.
            current += text[++i];
        } else {
            current += c;
        }
    }
    if (inArgument) {
        // The last argument has no separator after it, so it is added here.
        arguments.append(current);
    }
    return arguments;
}

AutostartEntry::AutostartEntry(QString configHome) : m_configHome(std::move(configHome)) {}

QString AutostartEntry::FilePath() const {
    const QString home = m_configHome.isEmpty() ? UserConfigHome() : m_configHome;
    return home + QStringLiteral("/autostart/") + QString::fromUtf16(kEntryFileName);
}

std::optional<QString> AutostartEntry::ReadProgram() const {
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const DesktopEntryKeys keys = ReadDesktopEntryKeys(file.readAll());
    // A hidden entry is treated like a missing one, even when its Exec names a program.
    if (keys.hidden || !keys.exec) {
        return std::nullopt;
    }
    const std::optional<QStringList> arguments = ParseDesktopExecValue(*keys.exec);
    // An entry with options, such as /opt/x --quiet, splits into two arguments and so does not
    // count as a plain program path.
    if (!arguments || arguments->size() != 1) {
        return std::nullopt;
    }
    return arguments->front();
}

bool AutostartEntry::StartsProgram(const QString& programPath) const {
    const std::optional<QString> program = ReadProgram();
    return program && *program == programPath;
}

bool AutostartEntry::Write(const QString& programPath) const {
    // Such characters have no escape here, so the path is refused before any folder or file is
    // touched.
    if (programPath.isEmpty() || HasUnwritableControl(programPath)) {
        return false;
    }
    const QString path = FilePath();
    // Succeeds as well when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    const QString content = QStringLiteral(
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Twinfold\n"
                                "Comment=Keeps pairs of folders in step\n"
                                "Exec=") +
                            DesktopExecValueForProgram(programPath) +
                            QStringLiteral(
                                "\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n");
    // The data goes to a temporary file that replaces the entry only in commit(), so a failure
    // before that leaves an existing entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray bytes = content.toUtf8();
    // The count is compared in UTF-8 bytes, not characters, and a short write discards the
    // temporary file.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool AutostartEntry::Remove() const {
    const QString path = FilePath();
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested too. Otherwise a dangling link would stay behind and be reported as removed.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

}  // namespace twinfold
