#include "ui/jobpage/JobPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include "engine/EngineSink.h"
#include "engine/EngineTexts.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "jobs/FolderKind.h"
#include "jobs/Job.h"
#include "settings/SettingsStore.h"
#include "ui/controls/FolderKindMenu.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/controls/PictureNames.h"
#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/dialogs/NetworkFolderDialog.h"
#include "ui/jobpage/ColumnWidthsStore.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/PowerOff.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/ResultsTreeView.h"
#include "ui/jobpage/RowMenu.h"
#include "ui/jobpage/SessionHost.h"

namespace twinfold {

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// A picture whose name is made at run time; the picture catalogue holds every such name.
QPixmap BuiltPicture(const QString& name, QStringView type) { return LoadPicture(name, type); }

// Dragging a column's edge reports every pixel; the widths are written once it settles.
constexpr int kKeepWidthsAfterMs = 500;

// The user's widths belong to the job by its identifier, which stays when the job is edited.
std::string WidthsKey(const Job& job) { return job.SyncID.empty() ? job.SyncName : job.SyncID; }

// The bar of a sync counts in thousandths of its bytes: no file size fits an int.
constexpr int kBarSteps = 1000;
// Often enough to look alive, rarely enough to cost nothing beside the scan.
constexpr int kScanBeatMs = 250;

int Clamped(int64_t value) { return static_cast<int>(std::min<int64_t>(value, INT32_MAX)); }

// The choosers the job editor opens as well, modal, editing the source in place.
bool ChooseFolderWithDialogs(QWidget* parent, FolderSource& source, int kind) {
    if (kind == FolderSource::kNetwork) {
        NetworkFolderDialog chooser(source, parent);
        chooser.exec();
        return chooser.Confirmed();
    }
    LocalFolderDialog chooser(source, parent);
    chooser.exec();
    return chooser.Confirmed();
}

}  // namespace

JobPage::JobPage(SessionHost& host, QWidget* parent)
    : QWidget(parent), m_host(&host), m_chooseFolder(ChooseFolderWithDialogs) {
    Attach();
}

JobPage::JobPage(Job& job, JobRunState& run, std::string dataFolder, QWidget* parent)
    : QWidget(parent),
      m_ownHost(std::make_unique<SessionHost>(job, run, std::move(dataFolder))),
      m_host(m_ownHost.get()),
      m_chooseFolder(ChooseFolderWithDialogs) {
    Attach();
}

JobPage::~JobPage() {
    // The rows stay with the session; a tree laid out once more while it hides must find
    // none of them to paint.
    if (m_host) m_host->AttachView(nullptr, nullptr);
    m_model->SetJobRow(nullptr);
    // A session of its own stops its worker before the page's children go.
    m_ownHost.reset();
}

void JobPage::Attach() {
    setObjectName(QStringLiteral("TandemMain"));
    BuildControls();
    // Widths the user sets are kept for the job once the dragging has settled.
    m_keepWidths = new QTimer(this);
    m_keepWidths->setSingleShot(true);
    m_keepWidths->setInterval(kKeepWidthsAfterMs);
    connect(vst_Results, &ResultsTreeView::UserWidthsChanged, m_keepWidths,
            qOverload<>(&QTimer::start));
    connect(m_keepWidths, &QTimer::timeout, this, [this] {
        SaveColumnWidths(UserSettingsStore(), WidthsKey(Session().BoundJob()),
                         vst_Results->ColumnWidths());
    });
    m_scanBeat = new QTimer(this);
    m_scanBeat->setInterval(kScanBeatMs);
    connect(m_scanBeat, &QTimer::timeout, this, &JobPage::ShowScanProgress);
    m_host->AttachView(this, this);
    // Whatever the session holds now: a page may be made while its job runs.
    ShowJob();
    ShowRows();
    ShowTotals();
    ShowState();
    ShowProgress();
    StatusChanged();
    ElapsedChanged();
}

JobSession& JobPage::Session() const { return m_host->Session(); }

// The session, as the window and the tests reach it ---------------------------------------

void JobPage::BindJob(Job& job, JobRunState& run) { Session().Bind(job, run); }
void JobPage::BindJob() { Session().Bind(); }
void JobPage::ApplyStartTriggers() { Session().ApplyStartTriggers(); }
void JobPage::Disarm() { Session().Disarm(); }
void JobPage::SetPowerOff(std::unique_ptr<PowerOff> powerOff) {
    m_host->SetPowerOff(std::move(powerOff));
}
void JobPage::SetPowerOffCountdown(int seconds) { m_host->SetPowerOffCountdown(seconds); }
PowerOffWarning* JobPage::PowerOffCountdown() const { return m_host->PowerOffCountdown(); }
void JobPage::StopRun(const QString& why) { m_host->StopRun(why); }
void JobPage::SetNetworkProbe(NetworkProbe probe) { Session().SetNetworkProbe(std::move(probe)); }
void JobPage::ClockTick() { Session().ClockTick(); }
void JobPage::PeriodTick() { Session().PeriodTick(); }
void JobPage::PressAnalyze() { BitBtn_Analyze->Press(); }
void JobPage::PressSync() { BitBtn_Sync->Press(); }
void JobPage::PressCancel() { BitBtn_cancel->Press(); }
bool JobPage::Busy() const { return Session().Busy(); }
bool JobPage::Synchronising() const { return Session().Synchronising(); }
bool JobPage::PeriodTimerActive() const { return Session().PeriodTimerActive(); }
int JobPage::PeriodTickCount() const { return Session().PeriodTickCount(); }
bool JobPage::SyncAfterAnalysis() const { return Session().SyncAfterAnalysis(); }
bool JobPage::SyncAfterPeriodic() const { return Session().SyncAfterPeriodic(); }
const FileNode* JobPage::ResultTree() const { return Session().ResultTree(); }
const RowTotals& JobPage::Totals() const { return Session().Totals(); }

