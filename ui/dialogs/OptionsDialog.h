#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "schedule/ScheduledStarts.h"
#include "settings/AutostartEntry.h"
#include "ui/dialogs/DialogFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;

namespace twinfold {

class SettingsStore;
class UpdateCheck;
class PictureButton;
class PictureTextButton;

// The options dialog: starting with the desktop session, the update check, the scheduled
// starts of the program, and the logon with which shares are reached. Settings of the first
// page are written by Apply; the close image leaves them as they were. The schedule list and
// the network logon are written at once by their own buttons.
class OptionsDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 500;
    static constexpr int kClientHeight = 385;
    enum Page { kGeneralPage = 0, kSchedulingPage = 1, kNetworkPage = 2 };

    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // What the dialog works on; each is the program's own unless set before the dialog shows.
    // The executable that the autostart entry and the scheduled starts run.
    void SetProgramPath(const QString& path) { m_programPath = path; }
    void SetSettingsStore(SettingsStore& store) { m_store = &store; }
    void SetAutostartEntry(const AutostartEntry& entry) { m_autostart = entry; }
    void SetScheduler(const schedule::TaskScheduler& scheduler) { m_scheduler = scheduler; }
    // The clock that names new schedules.
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // The update check the button starts; DM() when not set.
    void SetUpdateChecker(std::function<UpdateCheck*()> checker) {
        m_updateChecker = std::move(checker);
    }

    [[nodiscard]] int CurrentPage() const;
    void SelectPage(int page);

    // Whether a listing or a change of the scheduled starts is under way; ScheduleChangeDone()
    // is signalled when it has ended and the list shows its outcome.
    [[nodiscard]] bool ScheduleBusy() const { return m_scheduleBusy; }

    // The logon line of the network page, as it would read now.
    [[nodiscard]] static QString LogonInUseText();

    // Title and page buttons.
    PictureButton* OSMCLoseBtn = nullptr;
    std::array<PageButton, 3> PageButtons{};
    QStackedWidget* Pages = nullptr;
    // General Settings.
    QCheckBox* ChkRun = nullptr;
    QCheckBox* cbCheckUpdate = nullptr;
    PictureTextButton* CheckUpdateBtn = nullptr;
    QLabel* LabelVer = nullptr;
    PictureTextButton* ApplyBtn = nullptr;
    // Scheduling.
    QTableWidget* ScheduleListView = nullptr;
    PictureTextButton* AddScheduleBtn = nullptr;
    PictureTextButton* RemoveScheduleBtn = nullptr;
    PictureTextButton* ClearAllBtn = nullptr;
    // Network.
    QLineEdit* edit_UserName = nullptr;
    QLineEdit* edit_Domain = nullptr;
    QLineEdit* edit_Password = nullptr;
    QLabel* LabelLogon = nullptr;
    PictureTextButton* NetworkApplyBtn = nullptr;

  signals:
    void ScheduleChangeDone();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    class ScheduleWorker;

    void BuildGeneralPage(QWidget* page);
    void BuildSchedulingPage(QWidget* page);
    void BuildNetworkPage(QWidget* page);
    [[nodiscard]] QString ProgramPath() const;
    void LoadGeneralSettings();
    void ApplyBtnClick();
    void CheckUpdateBtnClick();
    // What a change of the scheduled starts came to, carried back to the window's thread.
    struct ScheduleOutcome {
        std::vector<int> results;                       // one per work item changed
        std::string refusal;                            // why systemd did not load a new one
        std::optional<schedule::WorkItemList> listing;  // when the change listed them again
    };

    // Lists the schedules off the window's thread and shows them; after the change under way
    // when there is one.
    void FillScheduleList();
    void ShowScheduleRows(const schedule::WorkItemList& listing);
    void AddScheduleBtnClick();
    void RemoveScheduleBtnClick();
    void ClearAllBtnClick();
    // The command-line program beside the window program, which starts the window only when a
    // display is there; empty when there is none.
    [[nodiscard]] std::string LauncherPath() const;
    // Runs the change off the window's thread and then `done` on it.
    void RunScheduleChange(std::function<ScheduleOutcome(schedule::TaskScheduler&)> change,
                           std::function<void(const ScheduleOutcome&)> done);
    void LoadNetworkLogon();
    void NetworkApplyBtnClick();

    QString m_programPath;
    SettingsStore* m_store;
    AutostartEntry m_autostart;
    schedule::TaskScheduler m_scheduler;
    std::function<QDateTime()> m_now;
    std::function<UpdateCheck*()> m_updateChecker;
    std::unique_ptr<ScheduleWorker> m_worker;
    bool m_scheduleBusy = false;
    bool m_listingOwed = false;  // a listing was asked for while a change was under way
    bool m_shown = false;
};

}  // namespace twinfold
