#pragma once

#include <string_view>
#include <vector>

namespace twinfold {

struct SyncRow;
struct SyncRowData;

// What a user may choose for a marked row, beyond the usual directions.
enum class MarkChoice {
    kKeepLeft,   // a conflict: the left version replaces the right one
    kKeepRight,  // a conflict: the right version replaces the left one
    kKeepBoth,   // a conflict: both sides end with both versions
    kSaveOther,  // a deletion: the copy left on the other side moves into its __Save__
};

// The menu text of a choice.
[[nodiscard]] std::string_view MarkChoiceText(MarkChoice choice);

// The choices a row offers, in menu order: none for a row without marks, a folder, a row the
// run has done, or one whose files no longer allow them.
[[nodiscard]] std::vector<MarkChoice> ChoicesFor(const SyncRowData& row, bool oneWay);

// The choice the row stands at now, if it is one of them; so a menu can tick it.
[[nodiscard]] bool IsChosen(const SyncRowData& row, MarkChoice choice);

// Sets a file row to a choice it offers (ChoicesFor); false, and the row unchanged, for one it
// does not. A copy chosen over a conflict keeps the version it replaces in __Save__.
bool ApplyMarkChoice(SyncRow& row, MarkChoice choice);

}  // namespace twinfold
