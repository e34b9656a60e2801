/*
 * Edits one sync job on three stacked pages, either a new one or a copy of one in the list. The
 * constructor builds the pages, BindFields ties their controls to Job members, and LoadJob fills
 * them, in that order, since each step uses what the one before it set up. The folders are not
 * bound: the choosers are handed the folder entries of m_job directly. OK and Apply copy m_job,
 * let StoreInto write the controls into the copy, and change the list only if that succeeds, so
 * cancelling leaves the list as it was.
 */
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/controls/DialogKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>

#include <optional>
#include <tuple>

#include "jobs/FolderKind.h"
#include "ui/controls/FolderKindMenu.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/JobEditorFields.h"
#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/dialogs/NetworkFolderDialog.h"

namespace twinfold {

namespace {

constexpr char16_t kSizeHint[] =
    u"Specify the range of the file size.  B: Byte,KB: kilobyte,MB: megabyte. ";
constexpr char16_t kTimeHint[] =
    u"Select file modification time range. Time format: MM-DD-YYYY hh:mm.";
constexpr char16_t kDefaultTime[] = u"01-01-1980 00:00";
// Each 9 asks for a digit and the underscore marks a place still blank. The mask checks the shape
// only, so a month of 99 can be typed. kDefaultTime has to fit the same shape.
constexpr char16_t kTimeMask[] = u"99-99-9999 99:99;_";

// What a name entry means, said where the entries are typed.
constexpr char16_t kPatternHint[] =
    u"One pattern per row: *.txt and file?.doc match whole names, \\file1.txt and "
    u"\\My Document\\works a path in the job's folder, other text part of a name.";

// The largest numbers the period boxes take.
constexpr int kLargestHours = 999;  // three characters
constexpr int kLargestMinutes = 59;

QString JobText(const std::string& text) { return QString::fromStdString(text); }
// Local paths are decoded the way Qt decodes file names, other job text as UTF-8. The two can
// differ on a system whose file names are not UTF-8, so pick the one that fits the folder's kind.
QString PathText(const std::string& path) { return QFile::decodeName(path.c_str()); }

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption,
                        const QRect& place) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    return box;
}

QTableWidget* MakePatternList(QWidget* parent, const QRect& place) {
    auto* list = new QTableWidget(0, 2, parent);
    list->setGeometry(place);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setColumnWidth(0, 16);
    list->horizontalHeader()->setStretchLastSection(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->verticalHeader()->setDefaultSectionSize(20);
    // The list starts with one blank row, so a first pattern can be typed without adding a row.
    // Patterns stand in the wide second column; the first is only 16 pixels across.
    AppendPatternRow(list, QString());
    return list;
}

}  // namespace

