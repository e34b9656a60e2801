#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JobSession.h"

class QTimer;
class QWidget;

namespace twinfold {

class PowerOff;
class ResultsPictures;
class PowerOffWarning;
struct JobRunState;
struct Job;

// One job's session in the program's window: the session itself, the queue that brings its
// workers' reports onto the UI thread, the timers that tick its clock and its period trigger,
// and the warning that counts down before the computer is switched off. It exists for every
// job from the moment the window knows the job, so a job's triggers fire whether or not its
// page was ever shown; the page is attached when it is made, and a session that starts to
// act without one asks for it first.
class SessionHost final : public QObject,
                          private JobSessionEvents,
                          private SessionTimers,
                          private PowerOffRequest {
    Q_OBJECT

  public:
    // The name of a job of the program that is analysing or synchronising now, or empty.
    using RunningJob = std::function<std::string()>;

    SessionHost(Job& job, JobRunState& run, std::string dataFolder, QObject* parent = nullptr);
    ~SessionHost() override;

    [[nodiscard]] JobSession& Session() { return *m_session; }
    [[nodiscard]] const JobSession& Session() const { return *m_session; }
    // The results tree's pictures, made when a page first needs them (on the UI thread).
    [[nodiscard]] ResultsPictures& Pictures();

    // The page that shows the session (null: none). A session that starts to act without a
    // page calls `needPage`, which is to attach one.
    void AttachView(JobSessionEvents* view, QWidget* widget);
    void SetPageNeeded(std::function<void()> needPage) { m_needPage = std::move(needPage); }

    // The system's power-off; the default asks logind.
    void SetPowerOff(std::unique_ptr<PowerOff> powerOff);
    // How long the warning before a power-off counts down, in seconds.
    void SetPowerOffCountdown(int seconds) { m_countdownSeconds = seconds; }
    // The warning while it counts down, else null.
    [[nodiscard]] PowerOffWarning* PowerOffCountdown() const;
    // Who else runs when the warning ends; by default the jobs of the program's list.
    void SetRunningJob(RunningJob runningJob) { m_runningJob = std::move(runningJob); }

    // Stops a running analysis or synchronisation for a reason the log gives and says on the
    // standard error where it stopped.
    void StopRun(const QString& why);

  private:
    // Makes sure a page shows what the session is about to tell.
    JobSessionEvents* View();

    // JobSessionEvents
    void JobBound() override;
    void StateChanged() override;
    void StatusChanged() override;
    void ProgressChanged() override;
    void ElapsedChanged() override;
    void LogLine(const std::string& line, bool error) override;
    void RowsAboutToBeReplaced() override;
    void RowsReplaced() override;
    void RowsChanged(const std::vector<SyncRow*>& rows) override;
    void TotalsChanged() override;
    void ReportsHandled() override;
    void SyncStarted(size_t items) override;
    void FileReported(const FileReport& report, const SyncRow* row) override;
    void AnalysisFinished() override;
    void SyncFinished() override;
    [[nodiscard]] bool Watched() const override;

    // SessionTimers
    void RunClock(bool run) override;
    void RunPeriod(bool run) override;

    // PowerOffRequest: warns with a countdown, then asks the system to switch off unless the
    // user stopped it.
    void RequestPowerOff(const std::string& outcome) override;
    [[nodiscard]] std::string RunningJobName() const;

    // The rows take their file-type pictures from the page's list, which a long list of jobs
    // that are never shown does not make.
    class PictureList final : public RowBuildObserver {
      public:
        [[nodiscard]] int32_t FileTypePicture(std::string_view name) override;
        std::unique_ptr<ResultsPictures> pictures;
        std::mutex mutex;
    };

    PictureList m_pictures;
    std::unique_ptr<JobSession> m_session;
    JobSessionEvents* m_view = nullptr;
    QPointer<QWidget> m_viewWidget;
    std::function<void()> m_needPage;
    QTimer* m_clock = nullptr;   // owned by this object
    QTimer* m_period = nullptr;  // owned by this object
    std::unique_ptr<PowerOff> m_powerOff;
    int m_countdownSeconds;
    QPointer<PowerOffWarning> m_countdown;
    RunningJob m_runningJob;
};

}  // namespace twinfold
