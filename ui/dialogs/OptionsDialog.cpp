/*
 * Runs a window of three pages: general settings, schedules and the network logon. SelectPage is
 * the centre: it shows the page with its buttons and loads the page's values afresh from where
 * they are stored. Scheduler work goes through RunScheduleChange, which gives a copy of the
 * scheduler to a single worker thread and posts the outcome back to the window's thread.
 * m_scheduleBusy is read and written only on that thread and keeps a second change from starting.
 * The network page reads and writes the credentials file and tells which logon is in use; its
 * Apply leaves the window open, while the general one closes it.
 */
#include "ui/dialogs/OptionsDialog.h"
#include "ui/controls/DialogKeys.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "network/SmbAuth.h"
#include "platform/DataFolder.h"
#include "platform/PathParts.h"
#include "schedule/ScheduleRows.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateCheck.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/ScheduleDialog.h"

namespace twinfold {

namespace {

constexpr char16_t kSelectItemMessage[] = u"Please select the specific item for this operation!";
// The case of the letters matters: MM is the month, mm the minutes. The finest part is the second,
// so two names made within one second are equal.
constexpr char16_t kScheduleNameFormat[] = u"MM-dd-yyyy_hhmmss";
constexpr char kScanParameter[] = "-Scan";
constexpr int kScheduleColumnWidths[3] = {175, 100, 180};

// The credentials file holds the password: only its owner may read it, and only the owner
// may enter its folder.
constexpr mode_t kCredentialsMode = 0600;
constexpr mode_t kCredentialsFolderMode = 0700;

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    return edit;
}

// A line of the credentials file ends at the first line break, and its reader drops control
// characters at the ends of a value: a value with any of them would not read back as typed.
bool HasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        // Covers 0x00 to 0x1F and 0x7F, so a tab (0x09) or a line feed (0x0A) is caught. A space
        // is 0x20 and passes, which is why the ends of the password are tested separately.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    }
    return false;
}