JobEditorDialog::JobEditorDialog(JobList& list, int jobIndex, QWidget* parent)
    : QDialog(parent), m_list(list), m_jobIndex(jobIndex) {
    SetUpPictureDialog(this, kClientWidth, kClientHeight, u"CreatTaskBack");
    setFont(ArialFont(12));
    // Places the 22 pixel wide image 7 pixels from the right edge: 29 - 22 = 7.
    CSMCLoseBtn = MakeHoverImage(this, u"CSMCLoseBtn", QRect(kClientWidth - 29, 6, 22, 17));
    connect(CSMCLoseBtn, &PictureButton::OnClick, this, &QDialog::reject);

    static constexpr const char* kPageNames[] = {"General", "Filter", "Scheduling"};
    Pages = new QStackedWidget(this);
    // The stack ends at 76 + 424 = 500, above the button row at 512. The page builders place
    // controls in page coordinates, so 538 by 424 is the room they have.
    Pages->setGeometry(16, 76, 538, 424);
    // One index stands for the button, the caption and the stacked body, so the names above must
    // keep the order of kGeneral, kFilter and kScheduling. Buttons are 126 wide at steps of 128,
    // at x 16, 144 and 272, which leaves a gap of 2 pixels.
    for (int page = 0; page < 3; ++page) {
        const QRect place(16 + page * 128, 40, 126, 28);
        const PageButton made = MakePageButton(this, QString::fromLatin1(kPageNames[page]), place);
        PictureTextButton* button = made.button;
        PageButtons[size_t(page)] = button;
        PageLabels[size_t(page)] = made.label;
        connect(button, &PictureButton::OnClick, this, [this, page] { SelectPage(page); });
        auto* body = new QWidget;
        Pages->addWidget(body);
    }
    BuildGeneralPage(Pages->widget(kGeneral));
    BuildFilterPage(Pages->widget(kFilter));
    BuildSchedulingPage(Pages->widget(kScheduling));
    BindFields();

    OkButton = MakeHoverButton(this, u"Ok", QRect(408, 512, 66, 25));
    // Lies exactly over OkButton. LoadJob shows one of the two and hides the other, so a click can
    // reach only the one that fits the job.
    ApplyButton = MakeHoverButton(this, u"apply", QRect(408, 512, 66, 25));
    CancelButton = MakeHoverButton(this, u"Cancel", QRect(484, 512, 66, 25));
    connect(OkButton, &PictureButton::OnClick, this, [this] { OkButtonClick(); });
    connect(ApplyButton, &PictureButton::OnClick, this, [this] { ApplyButtonClick(); });
    connect(CancelButton, &PictureButton::OnClick, this, &QDialog::reject);
    BindDialogKeys(this, {OkButton, ApplyButton}, CancelButton);

    LoadJob();
}

void JobEditorDialog::BuildGeneralPage(QWidget* page) {
    MakeLabel(page, QStringLiteral("Task Name"), QRect(0, 10, 90, 18));
    edit_TaskName = new QLineEdit(page);
    edit_TaskName->setObjectName(QStringLiteral("edit_TaskName"));
    edit_TaskName->setGeometry(96, 8, 436, 22);
    edit_TaskName->setMaxLength(50);

    MakeLabel(page, QStringLiteral("Left Folder"), QRect(0, 48, 90, 18));
    edit_LeftFolder = new QLineEdit(page);
    edit_LeftFolder->setObjectName(QStringLiteral("edit_LeftFolder"));
    edit_LeftFolder->setGeometry(96, 46, 268, 22);
    // Read only, because nothing reads this text back: BindFields leaves it out and the path that
    // gets stored is the one in m_job. Text typed here would be lost.
    edit_LeftFolder->setReadOnly(true);
    lb_LeftKind = MakeFolderKindTag(page, QRect(370, 46, 82, 22));
    lb_LeftKind->setObjectName(QStringLiteral("lb_LeftKind"));
    bt_BrowseLeft = MakeHoverButton(page, u"Browse", QRect(457, 44, 75, 25));
    connect(bt_BrowseLeft, &PictureButton::OnClick, this, [this] { BrowseLeftClick(); });

    MakeLabel(page, QStringLiteral("Right Folder"), QRect(0, 84, 90, 18));
    edit_RightFolder = new QLineEdit(page);
    edit_RightFolder->setObjectName(QStringLiteral("edit_RightFolder"));
    edit_RightFolder->setGeometry(96, 82, 268, 22);
    edit_RightFolder->setReadOnly(true);
    lb_RightKind = MakeFolderKindTag(page, QRect(370, 82, 82, 22));
    lb_RightKind->setObjectName(QStringLiteral("lb_RightKind"));
    bt_BrowseRight = MakeHoverButton(page, u"Browse", QRect(457, 80, 75, 25));
    bt_BrowseRight->setToolTip(
        QStringLiteral("Choose a folder on this computer or a network folder"));
    connect(bt_BrowseRight, &PictureButton::OnClick, this, [this] { BrowseRightClick(); });

    // This button and rb_Backup exclude each other because they share the page as parent; moving
    // one into a container of its own would let both be ticked.
    rb_Synchronize = new QRadioButton(QStringLiteral("Synchronize"), page);
    rb_Synchronize->setObjectName(QStringLiteral("rb_Synchronize"));
    rb_Synchronize->setGeometry(0, 128, 200, 20);
    MakeNote(page,
             QStringLiteral(
                 "2-way job: use when files are changed on both sides and Ferrylane will "
                 "propagate changes both ways, ensuring that files are copied in both directions "
                 "and keeping the two or more locations during synchronization with each other."),
             QRect(20, 150, 512, 48));
    rb_Backup = new QRadioButton(QStringLiteral("Backup"), page);
    rb_Backup->setObjectName(QStringLiteral("rb_Backup"));
    rb_Backup->setGeometry(0, 208, 200, 20);
    MakeNote(page,
             QStringLiteral("1-way job: use to copy changed files from the Left side to Backup "
                            "folder on the Right side; it is mostly used for backup purpose."),
             QRect(20, 230, 512, 34));

    cb_SaveOldFile = MakeCheckBox(page, "cb_SaveOldFile",
                                  QStringLiteral("Save Previous Version of replace/deleted files"),
                                  QRect(0, 282, 532, 20));
    // The caption speaks of the __Ferrylane__ folder, while BindFields ties the box to
    // Job::EstimateDiskSpace. Look for that member when following what this tick does.
    cb_EstimateDiskSpace =
        MakeCheckBox(page, "cb_EstimateDiskSpace",
                     QStringLiteral("Do not create __Ferrylane__ folder in the both sync folder"),
                     QRect(0, 308, 532, 20));
    cb_UseTempFile =
        MakeCheckBox(page, "cb_UseTempFile", QStringLiteral("Safe Copy using temporary files"),
                     QRect(0, 334, 532, 20));
    // Out of sight but still bound in BindFields, so do not delete the box without also dropping
    // its binding. The same goes for cb_IsDeleteFile and cb_ExcludeEmtpyFolder.
    cb_UseTempFile->hide();
    cb_IsDeleteFile = MakeCheckBox(page, "cb_IsDeleteFile", QStringLiteral("Propagete Deletions"),
                                   QRect(0, 360, 532, 20));
    cb_IsDeleteFile->hide();
}

