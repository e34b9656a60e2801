#pragma once

#include <QString>

// Where the user's guide that ships with the program is found, so that the help menu can open
// it in the desktop's browser.

namespace twinfold {

// The guide's start page for the running program: HelpGuidePathFor() of the folder that holds
// the executable. Empty when the guide cannot be found.
[[nodiscard]] QString HelpGuidePath();

// The guide's start page for a program that lives in programFolder: an installed program
// (<prefix>/bin) has it in <prefix>/share/twinfold/help/index.html, a program in its build
// folder beside it in help/index.html. The first of the two that is a file wins; empty when
// neither is.
[[nodiscard]] QString HelpGuidePathFor(const QString& programFolder);

}  // namespace twinfold
