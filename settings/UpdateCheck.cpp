/*
 * Runs an update check as a chain of callbacks on the event loop. CheckForUpdate sets m_checking
 * and calls IsNewerVersionAvailable, which uses Fetch for the release description and then its
 * signature, verifies and compares them, and stores both in the data folder. The result decides
 * which message ShowMessage puts up, and the answer leads to EndCheck, which clears m_checking and
 * emits CheckEnded; failed downloads get there through FailDownload. DataModuleCreate makes the
 * shared object and has it repair an interrupted install first.
 */
#include "settings/UpdateCheck.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/DataFolder.h"
#include "platform/Signature.h"
#include "settings/AppSettings.h"
#include "settings/DownloadStatus.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateSettings.h"
#include "update/InstallFile.h"

namespace twinfold {

namespace {

// "Update.ini" and its signature are a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxDescriptionBytes = 1 << 20;

UpdateCheck* g_dm = nullptr;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

UpdateCheck::Setup UpdateCheck::UserSetup() {
    Setup setup;
    setup.installFolder = QString::fromStdString(InstallFolder());
    setup.dataFolder = QString::fromStdString(DataFolder());
    setup.store = &UserSettingsStore();
    // Detached, so the updater keeps running after this program has ended.
    setup.startProgram = [](const QString& program) {
        return QProcess::startDetached(program, {});
    };
    setup.endProgram = [] {
        // Queued, so that a Yes given before the main loop runs still ends the program as
        // soon as it does.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    return setup;
}

UpdateCheck::UpdateCheck(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_network(new QNetworkAccessManager(this)) {
    m_network->setProxy(QNetworkProxy::NoProxy);
}

UpdateCheck::~UpdateCheck() {
    // Replies still running would report into a half-destroyed object.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
        // abort() emits finished at once, which would run the handler from Fetch and its callback;
        // disconnecting first prevents that.
        reply->disconnect();
        reply->abort();
    }
    if (m_busyCursor) QGuiApplication::restoreOverrideCursor();
    if (g_dm == this) g_dm = nullptr;
}

QString UpdateCheck::LocalPath(QStringView name) const {
    return QDir(m_setup.dataFolder).filePath(name.toString());
}

QString UpdateCheck::InstalledVersion() const { return twinfold::InstalledVersion(*m_setup.store); }

bool UpdateCheck::CheckForUpdate(bool reportOutcome) {
    // The flag stays set while a message waits for its answer, so a second call is refused until
    // EndCheck, not just until the download is over.
    if (m_checking) return false;
    m_checking = true;
    IsNewerVersionAvailable(reportOutcome, [this, reportOutcome](bool newer) {
        if (newer) {
            ShowMessage(QString::fromUtf8(kNewerVersionQuestion), true, [this](bool yes) {
                if (!yes) {
                    EndCheck(UpdateCheckOutcome::kDeclined);
                    return;
                }
                const QString updater =
                    QDir(m_setup.installFolder).filePath(QString::fromUtf16(kUpdaterProgramName));
                // The program ends after a Yes even when the updater cannot be started.
                if (m_setup.startProgram) (void)m_setup.startProgram(updater);
                // UserSetup only queues the quit, so EndCheck below still runs and CheckEnded goes
                // out before the event loop ends.
                if (m_setup.endProgram) m_setup.endProgram();
                EndCheck(UpdateCheckOutcome::kUpdaterStarted);
            });
        } else if (reportOutcome) {
            ShowMessage(QString::fromUtf8(kNoUpdatesMessage), false,
                        [this](bool) { EndCheck(UpdateCheckOutcome::kNotNewer); });
        } else {
            EndCheck(UpdateCheckOutcome::kNotNewer);
        }
    });
    return true;
}

void UpdateCheck::IsNewerVersionAvailable(bool reportOutcome, std::function<void(bool)> done) {
    // The file name is appended as it is, so the base must bring its own trailing slash.
    const QString base = UpdateBaseURL(*m_setup.store);
    const QUrl descriptionUrl(base + QString::fromUtf16(kUpdateIniName));
    const QUrl signatureUrl(base + QString::fromUtf16(kUpdateIniName) +
                            QString::fromLatin1(kSignatureSuffix));
    // The two downloads fail differently: without the description the check ends through
    // FailDownload, while a missing signature counts as an invalid one and gives done(false). The
    // description bytes wait in the inner callback until the signature arrives, and are parsed
    // only after they verify.
    Fetch(descriptionUrl,
          [this, reportOutcome, signatureUrl, done](bool ok, const QByteArray& description) {
              if (!ok) {
                  FailDownload(reportOutcome);
                  return;
              }
              Fetch(signatureUrl, [this, reportOutcome, description, done](
                                      bool signatureOk, const QByteArray& signature) {
                  // A description without a valid signature could offer anything, an old release
                  // among them: it is not kept and counts as no newer version.
                  if (!signatureOk ||
                      VerifyBytes(Utf8(UpdatePublicKey(*m_setup.store)), description.toStdString(),
                                  signature.toStdString()) != SignatureCheck::kValid) {
                      done(false);
                      return;
                  }
                  // A genuine but older release (one replayed by whoever stands between us and
                  // the server) is never kept, so the updater cannot be handed it either.
                  const UpdateDescription parsed = ParseUpdateDescription(description);
                  // A release that needs more than the installed version is dropped here too: with
                  // 1.2 installed, version 2.0 with a minimum of 1.5 gives kTooOld and so
                  // done(false).
                  if (FitOfRelease(parsed.version, parsed.minimumVersion, InstalledVersion()) !=
                      ReleaseFit::kFits) {
                      done(false);
                      return;
                  }
                  const std::string iniPath = Utf8(LocalPath(kUpdateIniName));
                  const std::string sigPath = iniPath + kSignatureSuffix;
                  // The || chain stops at the first failure, so the description is replaced only
                  // after the folder exists and the signature is written; done(true) means both
                  // files are in place.
                  if (EnsureFolder(Utf8(m_setup.dataFolder), 0700) != 0 ||
                      WriteFileAtomically(sigPath, signature.toStdString(), 0644,
                                          ExistingFile::kReplace) != 0 ||
                      WriteFileAtomically(iniPath, description.toStdString(), 0644,
                                          ExistingFile::kReplace) != 0) {
                      FailDownload(reportOutcome);
                      return;
                  }
                  done(true);
              });
          });
}

void UpdateCheck::DownloadToFile(const QUrl& address, const QString& localPath, bool reportOutcome,
                                 std::function<void()> done) {
    Fetch(address, [this, localPath, reportOutcome, done](bool ok, const QByteArray& body) {
        if (!ok || WriteFileAtomically(Utf8(localPath), body.toStdString(), 0644,
                                       ExistingFile::kReplace) != 0) {
            FailDownload(reportOutcome);
            return;
        }
        done();
    });
}

void UpdateCheck::Fetch(const QUrl& address, std::function<void(bool, const QByteArray&)> done) {
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    // This limits the silence between bytes, not the whole transfer: a slow but steady download
    // may take longer.
    request.setTransferTimeout(m_setup.readTimeoutMs);
    if (!m_busyCursor) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursor = true;
    }
    QNetworkReply* reply = m_network->get(request);
    // Nothing is read before finished, so bytesAvailable() is the size so far. Past 1,048,576
    // bytes the reply is aborted, which still emits finished, and the handler below clears up.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > kMaxDescriptionBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        // The reply is the sender of this signal and must not be deleted at once; deleteLater()
        // also keeps it readable for the lines below.
        reply->deleteLater();
        // The cursor goes back before done runs, since done may open a message or start the next
        // Fetch, which sets it again.
        if (m_busyCursor) {
            QGuiApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        const bool ok = IsCompleteDownload(*reply);
        done(ok, ok ? reply->readAll() : QByteArray());
    });
}

void UpdateCheck::FailDownload(bool reportOutcome) {
    if (!reportOutcome) {
        EndCheck(UpdateCheckOutcome::kDownloadFailed);
        return;
    }
    ShowMessage(QString::fromUtf8(kDownloadFailedMessage), false,
                [this](bool) { EndCheck(UpdateCheckOutcome::kDownloadFailed); });
}

void UpdateCheck::EndCheck(UpdateCheckOutcome outcome) {
    // Cleared before the signal, so that a slot on CheckEnded can start the next check at once.
    m_checking = false;
    emit CheckEnded(outcome);
}

void UpdateCheck::ShowMessage(const QString& text, bool question,
                              std::function<void(bool)> answered) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Twinfold"), text,
                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                                m_dialogParent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("UpdateCheckMessage"));
    connect(box, &QMessageBox::finished, this, [box, answered](int) {
        // Closing a question without Yes counts as No. A box with only OK has no Yes button, and
        // the callers that show one ignore this value.
        answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    // Both ways return at once and the answer comes through finished. m_dialogParent turns null
    // when its window is destroyed, and the box then blocks the whole application.
    if (m_dialogParent) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

update::Recovery UpdateCheck::FinishInterruptedUpdate() {
    // Most starts find nothing to do, and then touch nothing.
    struct stat st {};
    const std::string staging = Utf8(m_setup.installFolder) + "/" + update::kStagingFolderName;
    // The staging folder is the sign of unfinished work; lstat looks at the entry itself, even
    // when it is a link. Any failure here counts as nothing to do.
    if (lstat(staging.c_str(), &st) != 0) return {};
    update::FolderLock lock;
    // A running updater holds the lock and finishes its own work.
    if (!lock.Take(Utf8(m_setup.installFolder))) return {};
    SettingsStore* store = m_setup.store;
    // The lock lives until RecoverInstall has returned. The callback stores the version it is
    // handed and answers false when the key cannot be opened or written.
    return update::RecoverInstall(Utf8(m_setup.installFolder), [store](const std::string& version) {
        const std::unique_ptr<SettingsKey> key =
            store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        return key && key->WriteString(kVersionValue, QString::fromStdString(version));
    });
}

UpdateCheck* DataModuleCreate(QObject* parent) {
    if (g_dm == nullptr) {
        // A later call returns this object and ignores its parent argument. Recovery runs before
        // the check because it may write the installed version that the check compares with.
        g_dm = new UpdateCheck(UpdateCheck::UserSetup(), parent);
        // An updater killed half way left the install mixed; this start makes it whole again.
        (void)g_dm->FinishInterruptedUpdate();
        if (RegistryInfo.CheckUpdate) g_dm->CheckForUpdate(false);
    }
    return g_dm;
}

UpdateCheck* DM() { return g_dm; }

}  // namespace twinfold
