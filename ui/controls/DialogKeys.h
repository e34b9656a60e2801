#pragma once

#include <initializer_list>

class QDialog;
class QWidget;

// The keys every dialog answers to, as the desktop's own dialogs do: Enter presses the
// dialog's OK (or Apply) button, Escape its Cancel, and Tab walks the controls top to bottom,
// left to right.

namespace twinfold {

class PictureButton;

// Enter (Return or the keypad's) presses the first of `accept` that shows and is enabled,
// unless the control with the focus takes Enter itself (a button presses itself, a
// multi-line text takes a new line). Escape presses `cancel`, or rejects the dialog when it
// has none. The tab order is set by place when the dialog first shows.
void BindDialogKeys(QDialog* dialog, std::initializer_list<PictureButton*> accept,
                    PictureButton* cancel);

// Sets the tab order of the controls below `root` that Tab reaches: row by row from the top,
// each row from the left. A control inside another that Tab reaches (a spin box's text) stays
// with its owner.
void OrderTabsByPlace(QWidget* root);

}  // namespace twinfold
