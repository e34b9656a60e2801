#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

#include "jobs/Job.h"
#include "ui/dialogs/JobEditorFields.h"
#include "ui/dialogs/PeriodNumberBox.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

namespace twinfold {

class PictureButton;
class PictureTextButton;

// Makes a new job or changes an existing one. The dialog works on a copy of the job, the
// folder choosers it opens included, and writes it back only when OK (a new job, appended to
// the list) or Apply (an existing job, written over its entry) is accepted; Cancel and the
// close image leave the list exactly as it was. Result() tells the caller after exec()
// whether the job was stored.
class JobEditorDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 570;
    static constexpr int kClientHeight = 550;
    static constexpr int kNewJob = -1;

    // jobIndex: the job's position in the list, or kNewJob.
    JobEditorDialog(JobList& list, int jobIndex, QWidget* parent = nullptr);

    [[nodiscard]] bool Result() const { return m_result; }
    [[nodiscard]] int JobIndex() const { return m_jobIndex; }
    // The dialog's copy of the job as it stands.
    [[nodiscard]] const Job& EditedJob() const { return m_job; }

    // The controls of one filter group (" Excluded" or "Included").
    struct SizeBound {
        QCheckBox* box = nullptr;
        QLineEdit* number = nullptr;
        QComboBox* unit = nullptr;
    };
    struct TimeBound {
        QCheckBox* box = nullptr;
        QLineEdit* time = nullptr;
    };
    struct FilterGroup {
        QGroupBox* group = nullptr;
        SizeBound sizeMin;
        SizeBound sizeMax;
        TimeBound timeMin;
        TimeBound timeMax;
        QTableWidget* patterns = nullptr;
        PictureTextButton* addRow = nullptr;
        PictureTextButton* removeRow = nullptr;
    };

    // Title and page buttons.
    PictureButton* CSMCLoseBtn = nullptr;
    std::array<PictureTextButton*, 3> PageButtons{};
    std::array<QLabel*, 3> PageLabels{};
    QStackedWidget* Pages = nullptr;
    PictureTextButton* OkButton = nullptr;
    PictureTextButton* ApplyButton = nullptr;
    PictureTextButton* CancelButton = nullptr;
    // General page.
    QLineEdit* edit_TaskName = nullptr;
    QLineEdit* edit_LeftFolder = nullptr;
    QLineEdit* edit_RightFolder = nullptr;
    PictureTextButton* bt_BrowseLeft = nullptr;
    PictureTextButton* bt_BrowseRight = nullptr;
    QLabel* lb_LeftKind = nullptr;  // the kind of each folder, beside its path
    QLabel* lb_RightKind = nullptr;
    QRadioButton* rb_Synchronize = nullptr;
    QRadioButton* rb_Backup = nullptr;
    QCheckBox* cb_SaveOldFile = nullptr;
    QCheckBox* cb_EstimateDiskSpace = nullptr;
    QCheckBox* cb_UseTempFile = nullptr;   // hidden, carried through
    QCheckBox* cb_IsDeleteFile = nullptr;  // hidden, carried through
    // Filter page.
    FilterGroup Excluded;
    FilterGroup Included;
    QCheckBox* cb_ExcludeSystemFile = nullptr;
    QCheckBox* cb_ExcludeHiddenFile = nullptr;
    QCheckBox* cb_ExcludeEmtpyFolder = nullptr;  // hidden
    QLabel* lb_PatternHint = nullptr;            // what a name entry means
    // Scheduling page.
    QCheckBox* cb_StartSync = nullptr;
    QCheckBox* cb_StartAnalyze = nullptr;
    QCheckBox* cb_ConnectSync = nullptr;
    QCheckBox* cb_ConnectAnalyze = nullptr;
    QCheckBox* cb_LogoffSync = nullptr;
    QCheckBox* cb_LogoffAnalyze = nullptr;
    QCheckBox* cb_PeriodSync = nullptr;
    QCheckBox* cb_PeriodAnalyze = nullptr;
    PeriodNumberBox* se_Hours = nullptr;
    PeriodNumberBox* se_Minutes = nullptr;
    // "When both sides changed": Ask me, Keep the newer, save the other, Keep both.
    QComboBox* cb_WhenBothChanged = nullptr;

    enum Page { kGeneral = 0, kFilter = 1, kScheduling = 2 };
    void SelectPage(int page);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildGeneralPage(QWidget* page);
    void BuildFilterPage(QWidget* page);
    void BuildSchedulingPage(QWidget* page);
    FilterGroup BuildFilterGroup(QWidget* page, const QString& title, const QRect& place);
    // Binds every box that edits a job value to that value, in m_fields.
    void BindFields();
    void LoadJob();
    // Everything the boxes hold, into `job`; false (after naming the box that cannot be read in
    // a message, and putting the focus into it) when a value cannot be stored.
    bool StoreInto(Job& job);
    void OkButtonClick();
    void ApplyButtonClick();
    void BrowseLeftClick();
    void BrowseRightClick();
    void ShowFolderKinds();

    JobList& m_list;
    const int m_jobIndex;
    Job m_job;  // the dialog's copy
    // Every box bound to its job value. The folder paths are not among them: they show the
    // sides of m_job, which the folder choosers change directly.
    JobEditorFields m_fields;
    bool m_result = false;
    bool m_shown = false;
};

}  // namespace twinfold
