/*
 * Edits one sync job on three pages and hands it back to the job list. The constructor builds the
 * controls, then LoadJob fills them from m_job, a working copy. OK (new job) and Apply (stored
 * job) copy m_job, let StoreInto overwrite that copy from the controls, and touch the list only
 * when each entry could be read. Folder choices are the exception: the browse buttons work on
 * m_job directly, so they too reach the list only through OK or Apply. In filter bounds and period
 * numbers, -1 stands for "not set".
 */
#include "ui/UCreatTaskForm.h"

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
#include <QValidator>

#include <limits>

#include "jobs/FolderKind.h"
#include "platform/DosDateTime.h"
#include "settings/PublicFunctionUnit.h"
#include "ui/DialogFrame.h"
#include "ui/FolderKindMenu.h"
#include "ui/ImageEx.h"
#include "ui/PictureHelpers.h"
#include "ui/UChooseNetWorkForm.h"
#include "ui/UChooseRoForm.h"

namespace twinfold {

namespace {

constexpr char16_t kSizeHint[] =
    u"Specify the range of the file size.  B: Byte,KB: kilobyte,MB: megabyte. ";
constexpr char16_t kTimeHint[] =
    u"Select file modification time range. Time format: MM-DD-YYYY hh:mm.";
// Shown in a time field until a bound is loaded or typed; it is the earliest moment a DOS date and
// time can hold.
constexpr char16_t kDefaultTime[] = u"01-01-1980 00:00";
// Each 9 demands a digit and the separators are fixed, so FormatTime has to deliver this same
// shape with leading zeros.
constexpr char16_t kTimeMask[] = u"99-99-9999 99:99;_";

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1024 * 1024;
// These are also the positions of B, KB and MB in the unit box and of their factors in
// StoreFilterGroup; the three must keep one order.
constexpr int kUnitBytes = 0;
constexpr int kUnitKilo = 1;
constexpr int kUnitMega = 2;

// What a name entry means, said where the entries are typed.
constexpr char16_t kPatternHint[] =
    u"One pattern per row: *.txt and file?.doc match whole names, \\file1.txt and "
    u"\\My Document\\works a path in the job's folder, other text part of a name.";

// The numbers the period boxes take; a box left empty stands for -1.
constexpr int kEmptyBox = -1;
constexpr int kLargestHours = 999;  // three characters
constexpr int kLargestMinutes = 59;

// A number box of the period: digits only, an empty box for -1 (what a job keeps for a box
// left empty), and whatever number a job was loaded with shown as it is, also one the editor
// would not take (storing then refuses it with a message), so that nothing is changed unseen.
class PeriodBox final : public QSpinBox {
  public:
    // The range starts at -1, not 0, so that the empty box has a value of its own that QSpinBox
    // accepts.
    PeriodBox(int largest, int maxLength, QWidget* parent)
        : QSpinBox(parent), m_largest(largest), m_maxLength(maxLength) {
        setRange(kEmptyBox, largest);
        lineEdit()->setMaxLength(maxLength);
    }

    // Shows a job's number even when it lies outside the normal limits. For 1500 hours the range
    // becomes -1 to 1500 and the length 4; for -5 the range is -5 to 999 and the length stays 3.
    void ShowStored(int value) {
        // The range has to be widened before setValue, which would otherwise pull the number into
        // the old limits and change it unseen.
        setRange(std::min(kEmptyBox, value), std::max(m_largest, value));
        lineEdit()->setMaxLength(
            std::max(m_maxLength, static_cast<int>(QString::number(value).size())));
        setValue(value);
    }

  protected:
    // Together with valueFromText this ties -1 to the empty text in both directions; if one of
    // them changes, the other must follow.
    QString textFromValue(int value) const override {
        return value == kEmptyBox ? QString() : QString::number(value);
    }
    int valueFromText(const QString& text) const override {
        const QString number = text.trimmed();
        return number.isEmpty() ? kEmptyBox : number.toInt();
    }
    // Decides after each edit whether the text may stand. Invalid refuses the keystroke: in the
    // minutes box, 6 followed by 0 stays 6, because 60 is above 59. Intermediate lets the user
    // type on without the text counting as a number yet.
    QValidator::State validate(QString& text, int&) const override {
        const QString& number = text;
        if (number.isEmpty()) {
            return QValidator::Acceptable;
        }
        // A minus sign only where the box shows a loaded negative number.
        const bool negative = number.startsWith(u'-') && minimum() < kEmptyBox;
        const QString digits = negative ? number.mid(1) : number;
        if (digits.isEmpty()) {
            // A minus sign alone may be the start of a negative number, but only in a box that
            // already shows one.
            return negative ? QValidator::Intermediate : QValidator::Invalid;
        }
        for (const QChar c : digits) {
            if (c < u'0' || c > u'9') {
                return QValidator::Invalid;
            }
        }
        bool ok = false;
        // Read as a 64-bit number, so a long run of digits is compared with the maximum instead of
        // overflowing an int.
        const qlonglong value = number.toLongLong(&ok);
        if (!ok || value > maximum()) {
            return QValidator::Invalid;
        }
        // Only a negative number can be below the minimum here, such as -7 in a box widened to -5.
        return value < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
    }
    StepEnabled stepEnabled() const override {
        StepEnabled steps = StepNone;
        // From the empty box one step up gives 0, while at 0 the step down is off, so -1 is
        // reached only by clearing the text.
        if (value() < maximum()) steps |= StepUpEnabled;
        if (value() > 0) steps |= StepDownEnabled;  // stepping never empties the box
        return steps;
    }

