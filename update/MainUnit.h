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

namespace twinfold {
class SettingsStore;

// The updater's window. It reads "Update.ini" from the data folder, shows the files it lists,
// and installs them into the install folder as soon as it first becomes active: each file is
// downloaded beside its target, checked against its detached signature, and only then takes
// the target's name, the old file staying as its ".BAK". Downloads are asynchronous; the
// window keeps painting and "Close" keeps working while they run.
class TMainForm : public QWidget {
    Q_OBJECT

  public:
    struct Setup {
        QString installFolder;  // what is updated
        QString dataFolder;     // where "Update.ini" and its signature are
        SettingsStore* store = nullptr;
        QString baseUrl;    // UpdateBaseURL
        QString publicKey;  // the publisher's key; empty refuses every update
        std::function<bool(const QString& program)> startProgram;
    };
    [[nodiscard]] static Setup UserSetup();

    enum class State {
        kIdle,       // before the first run, or after a backup could not be made
        kRunning,    // a file is being downloaded or installed
        kStopped,    // a download failed, was cancelled, or a name was refused
        kRefused,    // nothing can be installed (no key, unsigned description, folder)
        kCompleted,  // every file is in place
    };

    explicit TMainForm(Setup setup, QWidget* parent = nullptr);
    ~TMainForm() override;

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
    void CheckAndInstall(const QByteArray& signature);
    void StopRun();
    void StopWithError(const QString& message, bool enableUpdate);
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
    QSet<QString> m_executableKeys;
    QHash<QString, QByteArray> m_signatureOfKey;
    QString m_newVersion;
    QString m_refusal;  // why nothing can be installed, when something stands in the way
    int m_currentIndex = 0;
    int m_done = 0;
    bool m_cancelRequested = false;
    bool m_startedOnce = false;
    bool m_ended = false;
    bool m_gaugeKnowsLength = false;
    int m_writeError = 0;
    qint64 m_received = 0;  // bytes of the current file so far
    State m_state = State::kIdle;
    QPointer<QNetworkReply> m_reply;
    QPointer<QWidget> m_abortQuestion;
    std::unique_ptr<update::InstallTarget> m_target;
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
inline constexpr char kReadOnlyInstallMessage[] =
    "Twinfold is installed in a folder you cannot change:\n%1\n\nPlease update it through "
    "your package manager. Nothing was installed.";

}  // namespace twinfold
