#pragma once

#include <string>

// A notice on the user's desktop (org.freedesktop.Notifications on the session bus), for
// what a run without a window has to tell.

namespace twinfold {

struct DesktopNotice {
    std::string summary;  // one short line
    std::string body;     // plain text; made safe for servers that read markup
    bool urgent = false;  // a failure, rather than a note
};

// Sends the notice over the session bus ($DBUS_SESSION_BUS_ADDRESS, else the user's bus in
// $XDG_RUNTIME_DIR). Returns 0 once the notification server took it; otherwise an errno,
// with `error` saying why in a few words (no session bus, no notification server, ...).
// Waits a few seconds at most for a server that does not answer.
[[nodiscard]] int SendDesktopNotice(const DesktopNotice& notice, std::string& error);

}  // namespace twinfold
