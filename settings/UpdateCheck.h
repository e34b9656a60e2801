#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <QWidget>

#include "update/InstallTransaction.h"

class QNetworkAccessManager;

// The update check: fetches "Update.ini" and its signature from the update folder, compares
// the published version with the installed one and, when the user agrees, starts the updater
// and ends the program. Everything runs on the user-interface thread without blocking it:
// the download is asynchronous, the window keeps painting under the busy cursor, and the
// questions are shown without a nested event loop.
//
// The main program makes one data module at start-up (DataModuleCreate) and reaches it
// through DM():
//   start-up:           twinfold::DataModuleCreate(mainWindowOrNull);
//   " Check new version": twinfold::DM()->CheckForUpdate(true);
//   options dialog:     twinfold::DM()->CheckForUpdate(false);
// and, once the main window exists, DM()->SetDialogParent(mainWindow) so the messages sit
// over it.

namespace twinfold {

class SettingsStore;

// How a check ended.
enum class UpdateCheckOutcome {
    kDownloadFailed,  // no connection, time-out or error status; the local copy is unchanged
    kNotNewer,        // no newer version (or a description without a valid signature)
    kDeclined,        // newer, and the user answered No
    kUpdaterStarted,  // newer, the user answered Yes: the updater was asked to start
};

class UpdateCheck : public QObject {
    Q_OBJECT

  public:
    struct Setup {
        QString installFolder;  // where "Update" lives
        QString dataFolder;     // where "Update.ini" is kept
        SettingsStore* store = nullptr;
        int readTimeoutMs = 5000;  // a read that receives nothing this long fails
        // Starts the updater; false when it could not be started.
        std::function<bool(const QString& program)> startProgram;
        // Asks the application to end at its next pass through the event loop.
        std::function<void()> endProgram;
    };

    // The program's own setup: InstallFolder(), DataFolder(), the user's settings, starting
    // through QProcess and ending through QCoreApplication::quit.
    [[nodiscard]] static Setup UserSetup();

    explicit UpdateCheck(Setup setup, QObject* parent = nullptr);
    ~UpdateCheck() override;

    // Starts a check; false (and nothing happens) while another check runs. With
    // reportOutcome the absence of an update and download failures are reported.
    bool CheckForUpdate(bool reportOutcome);
    [[nodiscard]] bool IsChecking() const { return m_checking; }

    // Fetches and checks the description; `done` receives whether a newer, validly signed
    // version is published. When a download fails, `done` is not called and the check ends
    // (with the message when reportOutcome is set).
    void IsNewerVersionAvailable(bool reportOutcome, std::function<void(bool newer)> done);

    // Downloads the address into the local file through a temporary file beside it, so a
    // failed download leaves the previous copy as it was. `done` is called only on success;
    // on failure the check ends as above.
    void DownloadToFile(const QUrl& address, const QString& localPath, bool reportOutcome,
                        std::function<void()> done);

    [[nodiscard]] QString InstalledVersion() const;

    // Finishes or undoes an install that an updater killed half way left in the install
    // folder, so that it is wholly the old version or wholly the new one, and removes the
    // updater's temporary files. Does nothing while an updater runs there.
    update::Recovery FinishInterruptedUpdate();

    // The window the messages belong to; without one they are application-modal.
    void SetDialogParent(QWidget* parent) { m_dialogParent = parent; }

  signals:
    void CheckEnded(twinfold::UpdateCheckOutcome outcome);

  private:
    // Downloads a small file into memory under the busy cursor.
    void Fetch(const QUrl& address, std::function<void(bool ok, const QByteArray& body)> done);
    void FailDownload(bool reportOutcome);
    void EndCheck(UpdateCheckOutcome outcome);
    void ShowMessage(const QString& text, bool question, std::function<void(bool yes)> answered);
    [[nodiscard]] QString LocalPath(QStringView name) const;

    Setup m_setup;
    QNetworkAccessManager* m_network;
    QPointer<QWidget> m_dialogParent;
    bool m_checking = false;
    bool m_busyCursor = false;
};

// The program's one data module: made by DataModuleCreate, which also runs the silent check
// when "CheckUpdate" is set in RegistryInfo. DM() is null before.
UpdateCheck* DataModuleCreate(QObject* parent = nullptr);
UpdateCheck* DM();

// The texts of the check, as the user sees them.
inline constexpr char kNewerVersionQuestion[] =
    "A newer version of Twinfold is available. Would you like to update now?";
inline constexpr char kNoUpdatesMessage[] =
    "There are no updates available at this time.\nYour Twinfold is up-to-date.";
inline constexpr char kDownloadFailedMessage[] =
    "Can not download the new version.\nBecause Can not connect Twinfold,Please check the "
    "network.";

}  // namespace twinfold
