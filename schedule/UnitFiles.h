#pragma once

#include <string>
#include <string_view>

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
// relative application or working folder, a control character in any text, a trigger out of
// its ranges.
[[nodiscard]] int CheckWorkItem(const WorkItem& item);

// The files' contents; the work item must have passed CheckWorkItem().
[[nodiscard]] std::string TimerUnitText(const WorkItem& item);
[[nodiscard]] std::string ServiceUnitText(const WorkItem& item);

// Reads the work item back from a timer unit's text. 0, or EBADMSG when the text does not
// hold a complete, valid work item.
[[nodiscard]] int ParseTimerUnit(std::string_view text, WorkItem& item);

// The text of one argument of a unit's command line, quoted so that systemd passes it on
// unchanged (no specifiers, no variables).
[[nodiscard]] std::string QuoteCommandArgument(std::string_view argument);

}  // namespace twinfold::schedule
