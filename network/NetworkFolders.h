#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "network/NetEnum.h"
#include "platform/ErrorCode.h"

// Network folders: their path forms, the shares of a server (also the probe an analysis
// runs before it scans a network folder), the subfolders of a network folder, and the
// workgroups and servers the network folder chooser browses.

namespace twinfold {

// "server", " \\server\ " and "\\server" all become "\\server": blanks around the text
// removed, one trailing backslash dropped, two leading backslashes added when missing.
[[nodiscard]] std::string NormalizeUncPath(std::string_view text);

// The server part "\\NAME" of "\\NAME\share\...". A path without a backslash after its
// first two characters is returned as it is.
[[nodiscard]] std::string ServerPathOf(std::string_view uncPath);

struct ShareList {
    ErrorCode code;                   // kErrorSuccess, or the code of the last failed open
    std::vector<std::string> shares;  // "\\NAME\share" of every disk share, in server order
};

// What the share listing waits with between two failed opens.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

inline constexpr int kShareOpenAttempts = 7;
inline constexpr std::chrono::milliseconds kShareOpenRetryWait{100};

// Lists the disk shares of the server of a network folder (its full path, "\\server\..."
// or "smb://server/..."). The open is tried up to seven times with a 100 ms wait after every
// failure; a failure for want of memory ends at once with code 0 and no shares. Blocks the
// calling thread while it waits.
[[nodiscard]] ShareList EnumServerShares(const std::string& folder);
[[nodiscard]] ShareList EnumServerShares(const std::string& folder, NetEnumerator& enumerator,
                                         const Sleeper& sleep);

// The full paths of the subfolders of a network folder given without a trailing backslash,
// in listing order, leaving out "__FileSync__" and "__Save__" and every file. A folder that
// cannot be listed gives the single line
// "Can not open folder:<path>,Return Code：<code>" (the colon is U+FF1A, in UTF-8).
[[nodiscard]] std::vector<std::string> ListNetSubfolders(std::string_view folder);

// Hooks of the chooser that runs an enumeration: a busy cursor for its length (restored on
// every way out) and letting the window repaint now and then.
class EnumerationFeedback {
  public:
    virtual ~EnumerationFeedback() = default;
    virtual void ShowBusyCursor() {}
    virtual void RestoreCursor() {}
    virtual void ProcessPendingEvents() {}
};

// The names of the domains and workgroups of every network provider, provider after
// provider. Stops silently at the first failing call; what was found before remains.
[[nodiscard]] std::vector<std::string> EnumNetworkDomains();
[[nodiscard]] std::vector<std::string> EnumNetworkDomains(NetEnumerator& enumerator,
                                                          EnumerationFeedback& feedback);

struct NetServer {
    std::string caption;  // the name without the leading "\\"
    std::string path;     // "\\NAME"
};

// The servers of one domain or workgroup, in enumeration order. Stops silently at the
// first failing call; what was found before remains.
[[nodiscard]] std::vector<NetServer> EnumDomainServers(std::string_view domain);
[[nodiscard]] std::vector<NetServer> EnumDomainServers(std::string_view domain,
                                                       NetEnumerator& enumerator,
                                                       EnumerationFeedback& feedback);

}  // namespace twinfold