// The empty test must come first, as front() and back() need at least one character. An empty
// password field is valid input and means that the saved password is kept.
bool HasBlankAtAnEnd(const QString& text) {
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

QString LogonName(const SmbLogon& logon) {
    const QString user = QString::fromStdString(logon.user);
    return logon.domain.empty() ? user : QString::fromStdString(logon.domain) + u'\\' + user;
}

// strerror answers in the encoding of the current locale, hence the conversion from local 8-bit
// text.
QString ErrorText(int error) { return QString::fromLocal8Bit(strerror(error)); }

// Overwrites the characters before the length is set to zero, since clear() alone may leave them
// in memory. explicit_bzero is used because a plain memset on memory that is not read again may be
// optimised away.
void Wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

// One scheduler change at a time on a thread of its own, so that a service manager that is
// slow to answer never holds up the window. The thread is joined before the next change and
// when the dialog goes.
class OptionsDialog::ScheduleWorker {
  public:
    // Destroying a std::thread that is still joinable ends the program, so the thread has to be
    // joined first.
    ~ScheduleWorker() { Join(); }
    void Start(std::function<void()> work) {
        // Assigning to a joinable std::thread would end the program too. The wait is normally
        // short: callers start a change only when m_scheduleBusy is false, and by then the former
        // thread has posted its outcome and has nothing left to do.
        Join();
        m_thread = std::thread(std::move(work));
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    std::thread m_thread;
};

// Builds all three pages at once but loads none of them. Their values are read when SelectPage
// shows a page, the first time from showEvent.
OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent),
      m_store(&UserSettingsStore()),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_worker(std::make_unique<ScheduleWorker>()) {
    SetUpPictureDialog(this, kClientWidth, kClientHeight, u"OptionBack");
    setFont(ArialFont(12));
    OSMCLoseBtn = MakeHoverImage(this, u"OSMCLoseBtn", QRect(kClientWidth - 29, 6, 22, 17));
    connect(OSMCLoseBtn, &PictureButton::OnClick, this, &QDialog::reject);

    // The order must match kGeneralPage, kSchedulingPage and kNetworkPage, because one index
    // serves for the names, the buttons and the stacked pages.
    static constexpr const char* kPageNames[] = {"General Settings", "Scheduling", "Network"};
    Pages = new QStackedWidget(this);
    Pages->setGeometry(16, 76, kClientWidth - 32, 256);
    for (int page = 0; page < 3; ++page) {
        // The buttons are 126 wide and placed every 128, at x 16, 144 and 272, which leaves a gap
        // of 2 between them.
        const QRect place(16 + page * 128, 40, 126, 28);
        PageButtons[size_t(page)] =
            MakePageButton(this, QString::fromLatin1(kPageNames[page]), place);
        connect(PageButtons[size_t(page)].button, &PictureButton::OnClick, this,
                [this, page] { SelectPage(page); });
        // An empty widget is added for each page so that Pages->widget() has something to give to
        // the three build methods below.
        Pages->addWidget(new QWidget);
    }
    BuildGeneralPage(Pages->widget(kGeneralPage));
    BuildSchedulingPage(Pages->widget(kSchedulingPage));
    BuildNetworkPage(Pages->widget(kNetworkPage));

    // Along the bottom, right-aligned: Apply on the first and last pages, the schedule
    // buttons on the second.
    const int bottom = 345;
    // Both apply buttons take the same place. SelectPage shows at most one of them, so they do not
    // cover each other.
    ApplyBtn = MakeHoverButton(this, u"apply", QRect(kClientWidth - 16 - 66, bottom, 66, 25));
    NetworkApplyBtn =
        MakeHoverButton(this, u"apply", QRect(kClientWidth - 16 - 66, bottom, 66, 25));
    // The three schedule buttons are 80 wide and stand at x 232, 318 and 404, with 6 between them.
    ClearAllBtn = MakeHoverButton(this, u"ClearAllBtn", QRect(404, bottom, 80, 25));
    RemoveScheduleBtn = MakeHoverButton(this, u"RemoveScheduleBtn", QRect(318, bottom, 80, 25));
    AddScheduleBtn = MakeHoverButton(this, u"AddScheduleBtn", QRect(232, bottom, 80, 25));
    connect(ApplyBtn, &PictureButton::OnClick, this, [this] { ApplyBtnClick(); });
    connect(NetworkApplyBtn, &PictureButton::OnClick, this, [this] { NetworkApplyBtnClick(); });
    connect(AddScheduleBtn, &PictureButton::OnClick, this, [this] { AddScheduleBtnClick(); });
    connect(RemoveScheduleBtn, &PictureButton::OnClick, this, [this] { RemoveScheduleBtnClick(); });
    connect(ClearAllBtn, &PictureButton::OnClick, this, [this] { ClearAllBtnClick(); });

    // The look of page 0 until the dialog shows and loads it.
    for (int page = 0; page < 3; ++page) {
        ShowPageButtonSelected(PageButtons[size_t(page)], page == kGeneralPage);
    }
    BindDialogKeys(this, {ApplyBtn, NetworkApplyBtn}, OSMCLoseBtn);
    NetworkApplyBtn->hide();
    AddScheduleBtn->hide();
    RemoveScheduleBtn->hide();
    ClearAllBtn->hide();
}

// Joins while all members still exist, because the worker posts to this object when it finishes.
// Closing can therefore take as long as the running change. An outcome that was posted but not yet
// delivered is dropped by Qt together with the dialog.
OptionsDialog::~OptionsDialog() { m_worker->Join(); }

void OptionsDialog::BuildGeneralPage(QWidget* page) {
    const int width = Pages->width();
    auto* scheduleOption = new QGroupBox(QStringLiteral("Schedule Option"), page);
    scheduleOption->setGeometry(0, 4, width, 64);
    ChkRun = new QCheckBox(QStringLiteral("Run at windows startup"), scheduleOption);
    ChkRun->setObjectName(QStringLiteral("ChkRun"));
    ChkRun->setGeometry(16, 28, width - 32, 22);

    auto* checkUpdate = new QGroupBox(QStringLiteral("Check Update"), page);
    checkUpdate->setGeometry(0, 82, width, 104);
    cbCheckUpdate =
        new QCheckBox(QStringLiteral("Check for Deskmirror update automatically"), checkUpdate);
    cbCheckUpdate->setObjectName(QStringLiteral("cbCheckUpdate"));
    cbCheckUpdate->setGeometry(16, 28, width - 32, 22);
    CheckUpdateBtn = MakeHoverButton(checkUpdate, u"CheckUpdateBtn", QRect(16, 62, 96, 25));
    connect(CheckUpdateBtn, &PictureButton::OnClick, this, [this] { CheckUpdateBtnClick(); });
    LabelVer = MakeLabel(checkUpdate, QString(), QRect(128, 62, width - 144, 25));
    LabelVer->setObjectName(QStringLiteral("LabelVer"));
    LabelVer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void OptionsDialog::BuildSchedulingPage(QWidget* page) {
    ScheduleListView = new QTableWidget(0, 3, page);
    ScheduleListView->setObjectName(QStringLiteral("ScheduleListView"));
    ScheduleListView->setGeometry(0, 4, Pages->width(), Pages->height() - 4);
    ScheduleListView->setHorizontalHeaderLabels(
        {QStringLiteral("Schedule"), QStringLiteral("Trigger Type"), QStringLiteral("Start Time")});
    for (int column = 0; column < 3; ++column) {
        ScheduleListView->setColumnWidth(column, kScheduleColumnWidths[column]);
    }
    ScheduleListView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ScheduleListView->horizontalHeader()->setSectionsClickable(false);
    ScheduleListView->horizontalHeader()->setHighlightSections(false);
    ScheduleListView->verticalHeader()->hide();
    ScheduleListView->verticalHeader()->setDefaultSectionSize(20);
    ScheduleListView->setShowGrid(true);
    ScheduleListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ScheduleListView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The first column's text is the name under which a schedule is deleted, so the cells must not
    // be editable.
    ScheduleListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting on, a row could move as soon as its first cell is set, and the remaining cells
    // would land in another row.
    ScheduleListView->setSortingEnabled(false);
    ScheduleListView->setWordWrap(false);
}

void OptionsDialog::BuildNetworkPage(QWidget* page) {
    const int width = Pages->width();
    auto* logon = new QGroupBox(QStringLiteral("Network Logon"), page);
    logon->setGeometry(0, 4, width, 170);
    MakeLabel(logon, QStringLiteral("User name:"), QRect(16, 28, 90, 24));
    edit_UserName = MakeEdit(logon, "edit_UserName", QRect(110, 28, 220, 24));
    MakeLabel(logon, QStringLiteral("Domain:"), QRect(16, 60, 90, 24));
    edit_Domain = MakeEdit(logon, "edit_Domain", QRect(110, 60, 220, 24));
    MakeLabel(logon, QStringLiteral("Password:"), QRect(16, 92, 90, 24));
    edit_Password = MakeEdit(logon, "edit_Password", QRect(110, 92, 220, 24));
    edit_Password->setEchoMode(QLineEdit::Password);
    MakeNote(logon,
             QStringLiteral("Used for shares when you have no Kerberos ticket, and when the "
                            "ticket is refused. Leave the user name empty to connect as guest."),
             QRect(16, 124, width - 32, 40));

    LabelLogon = MakeLabel(page, QString(), QRect(2, 186, width - 4, 60));
    LabelLogon->setObjectName(QStringLiteral("LabelLogon"));
    LabelLogon->setWordWrap(true);
    LabelLogon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void OptionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
        SelectPage(kGeneralPage);
    }
}

int OptionsDialog::CurrentPage() const { return Pages->currentIndex(); }

// Loads the page on each call, also when it is already the current one. Ticks and text that were
// not applied are replaced by the stored values when the user comes back to a page.
void OptionsDialog::SelectPage(int page) {
    if (page < kGeneralPage || page > kNetworkPage) return;
    for (int i = 0; i < 3; ++i) {
        ShowPageButtonSelected(PageButtons[size_t(i)], i == page);
    }
    ApplyBtn->setVisible(page == kGeneralPage);
    NetworkApplyBtn->setVisible(page == kNetworkPage);
    AddScheduleBtn->setVisible(page == kSchedulingPage);
    RemoveScheduleBtn->setVisible(page == kSchedulingPage);
    ClearAllBtn->setVisible(page == kSchedulingPage);
    Pages->setCurrentIndex(page);
    switch (page) {
        case kGeneralPage:
            LoadGeneralSettings();
            break;
        case kSchedulingPage:
            FillScheduleList();
            break;
        default:
            LoadNetworkLogon();
            break;
    }
}

// Autostart, the key for listing schedules and the search for the launcher all take the path from
// here, so they agree on which program is meant. A path set in m_programPath takes the place of
// the running executable.
QString OptionsDialog::ProgramPath() const {
    return m_programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_programPath;
}

void OptionsDialog::LoadGeneralSettings() {
    ChkRun->setChecked(m_autostart.StartsProgram(ProgramPath()));
    QString version = QString::fromLatin1(BuiltInVersion);
    // Opening with kExisting creates nothing. When there is no key, the check box keeps its state
    // and the label shows the built-in version; a stored version made of blanks does not replace
    // it either.
    if (const std::unique_ptr<SettingsKey> key =
            m_store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting)) {
        cbCheckUpdate->setChecked(key->ReadBoolean(kCheckUpdateValue).value_or(false));
        const QString stored = key->ReadString(kVersionValue).value_or(QString());
        if (!stored.trimmed().isEmpty()) version = stored;
    }
    LabelVer->setText(QStringLiteral("Version: ") + version);
}