// What the page shows -----------------------------------------------------------------------

void JobPage::ShowJob() {
    const Job& job = Session().BoundJob();
    if (const std::vector<int> widths =
            LoadColumnWidths(UserSettingsStore(), WidthsKey(job), kResultsColumnCount);
        !widths.empty()) {
        vst_Results->SetUserWidths(widths);
    }
    Edit_LeftPath->setText(FromStd(job.LFolder.FolerAllName));
    Edit_RightPath->setText(FromStd(job.RFolder.FolerAllName));
    const int direction = job.SyncDirection >= 0 && job.SyncDirection <= 2 ? job.SyncDirection : 0;
    const std::string_view name = pictures::kSyncDirection[static_cast<size_t>(direction)];
    img_Direction->SetPicture(BuiltPicture(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), u"PNG"));
}

void JobPage::ShowState() {
    const JobSession& session = Session();
    BitBtn_Analyze->setEnabled(!session.Busy());
    BitBtn_Sync->setEnabled(session.State() == SessionState::kAnalysed);
    BitBtn_cancel->setEnabled(session.CanCancel());
    img_Loding->setVisible(session.Busy());
    // The last sync's figures stay until the next analysis starts; then the scan's show.
    if (session.State() == SessionState::kAnalysing) {
        ShowScanProgress();
        if (!m_scanBeat->isActive()) m_scanBeat->start();
    } else {
        m_scanBeat->stop();
    }
}

void JobPage::ShowScanProgress() {
    const QString text = FromStd(ScanFiguresText(Session().Scanned()));
    lb_Progress->setText(text);
    lb_Progress->setToolTip(text);
    lb_Progress->show();
}

void JobPage::ShowProgress() {
    // A sync moves the bar by bytes (ShowSyncProgress); an analysis by the session's steps.
    if (Session().Synchronising()) return;
    Gauge->setRange(0, Clamped(Session().ProgressMaximum()));
    Gauge->setValue(
        static_cast<int>(std::min<int64_t>(Session().ProgressPosition(), Gauge->maximum())));
}

void JobPage::AnalysisFinished() {
    // The final figures, unless a sync that follows the analysis shows its own already.
    if (!Session().Synchronising()) ShowScanProgress();
    if (Session().LastAnalysis().kind == AnalysisEnding::kEmptySide) AskAboutEmptySide();
    emit AnalysisEnded();
}

void JobPage::AskAboutEmptySide() {
    const QString text = FromStd(Session().LastAnalysis().vanishedText) +
                         QStringLiteral(
                             "\n\nYes compares the folders as they are now: every file "
                             "the other side still holds shows as deleted here. No "
                             "leaves them alone.");
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Twinfold"), text,
                                QMessageBox::Yes | QMessageBox::No, this);  // owned by this page
    box->setObjectName(QStringLiteral("EmptySideQuestionBox"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // Another run may have started while the question was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || Session().Busy()) return;
        Session().AnalyzeAllowingEmptySide();
    });
    box->open();
}

void JobPage::StatusChanged() { lb_Status->setText(FromStd(Session().Status())); }

void JobPage::ElapsedChanged() {
    lb_Elapsed->setText(FromStd(ElapsedText(Session().ElapsedSeconds())));
}

void JobPage::LogLine(const std::string& line, bool error) {
    RichEdit_Log->AppendLine(FromStd(line), error);
}

void JobPage::ReportsHandled() {
    RichEdit_Log->Flush();
    if (Session().Synchronising()) ShowSyncProgress();
}

void JobPage::SyncStarted(size_t items) {
    const RowTotals& totals = Session().Totals();
    m_syncClock.start();
    m_syncProgress.Start(items, totals.toRightBytes + totals.toLeftBytes, 0.0);
    Gauge->setRange(0, kBarSteps);
    ShowSyncProgress();
}

void JobPage::FileReported(const FileReport& report, const SyncRow* row) {
    const double now = static_cast<double>(m_syncClock.elapsed()) / 1000.0;
    switch (report.kind) {
        case kStatusReading:
        case kStatusWriting:
            m_syncProgress.FileStarted(report.item, report.text);
            return;
        case kStatusWaiting:
            return;
        default: {
            // Copied or failed: the file's bytes are done with either way.
            const int64_t bytes = row != nullptr ? BytesCarried(row->data, report.direction) : 0;
            m_syncProgress.FileHandled(report.item, bytes, now);
            return;
        }
    }
}

