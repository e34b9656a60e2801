#pragma once

#include <QString>

class QLabel;
class QRect;
class QWidget;

// The two kinds of folder a job's right side can be (DeviceType 1 on this computer, 2 on a
// network share): the small menu its Browse buttons open to choose one, and the tag that
// shows a side's kind beside its path.

namespace twinfold {

// Shows the menu under `button`, the side's present kind ticked, and waits for the choice:
// FolderSource::kLocal or kNetwork, or kNotChosen when the menu was closed without one.
[[nodiscard]] int AskFolderKind(QWidget* button, int currentKind);

// The object name of that menu, for whoever drives it without a mouse.
inline constexpr char kFolderKindMenuName[] = "FolderKindMenu";

// What the tag says for a kind: "This computer", "Network", or nothing for no known kind.
[[nodiscard]] QString FolderKindText(int kind);

// A tag in the program's colours at a place, showing a kind.
[[nodiscard]] QLabel* MakeFolderKindTag(QWidget* parent, const QRect& place);
void ShowFolderKind(QLabel* tag, int kind);

}  // namespace twinfold