// Builds one side of the filter page. Excluded and Included get the same controls at the same
// inner positions, so a change here shows in both. The returned struct holds plain pointers only;
// the widgets belong to the group box.
JobEditorDialog::FilterGroup JobEditorDialog::BuildFilterGroup(QWidget* page, const QString& title,
                                                               const QRect& place) {
    FilterGroup g;
    g.group = new QGroupBox(title, page);
    g.group->setGeometry(place);
    const QString sizeHint = QString::fromUtf16(kSizeHint);
    const QString timeHint = QString::fromUtf16(kTimeHint);
    // Runs only during this call, so capturing by reference is enough here. The lambdas connected
    // to signals below outlive the call and therefore copy the pointers they need.
    const auto sizeBound = [&](const QString& caption, int top) {
        SizeBound b;
        b.box = MakeCheckBox(g.group, "", caption, QRect(10, top, 142, 20));
        b.number = new QLineEdit(g.group);
        b.number->setGeometry(152, top, 40, 20);
        // Four characters at most, so the largest number is 9999 in the chosen unit; anything
        // bigger needs the next unit.
        b.number->setMaxLength(4);
        // Sends the key presses of this edit through eventFilter, which lets only digits through
        // as text. The time edits rely on their input mask instead.
        b.number->installEventFilter(this);
        b.unit = new QComboBox(g.group);
        b.unit->setGeometry(196, top, 58, 20);
        b.unit->addItems({QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")});
        for (QWidget* control : {static_cast<QWidget*>(b.box), static_cast<QWidget*>(b.number),
                                 static_cast<QWidget*>(b.unit)}) {
            control->setToolTip(sizeHint);
        }
        // Copies b, so it must stay below the lines that create the number and the unit, or it
        // would keep null pointers.
        const auto couple = [b](bool on) {
            b.number->setEnabled(on);
            b.unit->setEnabled(on);
        };
        connect(b.box, &QCheckBox::toggled, this, couple);
        // A new check box is unticked and toggled fires only on a change, so the matching disabled
        // state has to be set once by hand.
        couple(false);
        return b;
    };
    const auto timeBound = [&](const QString& caption, int top) {
        TimeBound b;
        b.box = MakeCheckBox(g.group, "", caption, QRect(10, top, 142, 20));
        b.time = new QLineEdit(g.group);
        b.time->setGeometry(152, top, 102, 20);
        b.time->setInputMask(QString::fromUtf16(kTimeMask));
        // A complete time from the start means that ticking the box alone already gives a value
        // that fills the mask.
        b.time->setText(QString::fromUtf16(kDefaultTime));
        b.box->setToolTip(timeHint);
        b.time->setToolTip(timeHint);
        QLineEdit* time = b.time;
        connect(b.box, &QCheckBox::toggled, time, &QWidget::setEnabled);
        time->setEnabled(false);
        return b;
    };
    g.sizeMin = sizeBound(QStringLiteral("Size is at least"), 24);
    g.sizeMax = sizeBound(QStringLiteral("Size is not more than"), 50);
    g.timeMin = timeBound(QStringLiteral("modified after "), 76);
    g.timeMax = timeBound(QStringLiteral("modified before"), 102);

    MakeLabel(g.group, QStringLiteral("File Name Filter"), QRect(10, 134, 150, 16));
    g.addRow = MakeHoverButton(g.group, u"AddRowBtn", QRect(210, 131, 20, 20));
    g.addRow->setToolTip(QStringLiteral("Add a row"));
    g.removeRow = MakeHoverButton(g.group, u"RemoveRowBtn", QRect(234, 131, 20, 20));
    g.removeRow->setToolTip(QStringLiteral("Remove the selected row"));
    g.patterns = MakePatternList(g.group, QRect(10, 156, 244, 116));
    // g is a local that is returned by value, so the lambdas take this pointer to the table rather
    // than a reference into g.
    QTableWidget* list = g.patterns;
    connect(g.addRow, &PictureButton::OnClick, this, [list] {
        AppendPatternRow(list, QString());
        // The new row is the last one, so with three rows its index is 2. Its pattern cell opens
        // for typing at once.
        list->setCurrentCell(list->rowCount() - 1, 1);
        list->editItem(list->item(list->rowCount() - 1, 1));
    });
    connect(g.removeRow, &PictureButton::OnClick, this, [list] {
        const int row = list->currentRow();
        // currentRow() is -1 while no cell is current, for example in an empty list; the click
        // then does nothing.
        if (row >= 0) {
            list->removeRow(row);
        }
    });
    return g;
}

// Builds both groups and adds what differs between them, the notes and names. The pattern tables
// end at 156 + 116 = 272, so the notes start at 278 and end at 354, inside the group height of
// 362.
void JobEditorDialog::BuildFilterPage(QWidget* page) {
    Excluded = BuildFilterGroup(page, QStringLiteral(" Excluded"), QRect(0, 0, 264, 362));
    Included = BuildFilterGroup(page, QStringLiteral("Included"), QRect(274, 0, 264, 362));
    Excluded.group->setObjectName(QStringLiteral("gb_Excluded"));
    Included.group->setObjectName(QStringLiteral("gb_Included"));
    lb_PatternHint =
        MakeNote(Excluded.group, QString::fromUtf16(kPatternHint), QRect(10, 278, 244, 76));
    lb_PatternHint->setObjectName(QStringLiteral("lb_PatternHint"));
    Excluded.patterns->setToolTip(QString::fromUtf16(kPatternHint));
    Included.patterns->setToolTip(QString::fromUtf16(kPatternHint));
    MakeNote(Included.group,
             QStringLiteral("If the list has been done, the files will be synced meeting the two "
                            "requirements as follows: matching the included list; mismatching "
                            "the Excluded list."),
             QRect(10, 278, 244, 76));
    cb_ExcludeSystemFile =
        MakeCheckBox(page, "cb_ExcludeSystemFile",
                     QStringLiteral("Exclude System files and folders"), QRect(2, 372, 264, 20));
    cb_ExcludeHiddenFile =
        MakeCheckBox(page, "cb_ExcludeHiddenFile",
                     QStringLiteral("Exclude Hidden files and folders"), QRect(276, 372, 262, 20));
    cb_ExcludeEmtpyFolder =
        MakeCheckBox(page, "cb_ExcludeEmtpyFolder", QStringLiteral("Exclude empty folders"),
                     QRect(2, 398, 264, 20));
    cb_ExcludeEmtpyFolder->hide();
}

void JobEditorDialog::BuildSchedulingPage(QWidget* page) {
    auto* group = new QGroupBox(QStringLiteral("Auto condiction"), page);
    group->setGeometry(0, 0, 538, 200);
    const auto box = [group](const char* name, const char* caption, int column, int row) {
        // Lays the boxes out on a grid, syncing in column 0 and analyzing in column 1. Column 1,
        // row 3 lands at x 16 + 262 = 278 and y 28 + 90 = 118.
        return MakeCheckBox(group, name, QString::fromLatin1(caption),
                            QRect(16 + column * 262, 28 + row * 30, 250, 20));
    };
    cb_StartSync = box("cb_StartSync", "Sync On Ferrylane start", 0, 0);
    cb_StartAnalyze = box("cb_StartAnalyze", "Analyze On Ferrylane start", 1, 0);
    cb_ConnectSync = box("cb_ConnectSync", "Sync On Floders Connect", 0, 1);
    cb_ConnectAnalyze = box("cb_ConnectAnalyze", "Analyze On  Floders Connect", 1, 1);
    cb_LogoffSync = box("cb_LogoffSync", "PC Shut Down After Synching", 0, 2);
    cb_LogoffAnalyze = box("cb_LogoffAnalyze", "PC Shut Down After Analyzing", 1, 2);
    cb_PeriodSync = box("cb_PeriodSync", "Sync On Periodically", 0, 3);
    cb_PeriodAnalyze = box("cb_PeriodAnalyze", "Analyze On   Periodically", 1, 3);

    MakeLabel(group, QStringLiteral("Every"), QRect(296, 152, 40, 20));
    se_Hours = new PeriodNumberBox(kLargestHours, 3, group);
    se_Hours->setObjectName(QStringLiteral("se_Hours"));
    se_Hours->setGeometry(336, 150, 56, 22);
    // A new job is offered 2 hours and 0 minutes, because LoadJob returns for it before it loads
    // the fields.
    se_Hours->setValue(2);
    MakeLabel(group, QStringLiteral("Hours"), QRect(396, 152, 40, 20));
    se_Minutes = new PeriodNumberBox(kLargestMinutes, 2, group);
    se_Minutes->setObjectName(QStringLiteral("se_Minutes"));
    se_Minutes->setGeometry(436, 150, 48, 22);
    se_Minutes->setValue(0);
    MakeLabel(group, QStringLiteral("Minutes"), QRect(488, 152, 48, 20));

    // What a file changed on both sides since the last run starts out doing.
    auto* conflicts = new QGroupBox(QStringLiteral("Conflicts"), page);
    conflicts->setGeometry(0, 212, 538, 64);
    MakeLabel(conflicts, QStringLiteral("When both sides changed"), QRect(16, 30, 170, 20));
    cb_WhenBothChanged = new QComboBox(conflicts);
    cb_WhenBothChanged->setObjectName(QStringLiteral("cb_WhenBothChanged"));
    cb_WhenBothChanged->setGeometry(190, 28, 260, 22);
    cb_WhenBothChanged->addItems({QStringLiteral("Ask me"),
                                  QStringLiteral("Keep the newer, save the other"),
                                  QStringLiteral("Keep both")});

    // A periodic sync includes the periodic analysis: ticking it ticks the other box and locks it.
    // Unticking only unlocks that box and leaves its tick, so the analysis goes on until the user
    // turns it off as well.
    connect(cb_PeriodSync, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            cb_PeriodAnalyze->setChecked(true);
        }
        cb_PeriodAnalyze->setEnabled(!on);
    });
    // Turning the analysis off clears the period, and turning it on again does not bring the old
    // one back: 2 hours become 0 and stay 0 until a new number is entered. The period boxes follow
    // this box alone, which works for a periodic sync too because that forces the tick.
    connect(cb_PeriodAnalyze, &QCheckBox::toggled, this, [this](bool on) {
        se_Hours->setEnabled(on);
        se_Minutes->setEnabled(on);
        if (!on) {
            se_Hours->setValue(0);
            se_Minutes->setValue(0);
        }
    });
}

