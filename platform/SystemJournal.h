#pragma once

#include <string>
#include <utility>
#include <vector>

// Lines for the system journal, so that what runs without a window did can be read later
// with `journalctl --user -t twinfold`.

namespace twinfold {

// Syslog priorities the journal sorts by.
enum class JournalPriority : int { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

struct JournalEntry {
    JournalPriority priority = JournalPriority::kInfo;
    std::string message;
    // Further fields for journalctl's filters: upper-case names of letters, digits and "_"
    // that do not begin with "_" (e.g. TWINFOLD_JOB).
    std::vector<std::pair<std::string, std::string>> fields;
};

// Where the entries go: the journal's own socket, and the syslog socket when no journal
// answers (on a system without systemd-journald). An empty path is a socket that is not
// there.
struct JournalSockets {
    std::string journal = "/run/systemd/journal/socket";
    std::string syslog = "/dev/log";
};

// The identifier every entry carries (SYSLOG_IDENTIFIER).
inline constexpr const char* kJournalIdentifier = "twinfold";

// Sends one entry. Returns 0 once a journal or syslog daemon took it, else the errno of the
// last failure (ENOENT when neither socket exists).
[[nodiscard]] int WriteToJournal(const JournalEntry& entry,
                                 const JournalSockets& sockets = JournalSockets());

}  // namespace twinfold