void JobPage::FileBytes(size_t item, int64_t bytes) {
    // Shown with the batch's other reports (ReportsHandled).
    m_syncProgress.FileBytes(item, bytes, static_cast<double>(m_syncClock.elapsed()) / 1000.0);
}

void JobPage::ShowSyncProgress() {
    const double now = static_cast<double>(m_syncClock.elapsed()) / 1000.0;
    const SyncProgressFigures figures = m_syncProgress.Figures(now);
    QString text = FromStd(SyncProgressText(figures));
    if (!figures.currentFile.empty())
        text += QStringLiteral("\nCopying ") + FromStd(figures.currentFile);
    lb_Progress->setText(text);
    lb_Progress->setToolTip(text);
    lb_Progress->show();
    Gauge->setRange(0, kBarSteps);
    Gauge->setValue(static_cast<int>(m_syncProgress.Position(kBarSteps)));
    const int percent = static_cast<int>(m_syncProgress.Position(100));
    if (percent != m_percentShown) {
        m_percentShown = percent;
        emit RunProgress(percent);
    }
}

void JobPage::SyncFinished() {
    if (m_percentShown >= 0) {
        ShowSyncProgress();
        m_percentShown = -1;
        emit RunProgress(-1);
    }
    ShowProgress();
    emit SyncEnded();
}

void JobPage::RowsAboutToBeReplaced() {
    m_rowMenu->Forget();
    m_model->SetJobRow(nullptr);
}

void JobPage::ShowRows() {
    m_rowMenu->Forget();
    m_model->SetJobRow(Session().JobRow());
    if (Session().ResultTree()) vst_Results->expandAll();
    vst_Results->RowsReplaced();
    switch (Session().Filter()) {
        case kFilterAll:
            rb_All->setChecked(true);
            break;
        case kFilterConflicts:
            rb_Conflicts->setChecked(true);
            break;
        case kFilterErrors:
            rb_Errors->setChecked(true);
            break;
        default:
            rb_Changes->setChecked(true);
            break;
    }
}

void JobPage::RowsChanged(const std::vector<SyncRow*>& rows) { m_model->RowsChanged(rows); }

void JobPage::ShowTotals() {
    const FileNode* tree = Session().ResultTree();
    const RowTotals& totals = Session().Totals();
    gb_Filter->setEnabled(tree != nullptr);
    rb_All->setText(QStringLiteral("All(%1)").arg(tree ? tree->FileCount : 0));
    rb_Changes->setText(QStringLiteral("Changes(%1)").arg(totals.toRight + totals.toLeft));
    rb_Conflicts->setText(QStringLiteral("conflicts(%1)").arg(totals.conflicts));
    rb_Errors->setText(QStringLiteral("Errors(%1)").arg(totals.errors));
    if (tree) {
        lb_Summary->setText(RowTotalsText(totals));
    } else {
        lb_Summary->clear();
    }
}

bool JobPage::Watched() const { return window()->isActiveWindow(); }

// The user's clicks ---------------------------------------------------------------------------

void JobPage::FilterClick(int32_t filter) { Session().Rebuild(filter); }

void JobPage::SyncButtonClick() {
    JobSession& session = Session();
    if (session.Busy() || session.Deleted() || !session.ResultTree() || !session.JobRow()) return;
    // A run copies the rows "Changes" shows; the other filters show only some of them.
    if (rb_Conflicts->isChecked() || rb_Errors->isChecked()) {
        rb_Changes->setChecked(true);
        session.Rebuild(kFilterChanges);
    }
    if (session.SyncClicked() == SyncRequest::kNothingToCopy) {
        RichEdit_Log->AppendLine(QStringLiteral("Nothing to copy: ") +
                                 RowTotalsText(session.Totals()));
    }
}

void JobPage::BrowseClick(bool left) {
    if (Busy() || !m_chooseFolder) return;
    Job& job = Session().BoundJob();
    FolderSource& source = left ? job.LFolder : job.RFolder;
    if (left && source.DeviceType != FolderSource::kLocal) return;
    if (!left) {
        // The right folder may be of either kind: the user says which, then picks it. The side
        // then has the kind its path has, also when a network chooser wrote a server into it
        // and was cancelled.
        const int kind = AskFolderKind(bt_RightBrowse, source.DeviceType);
        if (kind == FolderSource::kNotChosen) return;
        m_chooseFolder(this, source, kind);
        TakeKindOfPath(source);
        Edit_RightPath->setText(FromStd(source.FolerAllName));
        Session().JobChanged();
        emit JobEdited();
        return;
    }
    if (source.DeviceType != FolderSource::kLocal && source.DeviceType != FolderSource::kNetwork)
        return;
    if (!m_chooseFolder(this, source, source.DeviceType)) return;
    (left ? Edit_LeftPath : Edit_RightPath)->setText(FromStd(source.FolerAllName));
    Session().JobChanged();
    emit JobEdited();
}

}  // namespace twinfold