  private:
    // The normal limits are kept apart from the current range, so ShowStored starts from them and
    // not from an earlier widening.
    const int m_largest;
    const int m_maxLength;
};

// Job text is UTF-8, while a local path holds the file system's own bytes and goes through QFile's
// decoding. Using the wrong one of the two could garble names outside ASCII.
QString JobText(const std::string& text) { return QString::fromStdString(text); }
QString PathText(const std::string& path) { return QFile::decodeName(path.c_str()); }

// A bound in bytes as the number and unit the editor shows it with: up to 1024 in B, then
// up to 1024 KB in KB, else in MB, each quotient truncated.
void ShowSize(int64_t bytes, QLineEdit* number, QComboBox* unit) {
    // The limit itself still belongs to the smaller unit: 1024 is shown as 1024 B, and 2048 as 2
    // KB.
    if (bytes <= kKilo) {
        number->setText(QString::number(bytes));
        unit->setCurrentIndex(kUnitBytes);
        return;
    }
    const int64_t kilo = bytes / kKilo;
    // 1048576 bytes give kilo = 1024 and are shown as 1024 KB; 5242880 bytes give 5120, which is
    // over the limit, and are shown as 5 MB.
    if (kilo <= kKilo) {
        number->setText(QString::number(kilo));
        unit->setCurrentIndex(kUnitKilo);
        return;
    }
    number->setText(QString::number(kilo / kKilo));
    unit->setCurrentIndex(kUnitMega);
}

// Month first and padded with zeros, to fit kTimeMask: 5 March 2021, 7:04 becomes 03-05-2021
// 07:04. Seconds are not shown.
QString FormatTime(int32_t dos) {
    const DosDateTimeParts p = UnpackDosDateTime(dos);
    return QString::asprintf("%02d-%02d-%04d %02d:%02d", p.month, p.day, p.year, p.hour, p.minute);
}

// A decimal integer of digits only; false for anything else, an empty text included.
bool ReadDecimal(const QString& text, int64_t& value) {
    // Eighteen digits always fit into 64 bits, so the loop below cannot overflow.
    if (text.isEmpty() || text.size() > 18) {
        return false;
    }
    // Builds the number digit by digit: "205" goes through 2 and 20 to 205. On a wrong character
    // the caller gets false and value holds a partial number, so it must not be used then.
    value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption,
                        const QRect& place) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    return box;
}

// The list starts with one empty row to type into, which LoadFilterGroup fills with the first
// pattern. The narrow first column holds no text and cannot be edited; it only gives a place to
// select the row by.
QTableWidget* MakePatternList(QWidget* parent, const QRect& place) {
    auto* list = new QTableWidget(1, 2, parent);
    list->setGeometry(place);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setColumnWidth(0, 16);
    list->horizontalHeader()->setStretchLastSection(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->verticalHeader()->setDefaultSectionSize(20);
    list->setItem(0, 0, new QTableWidgetItem);
    list->item(0, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    list->setItem(0, 1, new QTableWidgetItem);
    return list;
}

// Both cells get an item at once: the row button and LoadFilterGroup rely on rows being complete.
void AddPatternRow(QTableWidget* list, const QString& text) {
    const int row = list->rowCount();
    list->insertRow(row);
    auto* key = new QTableWidgetItem;
    key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // only the value column is edited
    list->setItem(row, 0, key);
    list->setItem(row, 1, new QTableWidgetItem(text));
}

}  // namespace

// Keeps a reference to the list, so the list must outlive the dialog. jobIndex is the job's
// position in it, or kNewJob.
TCreatTaskForm::TCreatTaskForm(TSyncTaskList& list, int jobIndex, QWidget* parent)
    : QDialog(parent), m_list(list), m_jobIndex(jobIndex) {
    SetUpPictureDialog(this, kClientWidth, kClientHeight, u"CreatTaskBack");
    setFont(ArialFont(12));
    CSMCLoseBtn = MakeHoverImage(this, u"CSMCLoseBtn", QRect(kClientWidth - 29, 6, 22, 17));
    connect(CSMCLoseBtn, &TImageEx::OnClick, this, &QDialog::reject);

    static constexpr const char* kPageNames[] = {"General", "Filter", "Scheduling"};
    Pages = new QStackedWidget(this);
    Pages->setGeometry(16, 76, 538, 424);
    for (int page = 0; page < 3; ++page) {
        // The buttons stand 128 apart and are 126 wide, at x = 16, 144 and 272, which leaves a gap
        // of 2.
        const QRect place(16 + page * 128, 40, 126, 28);
        const PageButton made = MakePageButton(this, QString::fromLatin1(kPageNames[page]), place);
        TImageExButton* button = made.button;
        PageButtons[size_t(page)] = button;
        PageLabels[size_t(page)] = made.label;
        // page is captured by value, since the loop variable has moved on by the time of a click.
        connect(button, &TImageEx::OnClick, this, [this, page] { SelectPage(page); });
        auto* body = new QWidget;
        Pages->addWidget(body);
    }
    // The bodies were added in the order of kPageNames, and kGeneral, kFilter and kScheduling have
    // to match that order.
    BuildGeneralPage(Pages->widget(kGeneral));
    BuildFilterPage(Pages->widget(kFilter));
    BuildSchedulingPage(Pages->widget(kScheduling));

    // OK and Apply lie on the same spot; LoadJob shows one and hides the other, depending on
    // whether the job is new.
    OkButton = MakeHoverButton(this, u"Ok", QRect(408, 512, 66, 25));
    ApplyButton = MakeHoverButton(this, u"apply", QRect(408, 512, 66, 25));
    CancelButton = MakeHoverButton(this, u"Cancel", QRect(484, 512, 66, 25));
    connect(OkButton, &TImageEx::OnClick, this, [this] { OkButtonClick(); });
    connect(ApplyButton, &TImageEx::OnClick, this, [this] { ApplyButtonClick(); });
    connect(CancelButton, &TImageEx::OnClick, this, &QDialog::reject);

    // Comes last because it fills controls from each of the three pages.
    LoadJob();
}

// The two folder fields are read-only: a path changes only through the browse buttons, which work
// on m_job. StoreInto therefore never reads these fields.
void TCreatTaskForm::BuildGeneralPage(QWidget* page) {
    MakeLabel(page, QStringLiteral("Task Name"), QRect(0, 10, 90, 18));
    edit_TaskName = new QLineEdit(page);
    edit_TaskName->setObjectName(QStringLiteral("edit_TaskName"));
    edit_TaskName->setGeometry(96, 8, 436, 22);
    edit_TaskName->setMaxLength(50);

    MakeLabel(page, QStringLiteral("Left Folder"), QRect(0, 48, 90, 18));
    edit_LeftFolder = new QLineEdit(page);
    edit_LeftFolder->setObjectName(QStringLiteral("edit_LeftFolder"));
    edit_LeftFolder->setGeometry(96, 46, 268, 22);
    edit_LeftFolder->setReadOnly(true);
    lb_LeftKind = MakeFolderKindTag(page, QRect(370, 46, 82, 22));
    lb_LeftKind->setObjectName(QStringLiteral("lb_LeftKind"));
    bt_BrowseLeft = MakeHoverButton(page, u"Browse", QRect(457, 44, 75, 25));
    connect(bt_BrowseLeft, &TImageEx::OnClick, this, [this] { BrowseLeftClick(); });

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
    connect(bt_BrowseRight, &TImageEx::OnClick, this, [this] { BrowseRightClick(); });

    // Both radio buttons have the page as parent, so Qt lets only one of them be on at a time.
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
    cb_EstimateDiskSpace =
        MakeCheckBox(page, "cb_EstimateDiskSpace",
                     QStringLiteral("Do not create __Ferrylane__ folder in the both sync folder"),
                     QRect(0, 308, 532, 20));
    cb_UseTempFile =
        MakeCheckBox(page, "cb_UseTempFile", QStringLiteral("Safe Copy using temporary files"),
                     QRect(0, 334, 532, 20));
    // Hidden, yet still filled by LoadJob and read by StoreInto, so a job's setting of 0 or 1
    // survives an edit. The same goes for the other hidden boxes.
    cb_UseTempFile->hide();
    cb_IsDeleteFile = MakeCheckBox(page, "cb_IsDeleteFile", QStringLiteral("Propagete Deletions"),
                                   QRect(0, 360, 532, 20));
    cb_IsDeleteFile->hide();
}

// Builds one of the two filter columns and returns pointers to its controls. The struct owns
// nothing: the widgets belong to their Qt parents, so it can be copied freely.
TCreatTaskForm::FilterGroup TCreatTaskForm::BuildFilterGroup(QWidget* page, const QString& title,
                                                             const QRect& place) {
    FilterGroup g;
    g.group = new QGroupBox(title, page);
    g.group->setGeometry(place);
    const QString sizeHint = QString::fromUtf16(kSizeHint);
    const QString timeHint = QString::fromUtf16(kTimeHint);
    // One size bound: a tick box, a number and a unit, the last two usable only while the box is
    // ticked.
    const auto sizeBound = [&](const QString& caption, int top) {
        SizeBound b;
        b.box = MakeCheckBox(g.group, "", caption, QRect(10, top, 142, 20));
        b.number = new QLineEdit(g.group);
        b.number->setGeometry(152, top, 40, 20);
        // Four characters allow up to 9999, the same limit that StoreFilterGroup checks.
        b.number->setMaxLength(4);
        // Sends the field's key presses through eventFilter of this dialog, which lets only digits
        // and backspace type.
        b.number->installEventFilter(this);
        b.unit = new QComboBox(g.group);
        b.unit->setGeometry(196, top, 58, 20);
        b.unit->addItems({QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")});
        for (QWidget* control : {static_cast<QWidget*>(b.box), static_cast<QWidget*>(b.number),
                                 static_cast<QWidget*>(b.unit)}) {
            control->setToolTip(sizeHint);
        }
        // b is captured by value: the local struct is gone after the return, but the pointers
        // copied from it stay good.
        const auto couple = [b](bool on) {
            b.number->setEnabled(on);
            b.unit->setEnabled(on);
        };
        connect(b.box, &QCheckBox::toggled, this, couple);
        // A new box is unticked and has sent no signal, so the first state has to be set by hand.
        couple(false);
        return b;
    };
    const auto timeBound = [&](const QString& caption, int top) {
        TimeBound b;
        b.box = MakeCheckBox(g.group, "", caption, QRect(10, top, 142, 20));
        b.time = new QLineEdit(g.group);
        b.time->setGeometry(152, top, 102, 20);
        // The mask is set before the text, so that the default time is laid into its places.
        b.time->setInputMask(QString::fromUtf16(kTimeMask));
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
    QTableWidget* list = g.patterns;
    // Captures the table's pointer instead of g, which is a local that ends with this function.
    connect(g.addRow, &TImageEx::OnClick, this, [list] {
        AddPatternRow(list, QString());
        // The new row is the last one; making its text cell current and opening the editor lets
        // the user type the pattern right away.
        list->setCurrentCell(list->rowCount() - 1, 1);
        list->editItem(list->item(list->rowCount() - 1, 1));
    });
    connect(g.removeRow, &TImageEx::OnClick, this, [list] {
        // No current row gives -1, and the click then does nothing. The last row may be removed
        // too: storing copes with an empty list.
        const int row = list->currentRow();
        if (row >= 0) {
            list->removeRow(row);
        }
    });
    return g;
}

void TCreatTaskForm::BuildFilterPage(QWidget* page) {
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

void TCreatTaskForm::BuildSchedulingPage(QWidget* page) {
    auto* group = new QGroupBox(QStringLiteral("Auto condiction"), page);
    group->setGeometry(0, 0, 538, 200);
    // Places the boxes in a grid, sync on the left and analyze on the right. Column 1, row 3, for
    // example, gives x = 278 and y = 118.
    const auto box = [group](const char* name, const char* caption, int column, int row) {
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
    // Must be a PeriodBox, here and for the minutes, although the member is a plain spin box:
    // LoadJob casts both back.
    se_Hours = new PeriodBox(kLargestHours, 3, group);
    se_Hours->setObjectName(QStringLiteral("se_Hours"));
    se_Hours->setGeometry(336, 150, 56, 22);
    // A new job starts with 2 hours and 0 minutes, as LoadJob replaces these values only for a
    // stored job.
    se_Hours->setValue(2);
    MakeLabel(group, QStringLiteral("Hours"), QRect(396, 152, 40, 20));
    se_Minutes = new PeriodBox(kLargestMinutes, 2, group);
    se_Minutes->setObjectName(QStringLiteral("se_Minutes"));
    se_Minutes->setGeometry(436, 150, 48, 22);
    se_Minutes->setValue(0);
    MakeLabel(group, QStringLiteral("Minutes"), QRect(488, 152, 48, 20));

    // Ticking the periodic sync ticks the periodic analysis as well and locks it, so the user
    // cannot end up with the first alone. Unticking unlocks the analysis but leaves it ticked.
    connect(cb_PeriodSync, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            cb_PeriodAnalyze->setChecked(true);
        }
        cb_PeriodAnalyze->setEnabled(!on);
    });
    // Also runs when the handler above ticks the box, which opens the two number fields. Turning
    // the analysis off sets both numbers to 0.
    connect(cb_PeriodAnalyze, &QCheckBox::toggled, this, [this](bool on) {
        se_Hours->setEnabled(on);
        se_Minutes->setEnabled(on);
        if (!on) {
            se_Hours->setValue(0);
            se_Minutes->setValue(0);
        }
    });
}

bool TCreatTaskForm::eventFilter(QObject* watched, QEvent* event) {
    // The size numbers take digits and backspace only; every other character key is
    // swallowed (keys that type nothing, such as the arrows, still move the cursor).
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched) != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool digit = text.size() == 1 && text[0] >= u'0' && text[0] <= u'9';
        // Backspace carries a control character as its text, so without this test it would be
        // swallowed like a letter.
        const bool backspace = key->key() == Qt::Key_Backspace;
        if (!text.isEmpty() && !digit && !backspace) {
            // Returning true ends the key press here. Text pasted with the mouse does not come
            // this way, which is why StoreFilterGroup checks the number again.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Fills the controls from the list's job, or sets the defaults of a new one. It expects freshly
// built pages: LoadFilterGroup adds rows without removing old ones, so a second call would double
// the patterns.
void TCreatTaskForm::LoadJob() {
    m_result = false;
    if (m_jobIndex == kNewJob) {
        m_job = TSyncTask();
        // A new job starts with a local left and a network right folder; the right kind can be
        // changed with its browse button.
        m_job.LFolder.DeviceType = TFolderSource::kLocal;
        m_job.RFolder.DeviceType = TFolderSource::kNetwork;
        m_job.ListState = TSyncTask::kAdded;
        rb_Synchronize->setChecked(true);
        OkButton->show();
        ApplyButton->hide();
        ShowFolderKinds();
        SelectPage(kGeneral);
        return;
    }
    // If the list has no job at this index, m_job stays as it was constructed, and
    // ApplyButtonClick will later find no target either.
    if (const TSyncTask* stored = m_list.SyncTaskAt(m_jobIndex)) {
        m_job = *stored;
    }
    // A right folder keeps the kind its path has: a job made while every right folder counted
    // as a network folder gets its local path back as a local folder when it is applied.
    TakeKindOfPath(m_job.RFolder);
    // A stored job is applied, not added. Its name is shown but locked, so Apply needs no check
    // for a name that is taken.
    OkButton->hide();
    ApplyButton->show();
    edit_TaskName->setEnabled(false);
    edit_TaskName->setText(JobText(m_job.SyncName));
    edit_LeftFolder->setText(PathText(m_job.LFolder.FolerAllName));
    // A local path is decoded as a file name, any other as UTF-8 text; BrowseRightClick makes the
    // same choice.
    edit_RightFolder->setText(m_job.RFolder.DeviceType == TFolderSource::kLocal
                                  ? PathText(m_job.RFolder.FolerAllName)
                                  : JobText(m_job.RFolder.FolerAllName));
    ShowFolderKinds();
    (m_job.SyncDirection != 0 ? rb_Backup : rb_Synchronize)->setChecked(true);

    // Each box is ticked exactly as its value says, whatever the couplings would make of it;
    // the couplings' enabling is applied afterwards.
    const auto tick = [](QCheckBox* box, int32_t value) {
        // Holds back toggled while the value is set. Otherwise ticking the periodic sync would
        // tick the analysis too, and hide that the job has it off.
        const QSignalBlocker quiet(box);
        box->setChecked(value == 1);
    };
    tick(cb_SaveOldFile, m_job.SaveOldFile);
    tick(cb_EstimateDiskSpace, m_job.EstimateDiskSpace);
    tick(cb_UseTempFile, m_job.UseTempFile);
    tick(cb_IsDeleteFile, m_job.IsDeleteFile);
    tick(cb_ExcludeEmtpyFolder, m_job.ExcludeEmtpyFolder);
    tick(cb_ExcludeSystemFile, m_job.ExcludeSystemFile);
    tick(cb_ExcludeHiddenFile, m_job.ExcludeHiddenFile);
    tick(cb_StartSync, m_job.StartSync);
    tick(cb_StartAnalyze, m_job.StartAnalyze);
    tick(cb_ConnectSync, m_job.ConnectSync);
    tick(cb_ConnectAnalyze, m_job.ConnectAnalyze);
    tick(cb_LogoffSync, m_job.LogoffSync);
    tick(cb_LogoffAnalyze, m_job.LogoffAnalyze);
    tick(cb_PeriodSync, m_job.PeriodSync);
    tick(cb_PeriodAnalyze, m_job.PeriodAnalyze);
    // The coupling did not run because its signal was held back, so the lock on the analysis box
    // is set here.
    cb_PeriodAnalyze->setEnabled(!cb_PeriodSync->isChecked());

    // The bounds are loaded with their signals on: ticking a box there is what opens its fields.
    LoadFilterGroup(Excluded, m_job.ExcludeFilterr, m_job.ExcludeFileSizeMin,
                    m_job.ExcludeFileSizeMax, m_job.ExcludeFileTimeMin, m_job.ExcludeFileTimeMax);
    LoadFilterGroup(Included, m_job.IncludeFilterr, m_job.IncludeFileSizeMin,
                    m_job.IncludeFileSizeMax, m_job.IncludeFileTimeMin, m_job.IncludeFileTimeMax);

    // The numbers as stored, an empty box for -1. A box holding a number the editor would not
    // take stays open to changing it, whatever the periodic analysis says.
    static_cast<PeriodBox*>(se_Hours)->ShowStored(m_job.Hours);
    static_cast<PeriodBox*>(se_Minutes)->ShowStored(m_job.minutes);
    // Says whether the editor would accept the number: -1 or 0 up to the limit. With 1500 stored
    // hours it is false, so the field stays open for correction even when the periodic analysis is
    // off.
    const auto takes = [](int32_t value, int largest) {
        return value == kEmptyBox || (value >= 0 && value <= largest);
    };
    se_Hours->setEnabled(cb_PeriodAnalyze->isChecked() || !takes(m_job.Hours, kLargestHours));
    se_Minutes->setEnabled(cb_PeriodAnalyze->isChecked() || !takes(m_job.minutes, kLargestMinutes));
    SelectPage(kGeneral);
}

// Shows stored patterns and bounds in one filter column. A bound of -1 leaves its box unticked and
// its fields with their start values.
void TCreatTaskForm::LoadFilterGroup(FilterGroup& group, const std::vector<std::string>& patterns,
                                     int64_t sizeMin, int64_t sizeMax, int32_t timeMin,
                                     int32_t timeMax) {
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (i == 0) {
            // Row 0 exists from the start, so the first pattern goes into it; adding a row for it
            // would leave an empty one on top.
            group.patterns->item(0, 1)->setText(JobText(patterns[0]));
        } else {
            AddPatternRow(group.patterns, JobText(patterns[i]));
        }
    }
    for (const auto& [bound, value] :
         {std::pair{group.sizeMin, sizeMin}, {group.sizeMax, sizeMax}}) {
        // Ticking sends toggled, which opens the fields. For -1 the box does not change, sends
        // nothing, and the fields stay closed as they were built.
        bound.box->setChecked(value != -1);
        if (value != -1) {
            ShowSize(value, bound.number, bound.unit);
        }
    }
    for (const auto& [bound, value] :
         {std::pair{group.timeMin, timeMin}, {group.timeMax, timeMax}}) {
        bound.box->setChecked(value != -1);
        if (value != -1) {
            bound.time->setText(FormatTime(value));
        }
    }
}

// Shows the page and marks its button, and unmarks the other two, so page and buttons cannot drift
// apart.
void TCreatTaskForm::SelectPage(int page) {
    Pages->setCurrentIndex(page);
    for (int i = 0; i < 3; ++i) {
        ShowPageButtonSelected({PageButtons[size_t(i)], PageLabels[size_t(i)]}, i == page);
    }
}

void TCreatTaskForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the first showing only; if the dialog is hidden and shown again, it stays where
    // the user moved it.
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
    }
}

// Reads one filter column into the job's fields. It returns false after a message at the first
// entry it cannot read, and by then some of the outputs have already changed, so callers must pass
// a copy they can throw away.
bool TCreatTaskForm::StoreFilterGroup(const FilterGroup& group, const QString& title,
                                      std::vector<std::string>& patterns, int64_t& sizeMin,
                                      int64_t& sizeMax, int32_t& timeMin, int32_t& timeMax) {
    patterns.clear();
    for (int row = 0; row < group.patterns->rowCount(); ++row) {
        // A cell may have no item, which counts as empty text.
        const QTableWidgetItem* item = group.patterns->item(row, 1);
        const QString text = item != nullptr ? item->text() : QString();
        // Rows of blanks are dropped, but a kept pattern is stored untrimmed, so blanks at its
        // ends remain part of it.
        if (!text.trimmed().isEmpty()) {
            patterns.push_back(text.toStdString());
        }
    }
    // The pairs hold references, so assigning to value writes straight into the caller's sizeMin
    // or sizeMax.
    for (const auto& [bound, value] :
         {std::pair<const SizeBound&, int64_t&>{group.sizeMin, sizeMin},
          {group.sizeMax, sizeMax}}) {
        if (!bound.box->isChecked()) {
            value = -1;
            continue;
        }
        const QString text = bound.number->text().trimmed();
        if (text.isEmpty()) {
            continue;  // a ticked bound without a number keeps what it had
        }
        int64_t number = 0;
        // ReadDecimal refuses signs, letters and overlong text; the second test keeps the number
        // within 9999.
        if (!ReadDecimal(text, number) || number > 9999) {
            ShowInformationMessage(this, QStringLiteral("\"%1\" in \"%2\" is not a number of "
                                                        "0 to 9999: %3")
                                             .arg(bound.box->text(), title.trimmed(), text));
            return false;
        }
        static constexpr int64_t kFactors[] = {1, kKilo, kMega};
        // 20 with KB becomes 20480, which ShowSize turns back into 20 KB. The largest entry, 9999
        // MB, is 10484711424 bytes and needs the 64-bit type. The clamp makes a unit box without a
        // selection count as bytes.
        value = number * kFactors[std::clamp(bound.unit->currentIndex(), 0, 2)];
    }
    for (const auto& [bound, value] :
         {std::pair<const TimeBound&, int32_t&>{group.timeMin, timeMin},
          {group.timeMax, timeMax}}) {
        if (!bound.box->isChecked()) {
            value = -1;
            continue;
        }
        const QDateTime time = ParseDateTimeText(bound.time->text());
        // Catches fields left partly blank as well as days that do not exist, since the mask only
        // checks that digits are typed.
        if (!time.isValid()) {
            ShowInformationMessage(
                this, QStringLiteral("\"%1\" in \"%2\" is not a date and time from 1980 to "
                                     "2107 written MM-DD-YYYY hh:mm: %3")
                          .arg(bound.box->text().trimmed(), title.trimmed(), bound.time->text()));
            return false;
        }
        const QDate date = time.date();
        // The field has no seconds, so they are stored as 0.
        value = PackDosDateTime(
            {date.year(), date.month(), date.day(), time.time().hour(), time.time().minute(), 0});
    }
    return true;
}

// Carries the controls over into job and returns false if an entry cannot be read, leaving job
// half filled. Callers therefore pass a copy and keep it only on success. The folders are not
// touched: they are already right in the copied m_job.
bool TCreatTaskForm::StoreInto(TSyncTask& job) {
    job.SyncName = edit_TaskName->text().toStdString();
    // "Backup" has no list of its own to choose from, so it always means left to right.
    job.SyncDirection = rb_Synchronize->isChecked() ? 0 : 2;
    const auto flag = [](const QCheckBox* box) { return box->isChecked() ? 1 : 0; };
    job.EstimateDiskSpace = flag(cb_EstimateDiskSpace);
    job.SaveOldFile = flag(cb_SaveOldFile);
    job.IsDeleteFile = flag(cb_IsDeleteFile);
    job.UseTempFile = flag(cb_UseTempFile);
    // The excluded column goes first, and || stops at the first failure, so the user sees one
    // message at a time.
    if (!StoreFilterGroup(Excluded, Excluded.group->title(), job.ExcludeFilterr,
                          job.ExcludeFileSizeMin, job.ExcludeFileSizeMax, job.ExcludeFileTimeMin,
                          job.ExcludeFileTimeMax) ||
        !StoreFilterGroup(Included, Included.group->title(), job.IncludeFilterr,
                          job.IncludeFileSizeMin, job.IncludeFileSizeMax, job.IncludeFileTimeMin,
                          job.IncludeFileTimeMax)) {
        return false;
    }
    job.ExcludeEmtpyFolder = flag(cb_ExcludeEmtpyFolder);
    job.ExcludeSystemFile = flag(cb_ExcludeSystemFile);
    job.ExcludeHiddenFile = flag(cb_ExcludeHiddenFile);
    job.StartSync = flag(cb_StartSync);
    job.StartAnalyze = flag(cb_StartAnalyze);
    job.ConnectSync = flag(cb_ConnectSync);
    job.ConnectAnalyze = flag(cb_ConnectAnalyze);
    job.LogoffSync = flag(cb_LogoffSync);
    job.LogoffAnalyze = flag(cb_LogoffAnalyze);
    job.PeriodSync = flag(cb_PeriodSync);
    job.PeriodAnalyze = flag(cb_PeriodAnalyze);
    for (const auto& [box, value, caption, largest] :
         {std::tuple<QSpinBox*, int32_t&, const char*, int>{se_Hours, job.Hours, "Hours",
                                                            kLargestHours},
          {se_Minutes, job.minutes, "Minutes", kLargestMinutes}}) {
        // Takes the text on show and not the box's value, since a loaded number outside the limits
        // must be refused here: 1500 hours is over 999, and -5 fails in ReadDecimal because of its
        // sign.
        const QString text = box->cleanText().trimmed();
        int64_t number = 0;
        if (text.isEmpty()) {
            // An empty field is allowed and stored as -1, which ShowStored displays as empty
            // again.
            value = kEmptyBox;
        } else if (ReadDecimal(text, number) && number <= largest) {
            value = int32_t(number);
        } else {
            ShowInformationMessage(this, QStringLiteral("\"%1\" is not a whole number of 0 to "
                                                        "%2: %3")
                                             .arg(QString::fromLatin1(caption))
                                             .arg(largest)
                                             .arg(text));
            // Leads the user to the faulty box. It may be disabled while the periodic analysis is
            // off, and a disabled box cannot take the focus, so it is enabled first.
            SelectPage(kScheduling);
            box->setEnabled(true);
            box->setFocus();
            return false;
        }
    }
    return true;
}

// Adds a new job; for a stored one it does nothing. The name is checked before the other entries,
// and each failed check leaves the dialog open with the list unchanged.
void TCreatTaskForm::OkButtonClick() {
    if (m_jobIndex != kNewJob) {
        return;
    }
    const QString name = edit_TaskName->text();
    // Looks for the name exactly as typed, blanks at the ends included, which is also how
    // StoreInto stores it.
    if (m_list.SyncNameExists(name.toStdString())) {
        ShowInformationMessage(this,
                               QStringLiteral("The Job name exists, please rename the new job !!"));
        SelectPage(kGeneral);
        edit_TaskName->setFocus();
        return;
    }
    // A name of blanks only would give the job no caption: it counts as empty.
    if (name.trimmed().isEmpty()) {
        return;
    }
    // Work on a copy: if StoreInto fails halfway, m_job still holds what it had, and the next
    // click starts from there.
    TSyncTask stored = m_job;
    if (!StoreInto(stored)) {
        return;
    }
    m_job = stored;
    // The list gets a job object of its own, separate from the dialog's m_job.
    m_list.AddSyncTask(std::make_unique<TSyncTask>(m_job));
    // Set before the dialog closes, so code that runs on its closing already finds the result.
    m_result = true;
    accept();
}

void TCreatTaskForm::ApplyButtonClick() {
    // Looked up at the click rather than kept from loading, so a job that has left the list
    // meanwhile gives null and nothing is written.
    TSyncTask* target = m_list.SyncTaskAt(m_jobIndex);
    if (m_jobIndex == kNewJob || target == nullptr) {
        return;
    }
    TSyncTask stored = m_job;
    if (!StoreInto(stored)) {
        return;
    }
    m_job = stored;
    *target = m_job;
    // The job in the list was overwritten in place, so it keeps its address and its position, and
    // pointers to it stay good.
    m_result = true;
    accept();
}

// Offers a choice only for a local left folder; for another kind the click does nothing.
void TCreatTaskForm::BrowseLeftClick() {
    if (m_job.LFolder.DeviceType != TFolderSource::kLocal) {
        return;
    }
    TChooseRoForm chooser(m_job.LFolder, this);
    chooser.exec();
    if (chooser.Confirmed()) {
        // Only the field is updated here. The job itself gets the path through m_job.LFolder, the
        // side the chooser was given to work on.
        edit_LeftFolder->setText(chooser.ChosenPath());
    }
}

// Called after loading and after each choice on the right, since TakeKindOfPath may change the
// right side's kind.
void TCreatTaskForm::ShowFolderKinds() {
    ShowFolderKind(lb_LeftKind, m_job.LFolder.DeviceType);
    ShowFolderKind(lb_RightKind, m_job.RFolder.DeviceType);
}

void TCreatTaskForm::BrowseRightClick() {
    // The right folder may be of either kind: the user says which, then picks it.
    const int kind = AskFolderKind(bt_BrowseRight, m_job.RFolder.DeviceType);
    // The user's answer decides which chooser opens, even if the right folder has been of the
    // other kind until now.
    if (kind == TFolderSource::kLocal) {
        TChooseRoForm chooser(m_job.RFolder, this);
        chooser.exec();
    } else if (kind == TFolderSource::kNetwork) {
        TChooseNetWorkForm chooser(m_job.RFolder, this);
        chooser.exec();
    } else {
        // Neither kind was picked, so the side and its field stay as they are.
        return;
    }
    // The network chooser writes a server into the side even when it is cancelled later: the
    // field and the tag show what the side holds now, which is what Apply stores.
    TakeKindOfPath(m_job.RFolder);
    // Runs after TakeKindOfPath, because the kind found there decides how the path is decoded for
    // display.
    edit_RightFolder->setText(m_job.RFolder.DeviceType == TFolderSource::kLocal
                                  ? PathText(m_job.RFolder.FolerAllName)
                                  : JobText(m_job.RFolder.FolerAllName));
    ShowFolderKinds();
}

}  // namespace twinfold
