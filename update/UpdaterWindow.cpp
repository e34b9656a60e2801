/*
 * Runs the updater window as one transaction: every listed file is downloaded into a staging area
 * and checked, and the install folder's files are replaced only when all of them have passed.
 * RunUpdate settles ownership, the folder lock, leftovers of an earlier run and the list itself
 * before anything is fetched. NextRow, DownloadFile and CheckStagedFile then loop over the rows on
 * network signals, sharing m_currentIndex, m_stagedFd and m_transaction, until CommitRun hands the
 * staged files over. Failures and cancels during a run go through Fail, which drops the
 * transaction and decides whether "Update" may be pressed again.
 */
#include "update/UpdaterWindow.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "art/PictureResources.h"
#include "platform/DataFolder.h"
#include "platform/Signature.h"
#include "settings/AppSettings.h"
#include "settings/DownloadStatus.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateSettings.h"
#include "update/InstallFile.h"

namespace twinfold {

namespace {

constexpr int kClientWidth = 426;
constexpr int kClientHeight = 246;
constexpr int kFileNameColumn = 0;
constexpr int kDownloadsColumn = 1;
// A signature is 64 bytes; a response much longer is not one.
constexpr qint64 kMaxSignatureBytes = 4096;
// Blue sits in the high byte of the decimal: 64 is 0x40, 128 is 0x80 and red is 0, which makes
// 0x408000, or 4227072.
const QColor kGaugeColour(0, 128, 64);  // 4227072

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Gives empty bytes when the file cannot be opened, so the caller cannot tell a missing file from
// an empty one; LoadFileList leaves that to the signature check.
QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why a download failed, as the user reads it.
QString FailureOf(QNetworkReply* reply) {
    const int status = HttpStatusOf(*reply);
    // The server's own answer is preferred when it explains the failure: a 404 gives "the server
    // answered 404 Not Found", and trimmed() removes the trailing blank when no reason phrase
    // came. A connection that breaks after a 200 has an error and a success status, so it falls
    // through to Qt's text, as does a reply without any status.
    if (reply->error() == QNetworkReply::NoError || (status != 0 && !IsSuccessStatus(status))) {
        if (status != 0) {
            const QString reason =
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            return QStringLiteral("the server answered %1 %2").arg(status).arg(reason).trimmed();
        }
    }
    return reply->errorString();
}

QNetworkRequest RequestFor(const QUrl& address) {
    // The same headers as the main program's check; no read time-out: a slow server is
    // waited for as long as it needs (the user can always close the window).
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setTransferTimeout(0);
    return request;
}

bool Failed(QNetworkReply* reply) { return !IsCompleteDownload(*reply); }

}  // namespace

UpdaterWindow::Setup UpdaterWindow::UserSetup() {
    Setup setup;
    setup.installFolder = QString::fromStdString(InstallFolder());
    setup.dataFolder = QString::fromStdString(DataFolder());
    setup.store = &UserSettingsStore();
    setup.baseUrl = UpdateBaseURL(*setup.store);
    // The lookup gets both the settings and the built-in key. Besides the key to use, it reports
    // why a key was ignored, and LoadFileList adds that reason to the refusal if no usable key
    // remains.
    const UpdateKeyLookup key = LookUpUpdatePublicKey(*setup.store, BuiltInUpdatePublicKey());
    setup.publicKey = key.key;
    setup.publicKeyIgnored = key.ignored;
    setup.startProgram = [](const QString& program) {
        return QProcess::startDetached(program, {}, QString());
    };
    return setup;
}

UpdaterWindow::UpdaterWindow(Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_setup(std::move(setup)),
      m_fileList(new QTreeWidget(this)),
      m_gauge(new QProgressBar(this)),
      m_updateButton(new QPushButton(QStringLiteral("Update"), this)),
      m_closeButton(new QPushButton(QStringLiteral("Close"), this)),
      m_network(new QNetworkAccessManager(this)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromUtf8(kUpdaterCaption));
    setFixedSize(kClientWidth, kClientHeight);
    // Requests of this window go out directly, whatever proxy the application or the system has
    // set.
    m_network->setProxy(QNetworkProxy::NoProxy);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 115, 229);
    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    // Depends on the frame style and size set above, since contentsRect() leaves out the frame.
    image->setGeometry(panel->contentsRect());
    image->setScaledContents(true);
    // Has to come before the pixmap is loaded, because its ":/" path is looked up among the
    // registered Qt resources.
    RegisterPictureResources();
    image->setPixmap(QPixmap(QStringLiteral(":/JPG/UpdateSide.jpg")));

