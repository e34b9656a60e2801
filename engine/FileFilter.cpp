#include "engine/FileFilter.h"

#include <locale.h>
#include <wctype.h>

#include <string>
#include <vector>

#include "jobs/Job.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"

namespace twinfold {

namespace {

constexpr int64_t kUnset = -1;

// A limit pair describes the window a value must lie in; an unset limit does not bound it.
// Values equal to a limit lie inside.
bool OutsideWindow(int64_t value, int64_t min, int64_t max) {
    return (min != kUnset && value < min) || (max != kUnset && value > max);
}

// The same for DOS date-times, which order as unsigned numbers; -1 (unset) names no
// calendar time, so it never stands for a real limit.
bool OutsideTimeWindow(int32_t time, int32_t min, int32_t max) {
    return (min != kUnset && CompareDosDateTimes(time, min) < 0) ||
           (max != kUnset && CompareDosDateTimes(time, max) > 0);
}

bool IsEntrySeparator(char c) { return c == '\\' || c == '/'; }

// One character of a UTF-8 text: its code point and its length in bytes. A byte that does
// not start a well-formed character is a character of its own, outside Unicode's range, so
// that it equals only the same byte.
struct Character {
    char32_t code;
    size_t length;
};

constexpr char32_t kLoneByte = 0x110000;

Character CharacterAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const auto lone = Character{kLoneByte + lead, 1};
    if (lead < 0x80) {
        return {lead, 1};
    }
    size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return lone;
    }
    if (at + length > text.size()) {
        return lone;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return lone;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and numbers past Unicode are no characters.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return lone;
    }
    return {code, length};
}

// Letter case as a share compares it: Unicode's simple lower case, the same on every system
// whatever the user's locale.
char32_t LowerCase(char32_t code) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (code >= kLoneByte) {
        return code;
    }
    if (utf8 == locale_t(nullptr)) {
        return code < 0x80 ? char32_t(towlower(wint_t(code))) : code;
    }
    return char32_t(towlower_l(wint_t(code), utf8));
}

bool SameCharacter(char32_t a, char32_t b, bool ignoreCase) {
    return a == b || (ignoreCase && LowerCase(a) == LowerCase(b));
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != text.npos; }

// A name compared with one name of a path entry: a pattern when it holds "*" or "?", else the
// same name.
bool FitsName(std::string_view entryName, std::string_view name, bool ignoreCase) {
    if (HasWildcard(entryName) || ignoreCase) {
        return FitsPattern(entryName, name, ignoreCase);
    }
    return entryName == name;
}

// Calls `each` with every name of a path, in order, until it returns false; names are
// separated by `separator` (and "/" where "\" separates, as a share takes both).
template <typename Each>
bool EachName(std::string_view path, char separator, Each each) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != separator &&
               !(separator == '\\' && path[end] == '/')) {
            ++end;
        }
        if (end > start && !each(path.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Whether the file (its folder below the root, then its name) is the path the entry names,
// or lies in it.
bool FitsPath(const std::vector<std::string>& names, std::string_view name,
              const FilterPlace& place) {
    if (names.empty()) {
        return false;  // separators alone name neither a file nor a folder
    }
    size_t next = 0;
    bool mismatch = false;
    EachName(place.folderBelowRoot, place.separator, [&](std::string_view folder) {
        if (next == names.size()) {
            return false;  // the entry named a folder further up, and it fit
        }
        if (!FitsName(names[next], folder, place.ignoreCase)) {
            mismatch = true;
            return false;
        }
        ++next;
        return true;
    });
    if (mismatch) {
        return false;
    }
    if (next == names.size()) {
        return true;  // the file lies in the folder the entry names
    }
    return next + 1 == names.size() && FitsName(names[next], name, place.ignoreCase);
}

bool Fits(const NameEntry& entry, std::string_view name, const FilterPlace& place) {
    switch (entry.kind) {
        case NameEntry::Kind::kText:
            return name.find(entry.text) != std::string_view::npos;
        case NameEntry::Kind::kPattern:
            return FitsPattern(entry.text, name, place.ignoreCase);
        case NameEntry::Kind::kPath:
            return FitsPath(entry.names, name, place);
    }
    return false;
}

bool AnyFits(const std::vector<NameEntry>& entries, std::string_view name,
             const FilterPlace& place) {
    for (const NameEntry& entry : entries) {
        if (Fits(entry, name, place)) {
            return true;
        }
    }
    return false;
}

std::vector<NameEntry> ReadNameEntries(const std::vector<std::string>& entries) {
    std::vector<NameEntry> read;
    read.reserve(entries.size());
    for (const std::string& entry : entries) {
        read.push_back(ReadNameEntry(entry));
    }
    return read;
}

}  // namespace

NameEntry ReadNameEntry(std::string_view entry) {
    NameEntry read;
    if (!entry.empty() && IsEntrySeparator(entry.front())) {
        read.kind = NameEntry::Kind::kPath;
        EachName(entry, '\\', [&](std::string_view name) {
            read.names.emplace_back(name);
            return true;
        });
        return read;
    }
    read.kind = HasWildcard(entry) ? NameEntry::Kind::kPattern : NameEntry::Kind::kText;
    read.text.assign(entry);
    return read;
}

bool FitsPattern(std::string_view pattern, std::string_view name, bool ignoreCase) {
    // Left to right; a "*" first takes nothing and, when what follows does not fit, one more
    // character at a time. Only the latest "*" is ever taken back: an earlier one could not
    // let more of the name fit.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::string_view::npos;
    size_t starTook = 0;
    while (n < name.size()) {
        const Character c = CharacterAt(name, n);
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starAt = p++;
                starTook = n;
                continue;
            }
            const Character wanted = CharacterAt(pattern, p);
            if (pattern[p] == '?' || SameCharacter(wanted.code, c.code, ignoreCase)) {
                p += pattern[p] == '?' ? 1 : wanted.length;
                n += c.length;
                continue;
            }
        }
        if (starAt == std::string_view::npos) {
            return false;
        }
        p = starAt + 1;
        starTook += CharacterAt(name, starTook).length;
        n = starTook;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

FileFilter::FileFilter(const Job& job)
    : m_job(job),
      m_include(ReadNameEntries(job.IncludeFilterr)),
      m_exclude(ReadNameEntries(job.ExcludeFilterr)) {}

bool FileFilter::IsIncluded(std::string_view name, int32_t time, int64_t size,
                            const FilterPlace& place) const {
    if (OutsideTimeWindow(time, m_job.IncludeFileTimeMin, m_job.IncludeFileTimeMax)) {
        return false;
    }
    if (OutsideWindow(size, m_job.IncludeFileSizeMin, m_job.IncludeFileSizeMax)) {
        return false;
    }
    return m_include.empty() || AnyFits(m_include, name, place);
}

bool FileFilter::IsExcluded(std::string_view name, int32_t time, int32_t attributes, int64_t size,
                            const FilterPlace& place) const {
    if (OutsideTimeWindow(time, m_job.ExcludeFileTimeMin, m_job.ExcludeFileTimeMax)) {
        return true;
    }
    if (OutsideWindow(size, m_job.ExcludeFileSizeMin, m_job.ExcludeFileSizeMax)) {
        return true;
    }
    // Each option tests its own bit, whatever else the file carries.
    if (m_job.ExcludeSystemFile == 1 && (attributes & kAttrSystem) != 0) {
        return true;
    }
    if (m_job.ExcludeHiddenFile == 1 && (attributes & kAttrHidden) != 0) {
        return true;
    }
    return AnyFits(m_exclude, name, place);
}

}  // namespace twinfold