void OptionsDialog::ApplyBtnClick() {
    // Failures pass silently: the next showing of the page tells what holds.
    if (ChkRun->isChecked()) {
        (void)m_autostart.Write(ProgramPath());
    } else {
        (void)m_autostart.Remove();
    }
    // The key is created if it is missing. When it cannot be opened, neither the stored value nor
    // RegistryInfo changes.
    if (const std::unique_ptr<SettingsKey> key =
            m_store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing)) {
        const bool check = cbCheckUpdate->isChecked();
        (void)key->WriteBoolean(kCheckUpdateValue, check);
        RegistryInfo.CheckUpdate = check;
    }
    accept();
}

void OptionsDialog::CheckUpdateBtnClick() {
    // A checker supplied through m_updateChecker is used instead of DM(). Either may give null,
    // and then the click does nothing.
    UpdateCheck* checker = m_updateChecker ? m_updateChecker() : DM();
    // The user asked: the answer is shown, also that there is none or that the server could
    // not be reached.
    if (checker != nullptr) (void)checker->CheckForUpdate(true);
}

// A request that comes during a running change is not lost: m_listingOwed remembers it, and the
// end of that change calls this method again. Several such requests end in a single listing.
void OptionsDialog::FillScheduleList() {
    if (m_scheduleBusy) {
        m_listingOwed = true;
        return;
    }
    const std::string key = schedule::ListingKey(ProgramPath());
    RunScheduleChange(
        [key](schedule::TaskScheduler& scheduler) {
            ScheduleOutcome outcome;
            // ShowScheduleRows is given *outcome.listing, so a change whose callback shows rows
            // must set it. Remove and Clear all leave it unset and do not read it.
            outcome.listing = scheduler.ListWorkItems(key);
            return outcome;
        },
        [this](const ScheduleOutcome& outcome) { ShowScheduleRows(*outcome.listing); });
}

