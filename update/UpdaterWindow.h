#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTreeWidget;

#include "update/InstallFile.h"
#include "update/InstallTransaction.h"

namespace twinfold {
class SettingsStore;

// The updater's window. It reads "Update.ini" from the data folder, shows the files it lists,
// and installs them into the install folder as soon as it first becomes active: each file is
// downloaded beside its target, checked against its detached signature, and only then takes
// the target's name, the old file staying as its ".BAK". Downloads are asynchronous; the
// window keeps painting and "Close" keeps working while they run.
class UpdaterWindow : public QWidget {
    Q_OBJECT

  public:
    struct Setup {
        QString installFolder;  // what is updated
        QString dataFolder;     // where "Update.ini" and its signature are
        SettingsStore* store = nullptr;
        QString baseUrl;           // UpdateBaseURL
        QString publicKey;         // the publisher's key; empty refuses every update
        QString publicKeyIgnored;  // why a key in the settings was passed over, if one was
        std::function<bool(const QString& program)> startProgram;
    };
    [[nodiscard]] static Setup UserSetup();

    enum class State {
        kIdle,       // before the first run, or after a backup could not be made
        kRunning,    // a file is being downloaded or installed
        kStopped,    // a run failed or was cancelled; the install is as it was
        kRefused,    // nothing can be installed (no key, description, version, folder, name)
        kCompleted,  // every file is in place
    };

    explicit UpdaterWindow(Setup setup, QWidget* parent = nullptr);
    ~UpdaterWindow() override;

    void LoadFileList();
    void RunUpdate();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const QString& NewVersion() const { return m_newVersion; }

  signals:
    // The updater has nothing more to do and should end.
    void Finished();

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct FileEntry {
        QString key;
        QString address;
    };

    void NextRow();
    void DownloadFile();
    void CheckStagedFile(const QByteArray& signature);
    void CommitRun();
    void Fail(const QString& message, State state, bool enableUpdate);
    void ShowError(const QString& message);
    struct RunCheck {
        QString refusal;         // empty when the run may go on
        bool retryable = false;  // an obstacle the user can remove: "Update" stays enabled
    };
    [[nodiscard]] RunCheck CheckBeforeRun();
    [[nodiscard]] bool RecordVersion(const std::string& version);
    void CompleteRun();
    void EndUpdater();
    void Refuse(const QString& message);
    void OnProgress(qint64 received, qint64 total);
    void AskToAbort();
    [[nodiscard]] QString LocalNameOf(const QString& address) const;

    Setup m_setup;
    QTreeWidget* m_fileList;
    QProgressBar* m_gauge;
    QPushButton* m_updateButton;
    QPushButton* m_closeButton;
    QNetworkAccessManager* m_network;

    QList<FileEntry> m_fileEntries;
    QStringList m_names;  // the local name of each row
    QSet<QString> m_executableKeys;
    QHash<QString, QByteArray> m_signatureOfKey;
    QString m_newVersion;
    QString m_minimumVersion;
    QString m_refusal;  // why nothing can be installed, when something stands in the way
    int m_currentIndex = 0;
    int m_done = 0;
    bool m_cancelRequested = false;
    bool m_startedOnce = false;
    bool m_centred = false;
    bool m_ended = false;
    bool m_gaugeKnowsLength = false;
    int m_writeError = 0;
    int m_stagedFd = -1;    // the current file in the staging folder; the transaction's
    qint64 m_received = 0;  // bytes of the current file so far
    State m_state = State::kIdle;
    QPointer<QNetworkReply> m_reply;
    QPointer<QWidget> m_abortQuestion;
    std::unique_ptr<update::InstallTransaction> m_transaction;
    update::FolderLock m_installLock;
};

// The texts of the updater, as the user sees them.
inline constexpr char kUpdaterApplicationTitle[] = "Deskmirror Update";
inline constexpr char kUpdaterCaption[] = "Ferrylane Update";
inline constexpr char kBackupFailedMessage[] = "Unable to create backup file.";
inline constexpr char kAbortQuestion[] = "File not download Completed, Aborted\uFF1F";
inline constexpr char kLaunchQuestion[] =
    "Congratulations. Your copy is completely updated.\n\nWould you like to launch it now?";
inline constexpr char kNoPublicKeyMessage[] =
    "This copy of Update holds no publisher key, so it cannot tell a genuine update from a "
    "forged one. Nothing was installed.";
inline constexpr char kUnsignedDescriptionMessage[] =
    "The update description (Update.ini) does not carry a valid signature of the publisher. "
    "Nothing was installed.";
inline constexpr char kAnotherUpdaterMessage[] =
    "Another Update is installing into this folder. Nothing was installed.";
inline constexpr char kNothingInstalled[] = "Nothing was installed.";
inline constexpr char kForeignInstallFolderMessage[] =
    "Twinfold is installed in a folder that belongs to another user:\n%1 (owner: %2; you are "
    "%3)\n\nUpdate changes only files of your own. Please update this copy through your "
    "package manager. Nothing was installed.";
inline constexpr char kForeignFileMessage[] =
    "%1 belongs to another user (owner: %2; you are %3).\n\nUpdate changes only files of your "
    "own. Nothing was installed.";
inline constexpr char kLinkInInstallMessage[] =
    "%1 is a symbolic link; Update never writes through one. Nothing was installed.";
inline constexpr char kNotAFileMessage[] =
    "%1 is not a plain file: a folder or a special file stands where a file must go. Nothing "
    "was installed.";
inline constexpr char kCannotLookMessage[] = "%1 cannot be looked at (%2). Nothing was installed.";
inline constexpr char kNotNewerMessage[] =
    "The update offers version %1, which is not newer than the installed version %2. Nothing "
    "was installed.";
inline constexpr char kTooOldMessage[] =
    "Version %1 can only replace version %2 or later; the installed version is %3. Please "
    "install Twinfold anew. Nothing was installed.";
inline constexpr char kOutsideUpdateFolderMessage[] =
    "%1: the address lies outside the update folder %2. Nothing was installed.";
inline constexpr char kUnsafeNameMessage[] =
    "%1: the name would lead outside the install folder. Nothing was installed.";
inline constexpr char kListedTwiceMessage[] =
    "%1 is listed twice in the update description. Nothing was installed.";
inline constexpr char kBackupNameListedMessage[] =
    "%1 is listed in the update description, but it is the name the backup of %2 takes. "
    "Nothing was installed.";
inline constexpr char kDownloadFailedFileMessage[] =
    "%1: the download failed (%2). Nothing was installed.";
inline constexpr char kSignatureFailedMessage[] =
    "%1 does not carry the publisher's signature; it may have been changed on its way. "
    "Nothing was installed.";
inline constexpr char kStagingFailedMessage[] =
    "%1: cannot be made ready for installing (%2). Nothing was installed.";
inline constexpr char kReplaceFailedMessage[] =
    "%1: cannot be replaced (%2). Every file was put back: the installed version is "
    "unchanged.";
inline constexpr char kPutBackFailedMessage[] =
    "%1: cannot be put back (%2). The next start of Update or Twinfold finishes putting the "
    "installed version back.";
inline constexpr char kEarlierRunMessage[] =
    "An earlier update was broken off and cannot be put back:\n%1: %2\n\nNothing was "
    "installed.";
inline constexpr char kReadOnlyInstallMessage[] =
    "Twinfold is installed in a folder you cannot change:\n%1\n\nPlease update it through "
    "your package manager. Nothing was installed.";

}  // namespace twinfold
