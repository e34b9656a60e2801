#include "ui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QStackedWidget>

#include <algorithm>

#include "ui/controls/PictureButton.h"
#include "ui/controls/WindowKeys.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/ResultsTreeView.h"

// The main window from the keyboard: the shortcuts of its commands, the menu buttons, the job
// strip and the tab order.

namespace twinfold {

namespace {

QAction* WindowAction(QWidget* window, const QList<QKeySequence>& keys) {
    auto* action = new QAction(window);  // owned by the window
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}

}  // namespace

void MainWindow::BindKeys() {
    // The menu entries with keys keep working while their menu is closed; the menus show the
    // keys beside the captions.
    const auto keyed = [this](const char* name, const QKeySequence& key) {
        if (auto* action = findChild<QAction*>(QLatin1String(name))) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
    };
    keyed("addnewjob1", kNewJobKey);
    keyed("addnewjobFromTemplate1", kEditJobKey);
    keyed("Log1", kOptionsKey);
    keyed("QuickStart1", kHelpKey);
    bt_addtask->setToolTip(
        QStringLiteral("Add a new job (%1)").arg(kNewJobKey.toString(QKeySequence::NativeText)));

    // Alt and the first letter of a menu button's caption opens its menu, ready for the arrows.
    const std::pair<PictureButton*, QMenu*> menus[] = {{jobbutton, JobMenu},
                                                       {actionbutton, ActionMenu},
                                                       {viewbutton, ViewMenu},
                                                       {toolsbutton, ToolsMenu},
                                                       {HelpButton, HelpMenu}};
    for (const auto& [button, menu] : menus) {
        const QKeySequence key(QStringLiteral("Alt+") + button->accessibleName().left(1));
        button->setToolTip(QStringLiteral("%1 (%2)").arg(button->accessibleName(),
                                                         key.toString(QKeySequence::NativeText)));
        connect(WindowAction(this, {key}), &QAction::triggered, this, [button, menu] {
            button->Press();
            const auto actions = menu->actions();
            const auto first = std::find_if(actions.begin(), actions.end(), [](QAction* entry) {
                return entry->isVisible() && entry->isEnabled() && !entry->isSeparator();
            });
            if (first != actions.end()) menu->setActiveAction(*first);
        });
    }

    // The job strip: the next and the previous job, and the first nine by number.
    connect(WindowAction(this, {QKeySequence(Qt::CTRL | Qt::Key_Tab)}), &QAction::triggered, this,
            [this] { StepJob(1); });
    connect(WindowAction(this, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}),
            &QAction::triggered, this, [this] { StepJob(-1); });
    for (int number = 1; number <= 9; ++number) {
        connect(WindowAction(this, {QKeySequence(Qt::CTRL | (Qt::Key_0 + number))}),
                &QAction::triggered, this, [this, number] { SelectLiveJob(number - 1); });
    }

    // The current job's buttons.
    const auto onPage = [this](void (JobPage::*press)()) {
        return [this, press] {
            if (JobPage* page = CurrentView()) (page->*press)();
        };
    };
    connect(WindowAction(this, {kAnalyzeKey}), &QAction::triggered, this,
            onPage(&JobPage::PressAnalyze));
    connect(WindowAction(this, {kSyncKey, QKeySequence(Qt::CTRL | Qt::Key_Enter)}),
            &QAction::triggered, this, onPage(&JobPage::PressSync));
    connect(WindowAction(this, {kCancelKey}), &QAction::triggered, this,
            onPage(&JobPage::PressCancel));

    // The Action menu changes the current job's current row, or all its rows when none is
    // current, as the keys of the tree do.
    const auto onRows = [this](ResultsTreeView::RowCommand command) {
        return [this, command] {
            if (JobPage* page = CurrentView()) page->vst_Results->ApplyToCurrentRow(command);
        };
    };
    const std::pair<const char*, ResultsTreeView::RowCommand> rowEntries[] = {
        {"Donotcopy1", ResultsTreeView::RowCommand::kDontMove},
        {"RighttoLeft1", ResultsTreeView::RowCommand::kToRight},      // " Copy Left to Right"
        {"ActionmoveRight1", ResultsTreeView::RowCommand::kToLeft}};  // " Copy Right to Left"
    for (const auto& [name, command] : rowEntries) {
        if (auto* action = findChild<QAction*>(QLatin1String(name)))
            connect(action, &QAction::triggered, this, onRows(command));
    }
}

JobPage* MainWindow::CurrentView() {
    const int index = CurrentIndex();
    return index >= 0 ? SyncView(index) : nullptr;
}

std::vector<size_t> MainWindow::LiveJobPositions() const {
    std::vector<size_t> live;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].button && JobLive(static_cast<int>(i))) live.push_back(i);
    return live;
}

void MainWindow::StepJob(int step) {
    const std::vector<size_t> live = LiveJobPositions();
    if (live.empty()) return;
    const auto count = static_cast<int>(live.size());
    const auto current = std::find_if(live.begin(), live.end(), [this](size_t position) {
        return m_records[position].button == m_current;
    });
    const int at =
        current == live.end() ? (step > 0 ? -1 : 0) : static_cast<int>(current - live.begin());
    SelectJobByKey(live[static_cast<size_t>(((at + step) % count + count) % count)]);
}

void MainWindow::SelectLiveJob(int ordinal) {
    const std::vector<size_t> live = LiveJobPositions();
    if (ordinal >= 0 && static_cast<size_t>(ordinal) < live.size())
        SelectJobByKey(live[static_cast<size_t>(ordinal)]);
}

void MainWindow::SelectJobByKey(size_t position) {
    QWidget* focus = QApplication::focusWidget();
    const bool focusOnPage = focus == nullptr || Notebook1->isAncestorOf(focus);
    SelectJob(m_records[position].button);
    BringJobIntoView(m_records[position].button);
    // From one job's tree to the next one's: the keys go on working where the user was.
    if (focusOnPage) {
        if (JobPage* page = CurrentView()) page->vst_Results->setFocus(Qt::TabFocusReason);
    }
}

void MainWindow::BringJobIntoView(const PictureButton* button) {
    if (button == nullptr) return;
    const int shown = m_stripArea->width();
    const int left = button->x() + Pl_jobs->x();
    if (left < 0) {
        MoveStrip(-button->x());
    } else if (left + button->width() > shown) {
        MoveStrip(std::min(0, shown - button->x() - button->width()));
    }
}

void MainWindow::OrderFocus() {
    // Top to bottom, left to right: the window buttons, the menu buttons, the add-job button,
    // the jobs, then the page.
    std::vector<QWidget*> chain = {MinBtn,     BigBtn,      CloseBtn,   jobbutton, actionbutton,
                                   viewbutton, toolsbutton, HelpButton, bt_addtask};
    for (const JobRecord& record : m_records)
        if (record.button) chain.push_back(record.button);
    chain.push_back(Notebook1);
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace twinfold