void OptionsDialog::ShowScheduleRows(const schedule::WorkItemList& listing) {
    const schedule::ScheduleRows listed = schedule::RowsOfListing(listing, ProgramPath());
    // The table is rebuilt from nothing, so the selection is gone after each listing.
    ScheduleListView->setRowCount(0);
    // The desktop has no icon for a program that is not installed where the rows say; the
    // program's own stands in for it.
    const QIcon ownIcon(LoadPicture(u"AppIcon", u"PNG", devicePixelRatioF()));
    const QIcon refusedIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const schedule::ScheduleRow& shown : listed.rows) {
        const int row = ScheduleListView->rowCount();
        ScheduleListView->insertRow(row);
        // The order must match the column headers set in BuildSchedulingPage.
        const QString texts[3] = {shown.name, shown.kindText, shown.startText};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (shown.refused) {
                // A schedule that never runs must not pass for one that does.
                item->setForeground(QColor(0xB0, 0x00, 0x00));
                item->setToolTip(schedule::RefusedRowTip(shown.refusal));
            }
            if (column == 0) {
                item->setIcon(shown.refused ? refusedIcon
                                            : (shown.icon.isNull() ? ownIcon : shown.icon));
            }
            ScheduleListView->setItem(row, column, item);
        }
    }
    // The messages come after the rows are in place, so the list is already complete when they are
    // shown.
    for (const QString& message : listed.messages) {
        ShowPlainMessage(this, message);
    }
}

