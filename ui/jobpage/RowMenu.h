#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "engine/MarkChoices.h"

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace twinfold {

class JobSession;
class ResultsModel;
class LogView;
struct SyncRow;

// The right-click menu of a results row: open either side's file or folder, delete a file
// (it is kept as the previous version), restore the previous version or open it. Questions
// are asked without a nested event loop, and a command is dropped when the rows were rebuilt
// or lent to a starting synchronisation in the meantime.
class RowMenu final : public QObject {
    Q_OBJECT

  public:
    RowMenu(JobSession& session, ResultsModel& model, LogView& log, QWidget* parent);

    // Enables the entries that apply to the row and pops the menu up.
    void Show(SyncRow* row, const QPoint& globalPos);
    // The rows were replaced: the row the menu was opened on is gone.
    void Forget() { m_row = nullptr; }

    [[nodiscard]] QMenu* Menu() const { return m_menu; }
    // The entries in order (separators left out).
    [[nodiscard]] const std::vector<QAction*>& Actions() const { return m_actions; }
    // The choices of a marked row, in MarkChoice order; in the menu only while it is open on
    // a row that offers them, and only those it offers.
    [[nodiscard]] const std::vector<QAction*>& ChoiceActions() const { return m_choiceActions; }

  private:
    enum Entry {
        kOpenLeftFile,
        kOpenRightFile,
        kOpenLeftFolder,
        kOpenRightFolder,
        kDeleteLeftFile,
        kDeleteRightFile,
        kRestoreLeft,
        kRestoreRight,
        kOpenPreviousLeft,
        kOpenPreviousRight,
    };

    void Command(Entry entry);
    void Choose(MarkChoice choice);
    void DeleteFile(bool left);
    void RestoreFile(bool left);

    JobSession& m_session;
    ResultsModel& m_model;
    LogView& m_log;
    QWidget* m_parent;
    QMenu* m_menu = nullptr;  // owned by the parent widget
    std::vector<QAction*> m_actions;
    QAction* m_choiceSeparator = nullptr;   // owned by the menu
    std::vector<QAction*> m_choiceActions;  // owned by the menu
    SyncRow* m_row = nullptr;
    std::string m_previousLeft;
    std::string m_previousRight;
};

}  // namespace twinfold