bool JobEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    // The size numbers take digits and backspace only; every other character key is
    // swallowed (keys that type nothing, such as the arrows, still move the cursor).
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched) != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Typing 7 gives a text of one character within the range and goes on to the edit; typing
        // x does not and is stopped by returning true.
        const bool digit = text.size() == 1 && text[0] >= u'0' && text[0] <= u'9';
        const bool backspace = key->key() == Qt::Key_Backspace;
        if (!text.isEmpty() && !digit && !backspace) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Fills the dialog in one of two ways. A new job gets starting values and keeps the control states
// the page builders left, while an existing job is copied from the list and loaded through the
// bindings. The way taken also decides whether OK or Apply is visible.
void JobEditorDialog::LoadJob() {
    m_result = false;
    if (m_jobIndex == kNewJob) {
        m_job = Job();
        m_job.LFolder.DeviceType = FolderSource::kLocal;
        m_job.RFolder.DeviceType = FolderSource::kNetwork;
        m_job.ListState = Job::kAdded;
        // One of the two directions has to be ticked from the start, as neither radio button is
        // ticked when it is created.
        rb_Synchronize->setChecked(true);
        OkButton->show();
        ApplyButton->hide();
        ShowFolderKinds();
        SelectPage(kGeneral);
        return;
    }
    // Takes a copy, so choosing folders changes m_job and not the job in the list. If the list has
    // no job at this index, m_job stays as it was.
    if (const Job* stored = m_list.SyncTaskAt(m_jobIndex)) {
        m_job = *stored;
    }
    // A right folder keeps the kind its path has: a job made while every right folder counted
    // as a network folder gets its local path back as a local folder when it is applied.
    TakeKindOfPath(m_job.RFolder);
    OkButton->hide();
    ApplyButton->show();
    // The name of an existing job is fixed here. Only OkButtonClick checks for names already in
    // use, so opening this box for renaming would need the same check in ApplyButtonClick.
    edit_TaskName->setEnabled(false);
    edit_LeftFolder->setText(PathText(m_job.LFolder.FolerAllName));
    edit_RightFolder->setText(m_job.RFolder.DeviceType == FolderSource::kLocal
                                  ? PathText(m_job.RFolder.FolerAllName)
                                  : JobText(m_job.RFolder.FolerAllName));
    ShowFolderKinds();
    m_fields.Load(m_job);

    // The couplings' enabling, now that every box shows its value: a box holding a period
    // number the editor would not take stays open to changing it, whatever the periodic
    // analysis says.
    cb_PeriodAnalyze->setEnabled(!cb_PeriodSync->isChecked());
    // With the analysis on, the box is open. With it off, the box is closed if it takes the stored
    // number and open if it does not, so that number can still be corrected.
    se_Hours->setEnabled(cb_PeriodAnalyze->isChecked() || !se_Hours->Takes(m_job.Hours));
    se_Minutes->setEnabled(cb_PeriodAnalyze->isChecked() || !se_Minutes->Takes(m_job.minutes));
    SelectPage(kGeneral);
}