// Call this on the window's thread and only when no change is running. `change` runs on the worker
// and must not touch widgets; since it works on a copy of the scheduler, whatever the window needs
// to know has to be put into the outcome. `done` receives that outcome on the window's thread.
void OptionsDialog::RunScheduleChange(
    std::function<ScheduleOutcome(schedule::TaskScheduler&)> change,
    std::function<void(const ScheduleOutcome&)> done) {
    m_scheduleBusy = true;
    // The worker changes a copy: the window's scheduler is only touched on its own thread.
    m_worker->Start([this, scheduler = m_scheduler, change = std::move(change),
                     done = std::move(done)]() mutable {
        ScheduleOutcome outcome = change(scheduler);
        // The dialog joins this thread before it goes, so it is still there to be posted to.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome), done = std::move(done)] {
                // The flag is cleared before `done` so that `done` may start another change. If it
                // does, the flag is up again, and both the owed listing and the signal are left to
                // that later change.
                m_scheduleBusy = false;
                done(outcome);
                if (m_listingOwed && !m_scheduleBusy) {
                    m_listingOwed = false;
                    FillScheduleList();
                }
                // FillScheduleList raises the flag again, so with an owed listing the signal waits
                // until that listing has ended too. It is emitted only when nothing is running.
                if (!m_scheduleBusy) emit ScheduleChangeDone();
            },
            Qt::QueuedConnection);
    });
}

// Looks for twinfold-cli in the program's own folder. When it is absent or not executable the
// result is an empty string, which AddScheduleBtnClick stores in the work item as it is.
std::string OptionsDialog::LauncherPath() const {
    const QFileInfo launcher(QFileInfo(ProgramPath()).absolutePath() +
                             QStringLiteral("/twinfold-cli"));
    if (!launcher.isFile() || !launcher.isExecutable()) return {};
    // encodeName turns the path into the bytes the file system uses, which is the form other
    // system calls expect.
    return QFile::encodeName(launcher.absoluteFilePath()).toStdString();
}

void OptionsDialog::AddScheduleBtnClick() {
    if (m_scheduleBusy) return;
    int kind = 0;
    int number = 1;
    QTime start;
    {
        // The editor lives only in this block: its values are copied out, and it is destroyed
        // before the change starts.
        ScheduleDialog editor(this);
        editor.exec();
        if (!editor.Confirmed()) return;
        kind = editor.Kind();
        number = editor.Number();
        start = editor.StartTime();
        // The days go into the window's scheduler and must be there before RunScheduleChange
        // copies it, or the worker would build the item without them. For other kinds the days set
        // earlier stay as they are.
        if (kind == 1) editor.Days(m_scheduler.WeeklyDays);
    }
    // The name, the key and the launcher are worked out here because they depend on members of the
    // dialog. The worker then gets finished copies and needs no access to the window.
    const std::string name =
        m_now().toString(QString::fromUtf16(kScheduleNameFormat)).toStdString();
    const std::string application = schedule::ListingKey(ProgramPath());
    const std::string launcher = LauncherPath();
    RunScheduleChange(
        [=](schedule::TaskScheduler& scheduler) {
            ScheduleOutcome outcome;
            schedule::WorkItem item;
            // Each step runs only while err is 0, so the first error is the one reported.
            // MakeWorkItem gives just a yes or no, and its no is turned into EINVAL.
            int err = scheduler.EnsureScheduler();
            if (err == 0 &&
                !scheduler.MakeWorkItem(name, kind, number, start.hour(), start.minute(),
                                        application, {kScanParameter}, item)) {
                err = EINVAL;
            }
            if (err == 0) {
                item.launcher = launcher;
                // Two schedules added within one second are two schedules.
                err = scheduler.CreateWorkItemUnderFreeName(item);
            }
            outcome.results = {err};
            // The reason must be fetched now, since this copy of the scheduler goes away with the
            // worker's task.
            if (err == ENOEXEC) outcome.refusal = scheduler.LastRefusal();
            // The listing is taken after a failure as well, so the table shows what is really in
            // place either way.
            outcome.listing = scheduler.ListWorkItems(application);
            return outcome;
        },
        [this](const ScheduleOutcome& outcome) {
            const int err = outcome.results.front();
            if (err == ENOEXEC) {
                ShowPlainMessage(this, schedule::RefusedScheduleMessage(outcome.refusal));
            } else if (err != 0) {
                ShowPlainMessage(this, schedule::SchedulerFailureMessage(err));
            }
            ShowScheduleRows(*outcome.listing);
        });
}

