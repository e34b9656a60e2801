#pragma once

#include <QKeySequence>

// The keys of the main window's commands, in one place so that the shortcuts, the menus and
// the tooltips that show them always agree.

namespace twinfold {

inline const QKeySequence kAnalyzeKey{Qt::Key_F5};
inline const QKeySequence kSyncKey{Qt::CTRL | Qt::Key_Return};
inline const QKeySequence kCancelKey{Qt::Key_Escape};
inline const QKeySequence kHelpKey{Qt::Key_F1};
inline const QKeySequence kNewJobKey{Qt::CTRL | Qt::Key_N};
inline const QKeySequence kEditJobKey{Qt::CTRL | Qt::Key_E};
inline const QKeySequence kOptionsKey{Qt::CTRL | Qt::Key_Comma};

}  // namespace twinfold