// Redraws all three buttons on each call, so the one selected before loses its highlight without
// being remembered. For page 1, buttons 0 and 2 turn normal and button 1 turns selected.
void JobEditorDialog::SelectPage(int page) {
    Pages->setCurrentIndex(page);
    for (int i = 0; i < 3; ++i) {
        ShowPageButtonSelected({PageButtons[size_t(i)], PageLabels[size_t(i)]}, i == page);
    }
}

void JobEditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show centres the dialog; a later one keeps the position it was moved to.
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
    }
}

void JobEditorDialog::BindFields() {
    // In the order the values are stored; the first box that cannot be stored is named.
    m_fields.Text(edit_TaskName, &Job::SyncName);
    m_fields.Direction(rb_Synchronize, rb_Backup, &Job::SyncDirection);
    m_fields.Flag(cb_EstimateDiskSpace, &Job::EstimateDiskSpace);
    m_fields.Flag(cb_SaveOldFile, &Job::SaveOldFile);
    m_fields.Flag(cb_IsDeleteFile, &Job::IsDeleteFile);
    m_fields.Flag(cb_UseTempFile, &Job::UseTempFile);
    // Both groups go through the same binding calls. Each tuple pairs a group's controls with the
    // Job members of its own side, in the order of the names on the left; swapping two entries of
    // one type would still compile and bind the wrong member.
    for (const auto& [group, patterns, sizeMin, sizeMax, timeMin, timeMax] :
         {std::tuple{&Excluded, &Job::ExcludeFilterr, &Job::ExcludeFileSizeMin,
                     &Job::ExcludeFileSizeMax, &Job::ExcludeFileTimeMin, &Job::ExcludeFileTimeMax},
          std::tuple{&Included, &Job::IncludeFilterr, &Job::IncludeFileSizeMin,
                     &Job::IncludeFileSizeMax, &Job::IncludeFileTimeMin,
                     &Job::IncludeFileTimeMax}}) {
        // The two groups use the same captions, so the title is what tells a size or time of one
        // from that of the other.
        const QString title = group->group->title();
        m_fields.Patterns(group->patterns, patterns);
        m_fields.Size(group->sizeMin.box, group->sizeMin.number, group->sizeMin.unit, sizeMin,
                      title);
        m_fields.Size(group->sizeMax.box, group->sizeMax.number, group->sizeMax.unit, sizeMax,
                      title);
        m_fields.Time(group->timeMin.box, group->timeMin.time, timeMin, title);
        m_fields.Time(group->timeMax.box, group->timeMax.time, timeMax, title);
    }
    m_fields.Flag(cb_ExcludeEmtpyFolder, &Job::ExcludeEmtpyFolder);
    m_fields.Flag(cb_ExcludeSystemFile, &Job::ExcludeSystemFile);
    m_fields.Flag(cb_ExcludeHiddenFile, &Job::ExcludeHiddenFile);
    m_fields.Flag(cb_StartSync, &Job::StartSync);
    m_fields.Flag(cb_StartAnalyze, &Job::StartAnalyze);
    m_fields.Flag(cb_ConnectSync, &Job::ConnectSync);
    m_fields.Flag(cb_ConnectAnalyze, &Job::ConnectAnalyze);
    m_fields.Flag(cb_LogoffSync, &Job::LogoffSync);
    m_fields.Flag(cb_LogoffAnalyze, &Job::LogoffAnalyze);
    m_fields.Flag(cb_PeriodSync, &Job::PeriodSync);
    m_fields.Flag(cb_PeriodAnalyze, &Job::PeriodAnalyze);
    // Stored whether or not a periodic box is ticked.
    m_fields.Period(se_Hours, &Job::Hours, QStringLiteral("Hours"));
    m_fields.Period(se_Minutes, &Job::minutes, QStringLiteral("Minutes"));
    m_fields.Choice(cb_WhenBothChanged, &Job::WhenBothChanged);
}