void OptionsDialog::RemoveScheduleBtnClick() {
    if (m_scheduleBusy) return;
    const QModelIndexList selected = ScheduleListView->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Twinfold"),
                        QString::fromUtf16(kSelectItemMessage), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // The caption in column 0 is the schedule's name, so the same text serves for deleting it and
    // for finding its row again.
    const QString caption = ScheduleListView->item(selected.front().row(), 0)->text();
    const std::string name = caption.toStdString();
    RunScheduleChange(
        [name](schedule::TaskScheduler& scheduler) {
            ScheduleOutcome outcome;
            outcome.results = {scheduler.DeleteWorkItem(name)};
            return outcome;
        },
        [this, caption](const ScheduleOutcome& outcome) {
            if (outcome.results.front() != 0) return;  // the row stays; nothing is said
            // The row is looked up by its name instead of by the number it had at the click, so
            // the right one goes whatever its position is now.
            for (int row = 0; row < ScheduleListView->rowCount(); ++row) {
                if (ScheduleListView->item(row, 0)->text() == caption) {
                    ScheduleListView->removeRow(row);
                    // The loop must end here: removing a row moves the following ones up, and
                    // going on would skip one.
                    break;
                }
            }
        });
}

void OptionsDialog::ClearAllBtnClick() {
    if (m_scheduleBusy) return;
    // The names are collected before the change starts, because the worker must not read the
    // table.
    std::vector<std::string> names;
    for (int row = 0; row < ScheduleListView->rowCount(); ++row) {
        names.push_back(ScheduleListView->item(row, 0)->text().toStdString());
    }
    RunScheduleChange(
        [names](schedule::TaskScheduler& scheduler) {
            ScheduleOutcome outcome;
            for (const std::string& name : names) {
                // A failure does not stop the loop; the remaining schedules are still deleted.
                // With results 0, 5, 0 two of three are gone, yet all three rows stay until the
                // list is next filled.
                outcome.results.push_back(scheduler.DeleteWorkItem(name));
            }
            return outcome;
        },
        [this](const ScheduleOutcome& outcome) {
            for (const int result : outcome.results) {
                if (result != 0) return;  // every row stays, those just deleted too
            }
            ScheduleListView->setRowCount(0);
        });
}

QString OptionsDialog::LogonInUseText() {
    // The same reading of the ticket and the file that every connection makes.
    const UserSmbAuthenticator authenticator;
    const CredentialsFile file = ReadSmbCredentialsFile(SmbCredentialsPath());
    // Empty unless the file was read, so the branches below need to test just this string.
    const QString saved = file.status == CredentialsFile::kRead ? LogonName(file.logon) : QString();
    QString text;
    // The text follows the order of use: the ticket first, the saved logon after it or in its
    // place, and guest when there is neither.
    if (authenticator.UseKerberos()) {
        text = saved.isEmpty()
                   ? QStringLiteral("In use now: your Kerberos ticket.")
                   : QStringLiteral("In use now: your Kerberos ticket, then %1 if it is refused.")
                         .arg(saved);
    } else if (!saved.isEmpty()) {
        text = QStringLiteral("In use now: %1, saved here.").arg(saved);
    } else {
        text = QStringLiteral("In use now: guest.");
    }
    // A refused file left `saved` empty, so the text so far names the ticket or guest. The reason
    // is added so that the user learns why the saved logon does not count.
    if (file.status == CredentialsFile::kRefused) {
        text += QStringLiteral(" The saved logon file is not used: %1.")
                    .arg(QString::fromStdString(file.note));
    }
    return text;
}