    m_fileList->setObjectName(QStringLiteral("FileListView"));
    m_fileList->setGeometry(128, 8, 289, 161);
    m_fileList->setColumnCount(2);
    m_fileList->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Downloads")});
    m_fileList->headerItem()->setTextAlignment(kDownloadsColumn, Qt::AlignRight | Qt::AlignVCenter);
    m_fileList->setColumnWidth(kFileNameColumn, 188);
    m_fileList->setColumnWidth(kDownloadsColumn, 80);
    m_fileList->setRootIsDecorated(false);
    m_fileList->setItemsExpandable(false);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->header()->setStretchLastSection(false);

    m_gauge->setObjectName(QStringLiteral("PB_Whole"));
    m_gauge->setGeometry(128, 176, 289, 17);
    m_gauge->setTextVisible(false);
    // An empty bar. With both ends at 0, QProgressBar would show a moving busy display instead.
    m_gauge->setRange(0, 1);
    m_gauge->setValue(0);
    QPalette gaugePalette = m_gauge->palette();
    gaugePalette.setColor(QPalette::Highlight, kGaugeColour);
    m_gauge->setPalette(gaugePalette);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    bevel->setGeometry(128, 200, 289, 2);

    m_updateButton->setObjectName(QStringLiteral("btn_Update"));
    m_updateButton->setGeometry(216, 208, 97, 30);
    m_closeButton->setObjectName(QStringLiteral("Btn_Cancel"));
    m_closeButton->setGeometry(320, 208, 97, 30);
    connect(m_updateButton, &QPushButton::clicked, this, &UpdaterWindow::RunUpdate);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

UpdaterWindow::~UpdaterWindow() {
    if (m_reply) {
        // abort() emits finished(); with the connections still in place its handler would run Fail
        // on a half-destroyed window.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    // A run that had not reached its files leaves nothing behind.
    if (m_transaction) m_transaction->Discard();
}

// Turns an address into a path relative to the install folder, with "%20" and the like decoded:
// with base "B/", "B/lib/x%20y.dat" becomes "lib/x y.dat". The result is not yet checked;
// CheckBeforeRun does that for the whole list before any name reaches the install code.
QString UpdaterWindow::LocalNameOf(const QString& address) const {
    QString name = address;
    if (!m_setup.baseUrl.isEmpty()) name.remove(m_setup.baseUrl, Qt::CaseSensitive);
    return QUrl::fromPercentEncoding(name.toUtf8());
}

void UpdaterWindow::LoadFileList() {
    // Cleared before any early return, so a refused description cannot leave entries of the
    // previous one behind.
    m_fileEntries.clear();
    m_names.clear();
    m_executableKeys.clear();
    m_signatureOfKey.clear();
    m_newVersion.clear();
    m_minimumVersion.clear();
    m_refusal.clear();
    m_fileList->clear();

    const QString iniPath = QDir(m_setup.dataFolder).filePath(QString::fromUtf16(kUpdateIniName));
    const QByteArray description = ReadWholeFile(iniPath);
    const QByteArray signature = ReadWholeFile(iniPath + QString::fromLatin1(kSignatureSuffix));
    const SignatureCheck check =
        VerifyBytes(Utf8(m_setup.publicKey), description.toStdString(), signature.toStdString());
    // The refusal is stored, not shown, because this runs while the window is being shown;
    // RunUpdate presents it once the window is active.
    if (check == SignatureCheck::kNoKey || check == SignatureCheck::kBadKey) {
        m_refusal = QString::fromUtf8(kNoPublicKeyMessage);
        if (!m_setup.publicKeyIgnored.isEmpty()) {
            m_refusal += QStringLiteral("\n\nThe key in the settings was not used: %1.")
                             .arg(m_setup.publicKeyIgnored);
        }
        return;
    }
    if (check != SignatureCheck::kValid) {
        m_refusal = QString::fromUtf8(kUnsignedDescriptionMessage);
        return;
    }
    // Reached only when the signature over exactly these bytes held. The minimum version and the
    // file signatures that later checks compare against are therefore part of what was signed.
    const UpdateDescription parsed = ParseUpdateDescription(description);
    m_newVersion = parsed.version;
    m_minimumVersion = parsed.minimumVersion;
    // The caption names the version being installed.
    setWindowTitle(m_newVersion.isEmpty() ? QString::fromUtf8(kUpdaterCaption)
                                          : QStringLiteral("%1 %2").arg(
                                                QString::fromUtf8(kUpdaterCaption), m_newVersion));
    m_executableKeys = parsed.executableKeys;
    m_signatureOfKey = parsed.signatureOfKey;
    for (const UpdateDescription::Entry& entry : parsed.files) {
        m_fileEntries.append({entry.key, entry.address});
        // The entries, the names and the rows are filled together and share one index, which is
        // also the number of the staged file.
        m_names.append(LocalNameOf(entry.address));
        auto* row = new QTreeWidgetItem(m_fileList);
        row->setText(kFileNameColumn, m_names.last());
        row->setTextAlignment(kDownloadsColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void UpdaterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on the first show only, so a window the user has moved stays put when shown again. On a
    // 1920 by 1040 area at the origin the 426 by 246 window goes to x = 747, y = 397. Adding
    // room.x() and room.y() keeps it on its own screen when that does not start at 0.
    if (!m_centred) {
        m_centred = true;
        if (const QScreen* shown = screen()) {
            const QRect room = shown->availableGeometry();
            move(room.x() + (room.width() - width()) / 2,
                 room.y() + (room.height() - height()) / 2);
        }
    }
    // Restoring a minimised window also sends a show event, a spontaneous one; it must not reload
    // the list during a run.
    if (!event->spontaneous()) LoadFileList();
}

bool UpdaterWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The run starts by itself the first time the window becomes active; later activations
    // (after a message box, say) leave it to the "Update" button.
    if (event->type() == QEvent::WindowActivate && !m_startedOnce) {
        m_startedOnce = true;
        // Queued so that the activation event is finished before RunUpdate does its checks and
        // perhaps opens a box.
        QMetaObject::invokeMethod(this, &UpdaterWindow::RunUpdate, Qt::QueuedConnection);
    }
    return handled;
}

void UpdaterWindow::ShowError(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kUpdaterApplicationTitle),
                                message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Does not wait for the answer: the caller goes on at once and the box deletes itself when
    // closed.
    box->open();
}

// For reasons that pressing "Update" again would not remove. The button is disabled for good, and
// closing the window then ends the updater without a question.
void UpdaterWindow::Refuse(const QString& message) {
    m_state = State::kRefused;
    m_updateButton->setEnabled(false);
    ShowError(message);
}

// Passed as a callback to both RecoverInstall and Commit, which call it with the version to store.
// It returns false when the key cannot be opened or the value cannot be written, so the caller
// learns that the version was not recorded.
bool UpdaterWindow::RecordVersion(const std::string& version) {
    const std::unique_ptr<SettingsKey> key =
        m_setup.store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    return key && key->WriteString(kVersionValue, QString::fromStdString(version));
}

// Everything that forbids the run, checked before a byte is downloaded. Runs under the
// install folder's lock.
UpdaterWindow::RunCheck UpdaterWindow::CheckBeforeRun() {
    // Read afresh at each run, because the recovery step in RunUpdate may just have recorded
    // another version.
    const QString installed = twinfold::InstalledVersion(*m_setup.store);
    switch (FitOfRelease(m_newVersion, m_minimumVersion, installed)) {
        case ReleaseFit::kFits:
            break;
        case ReleaseFit::kNotNewer:
            return {QString::fromUtf8(kNotNewerMessage).arg(m_newVersion, installed)};
        case ReleaseFit::kTooOld:
            return {
                QString::fromUtf8(kTooOldMessage).arg(m_newVersion, m_minimumVersion, installed)};
    }
    std::set<std::string> seen;
    std::vector<std::string> names;
    for (qsizetype i = 0; i < m_fileEntries.size(); ++i) {
        const QString& name = m_names.at(i);
        // Only addresses inside the update folder name a file of the install folder.
        if (m_setup.baseUrl.isEmpty() || !m_fileEntries.at(i).address.startsWith(m_setup.baseUrl)) {
            return {QString::fromUtf8(kOutsideUpdateFolderMessage)
                        .arg(m_fileEntries.at(i).address, m_setup.baseUrl)};
        }
        const std::string local = Utf8(name);
        // The first path component: "lib" for "lib/core.dat", and the whole name for "core.dat",
        // since find() then gives npos. The staging folder is reserved with everything below it,
        // the lock file only as a name at the top.
        const std::string first = local.substr(0, local.find('/'));
        if (!update::IsSafeLocalName(local) || first == update::kStagingFolderName ||
            local == update::kLockFileName) {
            return {QString::fromUtf8(kUnsafeNameMessage).arg(name)};
        }
        // A name listed twice would have two staged files aiming at one target. The comparison is
        // exact, so names that differ in case count as different.
        if (!seen.insert(local).second) return {QString::fromUtf8(kListedTwiceMessage).arg(name)};
        names.push_back(local);
    }
    // The backup of one file must not take the name of another new file.
    for (const std::string& name : names) {
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        const std::string backup =
            folder +
            update::BackupNameOf(slash == std::string::npos ? name : name.substr(slash + 1));
        if (backup != name && seen.contains(backup)) {
            return {QString::fromUtf8(kBackupNameListedMessage)
                        .arg(QString::fromStdString(backup), QString::fromStdString(name))};
        }
    }
    // Looks at what is already on disk under the listed names, for the effective user. No result
    // means nothing stands in the way; otherwise the reason picks the message.
    const auto foreign = update::FindForeignItem(Utf8(m_setup.installFolder), names, geteuid());
    if (!foreign) return {};
    const QString path = QString::fromStdString(foreign->path);
    switch (foreign->why) {
        case update::ForeignItem::Why::kNotOwned:
            // The same reason has two texts: one when the install folder itself belongs to someone
            // else, one for a single item in it.
            return {QString::fromUtf8(foreign->path == Utf8(m_setup.installFolder)
                                          ? kForeignInstallFolderMessage
                                          : kForeignFileMessage)
                        .arg(path, UserNameOf(foreign->owner), UserNameOf(geteuid()))};
        case update::ForeignItem::Why::kLink:
            return {QString::fromUtf8(kLinkInInstallMessage).arg(path)};
        case update::ForeignItem::Why::kNotAFile:
            // A folder where a backup must go is the user's to move away, and then "Update"
            // runs again.
            if (path.endsWith(QStringLiteral(".BAK"))) {
                return {QString::fromUtf8(kBackupFailedMessage) + QStringLiteral("\n\n") +
                            QString::fromUtf8(kNotAFileMessage).arg(path),
                        true};
            }
            return {QString::fromUtf8(kNotAFileMessage).arg(path)};
        case update::ForeignItem::Why::kNoAccess:
            return {QString::fromUtf8(kCannotLookMessage).arg(path, ErrorText(foreign->error))};
    }
    return {};
}

void UpdaterWindow::RunUpdate() {
    // Guards against a second start while files arrive, and against a queued call that comes after
    // the updater has ended.
    if (m_state == State::kRunning || m_ended) return;
    if (!m_refusal.isEmpty()) {
        Refuse(m_refusal);
        return;
    }
    const std::string installFolder = Utf8(m_setup.installFolder);
    // Whoever does not own the install folder leaves it to its owner, root included.
    if (const auto foreign = update::FindForeignItem(installFolder, {}, geteuid());
        foreign && foreign->why == update::ForeignItem::Why::kNotOwned) {
        Refuse(QString::fromUtf8(kForeignInstallFolderMessage)
                   .arg(m_setup.installFolder, UserNameOf(foreign->owner), UserNameOf(geteuid())));
        return;
    }
    if (const int error = update::ProbeWritableFolder(installFolder); error != 0) {
        Refuse(QString::fromUtf8(kReadOnlyInstallMessage).arg(m_setup.installFolder));
        return;
    }
    // Two updaters on one install folder would back up each other's new files.
    if (!m_installLock.valid() && !m_installLock.Take(installFolder)) {
        Refuse(QString::fromUtf8(kAnotherUpdaterMessage));
        return;
    }
    // What a killed run left is finished or put back first, so that every run starts from a
    // whole install and its backups are of the version installed.
    const update::Recovery recovery = update::RecoverInstall(
        installFolder, [this](const std::string& version) { return RecordVersion(version); });
    // With the earlier run neither finished nor put back, a new one would start from a mixed
    // install, so it is refused with the name and error that stood in the way.
    if (recovery.outcome == update::Recovery::Outcome::kFailed && recovery.failure) {
        Refuse(QString::fromUtf8(kEarlierRunMessage)
                   .arg(QString::fromStdString(recovery.failure->name),
                        ErrorText(recovery.failure->error)));
        return;
    }
    // Must follow the recovery, which can change both the files and the recorded version that this
    // check reads.
    if (const RunCheck check = CheckBeforeRun(); !check.refusal.isEmpty()) {
        if (check.retryable) {
            // Idle with the button enabled: the user can clear the obstacle and press "Update",
            // which goes through all the checks again.
            Fail(check.refusal, State::kIdle, true);
        } else {
            Refuse(check.refusal);
        }
        return;
    }
    m_transaction = std::make_unique<update::InstallTransaction>(installFolder);
    if (const int error = m_transaction->Prepare(); error != 0) {
        // Dropped before Fail so that Fail finds no transaction and does not call Discard on one
        // that was not prepared.
        m_transaction.reset();
        Fail(QString::fromUtf8(kStagingFailedMessage)
                 .arg(QDir(m_setup.installFolder)
                          .filePath(QString::fromLatin1(update::kStagingFolderName)),
                      ErrorText(error)),
             State::kStopped, true);
        return;
    }
    m_cancelRequested = false;
    m_gauge->setRange(0, 1);
    m_gauge->setValue(0);
    m_updateButton->setEnabled(false);
    m_done = 0;
    m_currentIndex = 0;
    // Set before NextRow, since from here on closeEvent has to ask before it lets the window go.
    m_state = State::kRunning;
    NextRow();
}

void UpdaterWindow::NextRow() {
    if (m_cancelRequested) {
        // Carries no text because the cancel flag makes Fail end the updater without showing one.
        Fail(QString(), State::kStopped, false);
        return;
    }
    // Every row is staged and checked at this point; nothing has been replaced in the install
    // folder yet.
    if (m_currentIndex >= m_fileList->topLevelItemCount()) {
        CommitRun();
        return;
    }
    m_gauge->setRange(0, 1);
    m_gauge->setValue(0);
    // The staged file is known by its row number, not its name, and its descriptor lands in
    // m_stagedFd for the download handler to write to.
    if (const int error =
            m_transaction->CreateStagedFile(static_cast<size_t>(m_currentIndex), m_stagedFd);
        error != 0) {
        Fail(QString::fromUtf8(kStagingFailedMessage)
                 .arg(m_names.at(m_currentIndex), ErrorText(error)),
             State::kStopped, true);
        return;
    }
    DownloadFile();
}

void UpdaterWindow::DownloadFile() {
    const FileEntry& entry = m_fileEntries.at(m_currentIndex);
    // Keeps the first write error of this file; after it no more bytes are written and the reply
    // is aborted.
    m_writeError = 0;
    m_gaugeKnowsLength = false;
    QNetworkReply* reply = m_network->get(RequestFor(QUrl(entry.address)));
    m_reply = reply;
    m_received = 0;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray bytes = reply->readAll();
        if (m_writeError == 0 && m_stagedFd >= 0) {
            m_writeError = WriteAll(m_stagedFd, std::string_view(bytes.constData(), bytes.size()));
            if (m_writeError != 0) reply->abort();
        }
        // Progress follows the bytes as they arrive: the reply's own progress signal is
        // held back while a server pauses.
        m_received += bytes.size();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        OnProgress(m_received, length.isValid() ? length.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The reply is the sender of the running signal, so it may be deleted only after this
        // handler has returned.
        reply->deleteLater();
        m_reply = nullptr;
        const QString& name = m_names.at(m_currentIndex);
        // The order of the three tests matters. A cancel and a write error both abort the reply,
        // which then looks like a failed download too, so the real cause has to be asked for
        // first: a full disk would otherwise be reported as a network failure.
        if (m_cancelRequested) {
            Fail(QString(), State::kStopped, false);
            return;
        }
        if (m_writeError != 0) {
            Fail(QString::fromUtf8(kStagingFailedMessage).arg(name, ErrorText(m_writeError)),
                 State::kStopped, true);
            return;
        }
        if (Failed(reply)) {
            Fail(QString::fromUtf8(kDownloadFailedFileMessage).arg(name, FailureOf(reply)),
                 State::kStopped, true);
            return;
        }
        // The signature sits beside the file on the server.
        QNetworkReply* signatureReply = m_network->get(RequestFor(QUrl(
            m_fileEntries.at(m_currentIndex).address + QString::fromLatin1(kSignatureSuffix))));
        m_reply = signatureReply;
        connect(signatureReply, &QNetworkReply::readyRead, this, [signatureReply] {
            // Nothing is read here, so the whole answer is still in the buffer for the end
            // handler. An answer over the limit is aborted and then reported as a failed download
            // of the signature.
            if (signatureReply->bytesAvailable() > kMaxSignatureBytes) signatureReply->abort();
        });
        connect(signatureReply, &QNetworkReply::finished, this, [this, signatureReply] {
            signatureReply->deleteLater();
            m_reply = nullptr;
            if (m_cancelRequested) {
                Fail(QString(), State::kStopped, false);
                return;
            }
            if (Failed(signatureReply)) {
                // The suffix is added to the name so that the user can see it was the signature,
                // not the file, that could not be fetched.
                Fail(QString::fromUtf8(kDownloadFailedFileMessage)
                         .arg(m_names.at(m_currentIndex) + QString::fromLatin1(kSignatureSuffix),
                              FailureOf(signatureReply)),
                     State::kStopped, true);
                return;
            }
            CheckStagedFile(signatureReply->readAll());
        });
    });
}

void UpdaterWindow::OnProgress(qint64 received, qint64 total) {
    // The range is set once per file, at the first chunk whose length is known. A length of
    // 2147483647 still counts in bytes; 2147483648 is one too many for an int and gives a range of
    // 2097152 kilobytes. An unknown length arrives as -1 and leaves the bar empty.
    if (!m_gaugeKnowsLength && total > 0) {
        m_gaugeKnowsLength = true;
        // The gauge counts kilobytes when the length does not fit its range.
        m_gauge->setRange(
            0, total > INT_MAX ? static_cast<int>(total / 1024) : static_cast<int>(total));
    }
    if (m_gaugeKnowsLength) {
        // Tells the two units apart without a flag: only a gauge that counts bytes has a maximum
        // equal to the total.
        m_gauge->setValue(m_gauge->maximum() == total ? static_cast<int>(received)
                                                      : static_cast<int>(received / 1024));
    }
    if (QTreeWidgetItem* row = m_fileList->topLevelItem(m_currentIndex)) {
        row->setText(kDownloadsColumn, QStringLiteral("%1 KB").arg(received / 1024));
    }
}

void UpdaterWindow::CheckStagedFile(const QByteArray& signature) {
    const QString& key = m_fileEntries.at(m_currentIndex).key;
    // The signature must be the one the signed description names for this file, and it must
    // hold for what arrived. Whatever its name, a file without the publisher's signature is
    // never installed.
    const QByteArray listed = m_signatureOfKey.value(key.toLower());
    // Three conditions in order: the description lists a signature for this key, the server sent
    // those same bytes, and they hold for the staged content. The second stops a file that is
    // validly signed but belongs to another entry. Keys are looked up in lower case.
    if (listed.isEmpty() || listed != signature ||
        VerifyFile(Utf8(m_setup.publicKey), m_stagedFd, signature.toStdString()) !=
            SignatureCheck::kValid) {
        Fail(QString::fromUtf8(kSignatureFailedMessage).arg(m_names.at(m_currentIndex)),
             State::kStopped, false);
        return;
    }
    // Marks that no staged file takes bytes until NextRow creates the next one; the download
    // handler tests for this before it writes.
    m_stagedFd = -1;
    // The row tells the file's real size, not the kilobytes counted on the way.
    if (QTreeWidgetItem* row = m_fileList->topLevelItem(m_currentIndex)) {
        // The size as the system's locale writes it, with one decimal and steps of 1024: 1572864
        // bytes become 1.5 MB.
        row->setText(kDownloadsColumn, QLocale::system().formattedDataSize(
                                           m_received, 1, QLocale::DataSizeTraditionalFormat));
    }
    ++m_done;
    ++m_currentIndex;
    NextRow();
}

void UpdaterWindow::CommitRun() {
    // Checked again at the last moment: the settings may have changed while files arrived.
    const QString installed = twinfold::InstalledVersion(*m_setup.store);
    if (FitOfRelease(m_newVersion, m_minimumVersion, installed) != ReleaseFit::kFits) {
        // The transaction is ended by hand because Refuse, unlike Fail, does not touch it.
        m_transaction->Discard();
        m_transaction.reset();
        Refuse(QString::fromUtf8(kNotNewerMessage).arg(m_newVersion, installed));
        return;
    }
    std::vector<update::ReleaseEntry> entries;
    // Built in list order, so entry i describes the file staged under number i. The flag says
    // whether the description names this key as executable.
    for (qsizetype i = 0; i < m_fileEntries.size(); ++i) {
        entries.push_back(
            {Utf8(m_names.at(i)), m_executableKeys.contains(m_fileEntries.at(i).key.toLower())});
    }
    const std::optional<update::InstallFailure> failure = m_transaction->Commit(
        entries, Utf8(m_newVersion),
        [this](const std::string& version) { return RecordVersion(version); });
    // Commit has dealt with the files, whatever the outcome. With the pointer empty, Fail below
    // does not call Discard after it.
    m_transaction.reset();
    // A failure reported after the new version is in place does not undo the update, so the run
    // counts as complete.
    if (!failure || failure->newVersionInPlace) {
        CompleteRun();
        return;
    }
    const QString name = QString::fromStdString(failure->name);
    const QString why = ErrorText(failure->error);
    switch (failure->step) {
        // A backup that could not be made leaves the state idle and the button enabled, so the
        // user can remove the cause and try again.
        case update::InstallFailure::Step::kBackup:
            Fail(QString::fromUtf8(kBackupFailedMessage) +
                     QStringLiteral("\n\n%1: %2. %3")
                         .arg(name, why, QString::fromUtf8(kNothingInstalled)),
                 State::kIdle, true);
            return;
        case update::InstallFailure::Step::kReplace:
            Fail(QString::fromUtf8(kReplaceFailedMessage).arg(name, why), State::kStopped, true);
            return;
        // Here the old files could not all be restored. The button stays disabled, so no new run
        // from this window builds on that state.
        case update::InstallFailure::Step::kPutBack:
            Fail(QString::fromUtf8(kPutBackFailedMessage).arg(name, why), State::kStopped, false);
            return;
        default:
            Fail(QString::fromUtf8(kStagingFailedMessage).arg(name, why), State::kStopped, true);
            return;
    }
}

void UpdaterWindow::Fail(const QString& message, State state, bool enableUpdate) {
    // Drops a reply still in progress without running its finished handler, which would call Fail
    // again. The handlers clear m_reply before they call Fail, so for them this part does nothing.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply = nullptr;
    }
    // Nothing of the run stays: the install folder is as it was.
    if (m_transaction) m_transaction->Discard();
    m_transaction.reset();
    m_stagedFd = -1;
    // Leaving the running state is what lets RunUpdate start again and the window close without a
    // question. The button is set separately, so a stopped run may or may not be repeatable.
    m_state = state;
    m_updateButton->setEnabled(enableUpdate);
    // The user has already confirmed the abort, so the updater ends at once and any message is
    // dropped.
    if (m_cancelRequested) {
        EndUpdater();
        return;
    }
    if (!message.isEmpty()) ShowError(message);
}