// Writes the controls into the given job and returns false when one of them is refused, after
// telling the user and leading them to it. Callers pass a scratch copy, so values written before
// the refusal never reach m_job or the list.
bool JobEditorDialog::StoreInto(Job& job) {
    const std::optional<JobEditorFields::Refusal> refused = m_fields.Store(job);
    if (!refused) {
        return true;
    }
    ShowInformationMessage(this, refused->message);
    // The box that holds what cannot be stored, shown and ready for a change.
    for (int page = 0; page < Pages->count(); ++page) {
        // Searches by ancestry because the box may sit deeper, for example inside a group box on
        // the filter page.
        if (Pages->widget(page)->isAncestorOf(refused->box)) {
            SelectPage(page);
        }
    }
    // A disabled control cannot take the focus, and the refused one may be disabled, such as a
    // period box while the periodic analysis is off. So it is enabled first.
    refused->box->setEnabled(true);
    refused->box->setFocus();
    return false;
}

// Adds the new job to the list. A name already in use is reported, a blank one ends the click
// without a message, and only then are the controls stored. The dialog stays open after each of
// these refusals.
void JobEditorDialog::OkButtonClick() {
    if (m_jobIndex != kNewJob) {
        return;
    }
    const QString name = edit_TaskName->text();
    if (m_list.SyncNameExists(name.toStdString())) {
        ShowInformationMessage(this,
                               QStringLiteral("The Job name exists, please rename the new job !!"));
        SelectPage(kGeneral);
        edit_TaskName->setFocus();
        return;
    }
    // A name of blanks only would give the job no caption: it counts as empty.
    if (name.trimmed().isEmpty()) {
        // A name of three spaces trims to nothing and ends here. The trimming is for this test
        // only; the name is stored from the box itself.
        return;
    }
    // Starting from m_job carries along what has no bound control, namely the chosen folders and
    // the kAdded state set by LoadJob.
    Job stored = m_job;
    if (!StoreInto(stored)) {
        return;
    }
    m_job = stored;
    // The list takes ownership of a job of its own, separate from m_job.
    m_list.AddSyncTask(std::make_unique<Job>(m_job));
    // Set before accept(), which emits the dialog's closing signals, so a receiver of those
    // already sees the result.
    m_result = true;
    accept();
}