void OptionsDialog::LoadNetworkLogon() {
    const CredentialsFile file = ReadSmbCredentialsFile(SmbCredentialsPath());
    // A file that is missing or refused leaves all the fields empty.
    const bool read = file.status == CredentialsFile::kRead;
    edit_UserName->setText(read ? QString::fromStdString(file.logon.user) : QString());
    edit_Domain->setText(read ? QString::fromStdString(file.logon.domain) : QString());
    // The saved password is never shown back; the field only takes a new one.
    edit_Password->clear();
    // The placeholder shows only while the field is empty, which is the state in which
    // NetworkApplyBtnClick keeps the saved password.
    edit_Password->setPlaceholderText(read && !file.logon.password.empty()
                                          ? QStringLiteral("saved; type to replace it")
                                          : QString());
    LabelLogon->setText(LogonInUseText());
}

// Makes its checks on the typed text before it touches the disk. An empty user name removes the
// saved logon, a user name with an empty password field keeps the saved password, and a typed
// password replaces it.
void OptionsDialog::NetworkApplyBtnClick() {
    const QString user = edit_UserName->text().trimmed();
    const QString domain = edit_Domain->text().trimmed();
    // Unlike the user name and the domain, the password is not trimmed: a blank at its end is
    // refused with a message, not dropped without the user knowing.
    const QString typed = edit_Password->text();
    if (HasControlCharacter(user) || HasControlCharacter(domain) || HasControlCharacter(typed)) {
        ShowPlainMessage(this, QStringLiteral("The user name, the domain and the password cannot "
                                              "hold a line break or another control character."));
        return;
    }
    if (HasBlankAtAnEnd(typed)) {
        ShowPlainMessage(this, QStringLiteral("The password cannot begin or end with a blank."));
        return;
    }
    const std::string path = SmbCredentialsPath();
    if (user.isEmpty()) {
        // No user: no saved logon, so shares are reached with the ticket or as guest.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            // ENOENT does not count as a failure, because without a file there is already no saved
            // logon.
            ShowPlainMessage(
                this,
                QStringLiteral("The saved logon could not be removed: %1").arg(ErrorText(errno)));
        }
        // Reloading after a failure too makes the fields show what the file still holds.
        LoadNetworkLogon();
        return;
    }
    std::string password;
    if (!typed.isEmpty()) {
        password = typed.toStdString();
    } else {
        CredentialsFile saved = ReadSmbCredentialsFile(path);
        // Going on with a refused file could replace the password in it with an empty one, so the
        // user has to type it.
        if (saved.status == CredentialsFile::kRefused) {
            ShowPlainMessage(this,
                             QStringLiteral("The saved password cannot be kept: the saved logon "
                                            "file is not used (%1). Type the password to "
                                            "save the logon.")
                                 .arg(QString::fromStdString(saved.note)));
            return;
        }
        // The swap moves the password out of `saved` into the string that is wiped below.
        password.swap(saved.logon.password);
    }
    // The file gets three lines, username=, password= and domain=, each ended by a line break. The
    // domain line is written even when the domain is empty.
    std::string content = "username=" + user.toStdString() + "\npassword=" + password +
                          "\ndomain=" + domain.toStdString() + "\n";
    Wipe(password);
    const std::string folder = LocalFolderOf(path);
    // The folder has to exist before the file can be written in it; if this fails, the write is
    // skipped and its error is the one shown.
    int err = EnsureFolder(folder, kCredentialsFolderMode);
    if (err == 0) {
        err = WriteFileAtomically(path, content, kCredentialsMode, ExistingFile::kReplace);
    }
    // Wiped before err is looked at, so the early return after a failure does not leave the
    // password behind in this string.
    Wipe(content);
    if (err != 0) {
        // On failure the fields are not reloaded, so what the user typed is still there for
        // another try.
        ShowPlainMessage(this,
                         QStringLiteral("The logon could not be saved: %1").arg(ErrorText(err)));
        return;
    }
    // Reading the file back empties the password field and brings the line about the logon in use
    // up to date.
    LoadNetworkLogon();
}

}  // namespace twinfold
