#pragma once

#include <functional>
#include <string>

// Whether a window can be opened now: a scheduled start of the window program comes from the
// user's service manager, which has a display only while a graphical session has handed its
// variables over, and a window program without one aborts.

namespace twinfold::schedule {

// Looks an environment variable up; empty when it is not set.
using EnvironmentReader = std::function<std::string(const char* name)>;

// The process's own environment.
[[nodiscard]] std::string ProcessEnvironment(const char* name);

// The display that accepted a connection, as "wayland:<socket>" or "x11:<DISPLAY>"; empty when
// neither WAYLAND_DISPLAY (a socket, relative to XDG_RUNTIME_DIR unless absolute) nor DISPLAY
// (":N", "unix:N" or "host:N", with an optional ".screen") names a display that answers.
[[nodiscard]] std::string ReachableDisplay(
    const EnvironmentReader& environment = ProcessEnvironment);

}  // namespace twinfold::schedule