void JobEditorDialog::ApplyButtonClick() {
    // Asked for again at each click rather than kept from LoadJob, so no pointer into the list is
    // held while the dialog is open. If the job is not found, nothing is written.
    Job* target = m_list.SyncTaskAt(m_jobIndex);
    if (m_jobIndex == kNewJob || target == nullptr) {
        return;
    }
    Job stored = m_job;
    if (!StoreInto(stored)) {
        return;
    }
    // The line below overwrites the list's own object as a whole, folders included, instead of
    // replacing it, so its place in the list stays the same.
    m_job = stored;
    *target = m_job;
    m_result = true;
    accept();
}

// Works for a left folder on this computer only; with another kind the click does nothing. The
// text changes only after the chooser was confirmed.
void JobEditorDialog::BrowseLeftClick() {
    if (m_job.LFolder.DeviceType != FolderSource::kLocal) {
        return;
    }
    LocalFolderDialog chooser(m_job.LFolder, this);
    chooser.exec();
    if (chooser.Confirmed()) {
        edit_LeftFolder->setText(chooser.ChosenPath());
    }
}

// Reads the kinds from m_job, so call it after each change to a folder, or the tags keep showing
// the former kind.
void JobEditorDialog::ShowFolderKinds() {
    ShowFolderKind(lb_LeftKind, m_job.LFolder.DeviceType);
    ShowFolderKind(lb_RightKind, m_job.RFolder.DeviceType);
}

void JobEditorDialog::BrowseRightClick() {
    // The right folder may be of either kind: the user says which, then picks it.
    const int kind = AskFolderKind(bt_BrowseRight, m_job.RFolder.DeviceType);
    // Either chooser is handed the same right folder entry of m_job. An answer that is neither
    // kind returns before the field or the tag is touched.
    if (kind == FolderSource::kLocal) {
        LocalFolderDialog chooser(m_job.RFolder, this);
        chooser.exec();
    } else if (kind == FolderSource::kNetwork) {
        NetworkFolderDialog chooser(m_job.RFolder, this);
        chooser.exec();
    } else {
        return;
    }
    // The network chooser writes a server into the side even when it is cancelled later: the
    // field and the tag show what the side holds now, which is what Apply stores.
    TakeKindOfPath(m_job.RFolder);
    // The kind is read afresh from the job, not from the answer above, since TakeKindOfPath may
    // have set it by the path. It decides how the path's bytes are decoded for display.
    edit_RightFolder->setText(m_job.RFolder.DeviceType == FolderSource::kLocal
                                  ? PathText(m_job.RFolder.FolerAllName)
                                  : JobText(m_job.RFolder.FolerAllName));
    ShowFolderKinds();
}

}  // namespace twinfold