void UpdaterWindow::CompleteRun() {
    m_state = State::kCompleted;
    // "Version" was written once every file was in place.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Ferrylane"),
                                QString::fromUtf8(kLaunchQuestion),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("LaunchQuestion"));
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        // Any answer but "Yes", closing the box included, skips the start. The updater ends either
        // way, and an empty startProgram is allowed.
        if (box->clickedButton() == box->button(QMessageBox::Yes) && m_setup.startProgram) {
            (void)m_setup.startProgram(
                QDir(m_setup.installFolder).filePath(QString::fromUtf16(kMainProgramName)));
        }
        EndUpdater();
    });
    box->open();
}

void UpdaterWindow::EndUpdater() {
    if (m_ended) return;
    // Set first, so that calls arriving through hide() or the signal return at once and Finished
    // goes out a single time.
    m_ended = true;
    hide();
    emit Finished();
}

void UpdaterWindow::AskToAbort() {
    // One question at a time: further attempts to close while it is open change nothing.
    if (m_abortQuestion) return;
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(kUpdaterApplicationTitle),
                                QString::fromUtf8(kAbortQuestion),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("AbortQuestion"));
    m_abortQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        m_abortQuestion = nullptr;  // the box goes later; a new close may ask again now
        // Without a "Yes" the run simply goes on; it was not paused while the question was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes)) return;
        // Set before abort(), so that the end handler sees a cancel and not a broken download.
        m_cancelRequested = true;
        // The run may have finished or failed behind the question; no end handler is left to close
        // the updater then, so it is done here.
        if (m_state != State::kRunning) {
            EndUpdater();
        } else if (m_reply) {
            m_reply->abort();  // its end handler discards the staged files and ends the run
        }
    });
    box->open();
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    // The window has already reported its end, so a late close is let through without a question
    // or a second signal.
    if (m_ended) {
        event->accept();
        return;
    }
    // Only a run in progress has something to break off; after a failure the install is as
    // it was and the window simply closes.
    if (m_state == State::kRunning) {
        event->ignore();
        AskToAbort();
        return;
    }
    event->accept();
    EndUpdater();
}

}  // namespace twinfold
