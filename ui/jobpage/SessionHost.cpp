/*
 * Ties one job's session to the window: it passes the session's events to the attached page, ticks
 * its clock and its period, and runs the warning before a power-off. The constructor registers
 * this object with the session for events, timers and power-off, so control comes back in through
 * the overrides below. Most events go through View, which first asks for a page when none is
 * attached; the few that a new page would not need go to an existing page alone. The picture list
 * is guarded by a mutex and has to outlive the session that uses it.
 */
#include "ui/jobpage/SessionHost.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <utility>

#include "jobs/Job.h"
#include "ui/jobpage/EngineReportQueue.h"
#include "ui/jobpage/LogindPowerOff.h"
#include "ui/jobpage/PowerOffWarning.h"
#include "ui/jobpage/ResultsPictures.h"

namespace twinfold {

namespace {

constexpr int kClockMilliseconds = 1000;
constexpr int kPeriodMilliseconds = 60000;

// A job of the program's list that runs now.
std::string RunningJobOfTheList() {
    JobList& jobs = SyncTaskList();
    // The first busy job in list order is returned; a job without a run state counts as idle.
    for (int i = 0; i < jobs.Count(); ++i) {
        const JobRunState* run = jobs.RunStateAt(i);
        if (run != nullptr && run->Busy.load()) return jobs.SyncTaskAt(i)->SyncName;
    }
    return {};
}

}  // namespace

SessionHost::SessionHost(Job& job, JobRunState& run, std::string dataFolder, QObject* parent)
    : QObject(parent),
      m_powerOff(std::make_unique<LogindPowerOff>()),
      m_countdownSeconds(PowerOffWarning::kDefaultSeconds),
      m_runningJob(RunningJobOfTheList) {
    SessionSetup setup;
    setup.dataFolder = std::move(dataFolder);
    // The session keeps using this object, so m_pictures is declared before m_session and is
    // destroyed after it.
    setup.pictures = &m_pictures;
    // The reports reach the UI thread in batches, through the event loop.
    setup.makeChannel = [](EngineReportHandler& handler) -> std::unique_ptr<ReportChannel> {
        return std::make_unique<EngineReportQueue>(handler);
    };
    m_session = std::make_unique<JobSession>(job, run, std::move(setup));
    // Both timers are created stopped; the session starts and stops them through RunClock and
    // RunPeriod.
    m_clock = new QTimer(this);
    m_clock->setInterval(kClockMilliseconds);
    connect(m_clock, &QTimer::timeout, this, [this] { m_session->ClockTick(); });
    m_period = new QTimer(this);
    m_period->setInterval(kPeriodMilliseconds);
    connect(m_period, &QTimer::timeout, this, [this] { m_session->PeriodTick(); });
    // Registered last, because RunClock and RunPeriod need the timers above to exist.
    m_session->SetEvents(this);
    m_session->SetTimers(this);
    m_session->SetPowerOff(this);
}

SessionHost::~SessionHost() {
    // The page lets go of the rows, and the worker stops before anything it reports to goes.
    if (m_view) m_view->RowsAboutToBeReplaced();
    // With no events set, the session cannot reach View while it shuts down and ask for a page on
    // an object that is going away.
    m_session->SetEvents(nullptr);
    m_session.reset();
    // A warning with a parent widget is deleted by that widget. One shown without a page has no
    // parent, and the guarded pointer is null if it is already gone.
    if (m_countdown && !m_countdown->parent()) delete m_countdown.data();
}

int32_t SessionHost::PictureList::FileTypePicture(std::string_view name) {
    // The lock keeps a lookup from meeting Pictures while it makes the list. Until then a file
    // gets the fallback kPicFile.
    std::lock_guard<std::mutex> lock(mutex);
    return pictures ? pictures->FileTypePicture(name) : kPicFile;
}

ResultsPictures& SessionHost::Pictures() {
    std::lock_guard<std::mutex> lock(m_pictures.mutex);
    // Made once and kept, so the returned reference stays valid after the lock is released.
    if (!m_pictures.pictures) m_pictures.pictures = std::make_unique<ResultsPictures>();
    return *m_pictures.pictures;
}

void SessionHost::AttachView(JobSessionEvents* view, QWidget* widget) {
    // A plain pointer that does not notice when the page is destroyed, so null must be attached
    // before that. The widget is guarded and serves as the warning's parent.
    m_view = view;
    m_viewWidget = widget;
}

PowerOffWarning* SessionHost::PowerOffCountdown() const { return m_countdown; }

void SessionHost::SetPowerOff(std::unique_ptr<PowerOff> powerOff) {
    m_powerOff = std::move(powerOff);
}

JobSessionEvents* SessionHost::View() {
    // The callback is expected to call AttachView, so m_view is read again afterwards. It stays
    // null if no page was attached, and the callers then skip the event.
    if (!m_view && m_needPage) m_needPage();
    return m_view;
}

void SessionHost::StopRun(const QString& why) {
    const std::string line = m_session->StopRun(why.toStdString());
    if (!line.empty()) std::fprintf(stderr, "Twinfold: %s\n", line.c_str());
}

// The session's events, for the page ------------------------------------------------------

void SessionHost::JobBound() {
    // A binding shows nothing new on a page that is not there.
    if (m_view) m_view->JobBound();
}

void SessionHost::StateChanged() {
    if (JobSessionEvents* view = View()) view->StateChanged();
}

void SessionHost::StatusChanged() {
    if (JobSessionEvents* view = View()) view->StatusChanged();
}

void SessionHost::ProgressChanged() {
    if (JobSessionEvents* view = View()) view->ProgressChanged();
}

void SessionHost::ElapsedChanged() {
    if (JobSessionEvents* view = View()) view->ElapsedChanged();
}

void SessionHost::LogLine(const std::string& line, bool error) {
    if (JobSessionEvents* view = View()) view->LogLine(line, error);
}

void SessionHost::RowsAboutToBeReplaced() {
    // A page made now would show the new rows anyway.
    if (m_view) m_view->RowsAboutToBeReplaced();
}

void SessionHost::RowsReplaced() {
    if (JobSessionEvents* view = View()) view->RowsReplaced();
}

void SessionHost::RowsChanged(const std::vector<SyncRow*>& rows) {
    if (JobSessionEvents* view = View()) view->RowsChanged(rows);
}

void SessionHost::TotalsChanged() {
    if (JobSessionEvents* view = View()) view->TotalsChanged();
}

void SessionHost::ReportsHandled() {
    if (JobSessionEvents* view = View()) view->ReportsHandled();
}

void SessionHost::SyncStarted(size_t items) {
    if (JobSessionEvents* view = View()) view->SyncStarted(items);
}

void SessionHost::FileReported(const FileReport& report, const SyncRow* row) {
    if (JobSessionEvents* view = View()) view->FileReported(report, row);
}

void SessionHost::AnalysisFinished() {
    if (JobSessionEvents* view = View()) view->AnalysisFinished();
}

void SessionHost::SyncFinished() {
    if (JobSessionEvents* view = View()) view->SyncFinished();
}

// Asking this makes no page; without one the answer is no.
bool SessionHost::Watched() const { return m_view && m_view->Watched(); }

// The timers ------------------------------------------------------------------------------

void SessionHost::RunClock(bool run) {
    if (!run) {
        m_clock->stop();
    } else {
        // Starting a running timer begins its interval anew: a second call 400 ms after the first
        // moves the tick to 1400 ms.
        m_clock->start();
    }
}

// A running period is left alone, so repeated calls cannot keep putting off its tick. Called at 0
// and again at 40 seconds, it still ticks at 60 and not at 100.
void SessionHost::RunPeriod(bool run) {
    if (!run) {
        m_period->stop();
    } else if (!m_period->isActive()) {
        m_period->start();
    }
}

// Switching the computer off --------------------------------------------------------------

std::string SessionHost::RunningJobName() const {
    // This session comes first, then the hook for the other jobs; an empty result lets the
    // power-off go ahead.
    if (m_session->Busy()) return m_session->BoundJob().SyncName;
    return m_runningJob ? m_runningJob() : std::string();
}

void SessionHost::RequestPowerOff(const std::string& outcome) {
    // One warning at a time: a request made while another counts down is dropped without a note.
    if (!m_powerOff || m_countdown) return;
    const QString job = QString::fromStdString(m_session->BoundJob().SyncName);
    m_session->Note(QStringLiteral("\"%1\" asks to switch the computer off in %2 seconds.")
                        .arg(job, QString::number(m_countdownSeconds))
                        .toStdString());
    // Without a page the parent is null and the warning stands as a window of its own, which the
    // destructor has to delete.
    auto* countdown = new PowerOffWarning(job, QString::fromStdString(outcome), m_countdownSeconds,
                                          m_viewWidget.data());
    countdown->setAttribute(Qt::WA_DeleteOnClose);
    m_countdown = countdown;
    // A warning that has ended is gone for this job even before it is deleted.
    connect(countdown, &QDialog::finished, this, [this] { m_countdown = nullptr; });
    // Stopping leaves just a note, since the system is asked from the Elapsed handler alone.
    connect(countdown, &PowerOffWarning::Stopped, this,
            [this] { m_session->Note("Switching the computer off was stopped by the user."); });
    connect(countdown, &PowerOffWarning::Elapsed, this, [this] {
        // A run that started while the warning counted down is never cut short.
        if (const std::string running = RunningJobName(); !running.empty()) {
            m_session->Note("The computer is not switched off: \"" + running + "\" is running.",
                            true);
            return;
        }
        m_session->Note("Switching the computer off......");
        // The answer may come after this object is gone, so the callback holds a guarded pointer
        // that turns null, instead of this.
        QPointer<SessionHost> self(this);
        m_powerOff->Request([self](const QString& reason) {
            if (self) {
                self->m_session->Note("The computer was not switched off: " + reason.toStdString(),
                                      true);
            }
        });
    });
    // show does not block, so the session goes on working while the warning counts down.
    countdown->show();
    countdown->raise();
    countdown->activateWindow();
}

}  // namespace twinfold
