#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schedule/WorkItem.h"

// The two systemd unit files of a work item: "twinfold-<name>.timer" fires at the trigger's
// days and time, "twinfold-<name>.service" starts the program. The timer also keeps the whole
// work item in its "[X-Twinfold]" section, which systemd ignores, so that a listing can read
// it back exactly.

namespace twinfold::schedule {

// "twinfold-<name>" with every byte of the name that a unit name cannot hold (anything but
// ASCII letters, digits, ':', '_', '.' and '-') written as "\xNN". Different names give
// different unit names. Empty when the name is empty or the unit name would be too long.
[[nodiscard]] std::string UnitBaseName(std::string_view name);

// 0, or EINVAL when the work item cannot be written as units: an empty or too long name, a
// relative application, working folder or launcher, a control character in any text, a
// trigger out of its ranges.
[[nodiscard]] int CheckWorkItem(const WorkItem& item);

// The files' contents; the work item must have passed CheckWorkItem().
[[nodiscard]] std::string TimerUnitText(const WorkItem& item);
[[nodiscard]] std::string ServiceUnitText(const WorkItem& item);

// Reads the work item back from a timer unit's text. 0, or EBADMSG when the text does not
// hold a complete, valid work item.
[[nodiscard]] int ParseTimerUnit(std::string_view text, WorkItem& item);

// The words of the launcher's command that starts a window program: the launcher runs
// "<launcher> schedule launch <program> <argument>...".
inline constexpr const char* kLaunchCommand[] = {"schedule", "launch"};

// The program and arguments the work item's service runs, in order: the launcher's command
// when the item has one, else the application with its parameters.
[[nodiscard]] std::vector<std::string> ServiceCommand(const WorkItem& item);

// The text of one word of a unit's command line, quoted so that systemd passes it on byte for
// byte: '%' doubled against specifiers, C escapes for quotes, backslashes, control characters
// and bytes that are not UTF-8. Variables are left alone: CommandLine() turns them off.
[[nodiscard]] std::string QuoteCommandArgument(std::string_view argument);

// An "ExecStart=" value that runs the program (argv[0], an absolute path) with the rest as its
// arguments, exactly: the ':' prefix stops systemd's variable expansion, the words are quoted.
// The program's path must pass IsPlainExecutablePath().
[[nodiscard]] std::string CommandLine(const std::vector<std::string>& argv);

// Whether systemd takes the path as the program of a command line: it refuses quotes,
// backslashes and control characters there, wherever they stand.
[[nodiscard]] bool IsPlainExecutablePath(std::string_view path);

// Whether "WorkingDirectory=" can hold the folder as it is (that setting knows no quoting).
[[nodiscard]] bool IsPlainWorkingFolder(std::string_view folder);

[[nodiscard]] bool IsValidUtf8(std::string_view text);

}  // namespace twinfold::schedule
