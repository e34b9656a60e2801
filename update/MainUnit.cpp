/*
 * Runs the window that downloads the files of a signed description and puts them into the install
 * folder one at a time. Showing the window loads and verifies the description; the first
 * activation queues RunUpdate, which checks the folder and takes its lock before NextRow starts.
 * NextRow, DownloadFile and CheckAndInstall then form a loop driven by network signals, with
 * m_currentIndex naming the current row and m_target its temporary file. Each file is installed as
 * soon as its signature holds, so a run that stops halfway keeps the files already done. Every end
 * of a run goes through StopRun, StopWithError or CompleteRun, and m_state decides what closing
 * the window does afterwards.
 */
#include "update/MainUnit.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <climits>
#include <cstring>
#include <string>

#include "art/PictureResources.h"
#include "platform/DataFolder.h"
#include "platform/Signature.h"
#include "settings/PublicFunctionUnit.h"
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
// The decimal holds blue in its high byte and red in its low one, the reverse of QColor's
// arguments: 64 * 65536 + 128 * 256 + 0 = 4227072.
const QColor kGaugeColour(0, 128, 64);  // 4227072

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// A file that cannot be opened reads as empty bytes, the same as an empty file. LoadFileList
// relies on this: a missing description or signature goes to VerifyBytes as empty data and is
// judged there.
QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QNetworkRequest RequestFor(const QUrl& address) {
    // The same headers as the main program's check; no read time-out: a slow server is
    // waited for as long as it needs (the user can always close the window).
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    // Zero switches Qt's transfer timeout off, so a stalled reply ends by itself only when the
    // connection does; otherwise it takes an abort().
    request.setTransferTimeout(0);
    return request;
}

// A reply counts as good only with no network error and a 2xx status. A reply without an HTTP
// status gives 0 here and so fails too; 204 passes, 304 and 404 do not.
bool Failed(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() != QNetworkReply::NoError || status < 200 || status > 299;
}

}  // namespace

TMainForm::Setup TMainForm::UserSetup() {
    Setup setup;
    setup.installFolder = QString::fromStdString(InstallFolder());
    setup.dataFolder = QString::fromStdString(DataFolder());
    // The window keeps this plain pointer and uses it again in CompleteRun, so the store has to
    // outlive the window. The base address and the key, by contrast, are read once here and later
    // changes to the settings do not reach them.
    setup.store = &UserSettingsStore();
    setup.baseUrl = UpdateBaseURL(*setup.store);
    setup.publicKey = UpdatePublicKey(*setup.store);
    // A detached process does not depend on its parent, so the started program goes on running
    // after the updater has ended.
    setup.startProgram = [](const QString& program) {
        return QProcess::startDetached(program, {}, QString());
    };
    return setup;
}

TMainForm::TMainForm(Setup setup, QWidget* parent)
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
    // Overrides any application or system proxy for the requests of this window; both the files
    // and their signatures go through this one manager.
    m_network->setProxy(QNetworkProxy::NoProxy);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 115, 229);
    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    // The frame style and geometry must be set before this, because contentsRect() is what remains
    // inside the frame.
    image->setGeometry(panel->contentsRect());
    image->setScaledContents(true);
    // The pixmap path below points into the Qt resource system, so the resources have to be
    // registered before it is loaded.
    RegisterPictureResources();
    image->setPixmap(QPixmap(QStringLiteral(":/JPG/UpdateSide.jpg")));

    m_fileList->setObjectName(QStringLiteral("FileListView"));
    m_fileList->setGeometry(128, 8, 289, 161);
    m_fileList->setColumnCount(2);
    m_fileList->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Downloads")});
    m_fileList->headerItem()->setTextAlignment(kDownloadsColumn, Qt::AlignRight | Qt::AlignVCenter);
    m_fileList->setColumnWidth(kFileNameColumn, 188);
    // 188 + 80 = 268 of the list's 289 pixels, which leaves 21 for the frame and a vertical scroll
    // bar. The stretch of the last section is turned off below so that this column keeps its
    // width.
    m_fileList->setColumnWidth(kDownloadsColumn, 80);
    m_fileList->setRootIsDecorated(false);
    m_fileList->setItemsExpandable(false);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->header()->setStretchLastSection(false);

    m_gauge->setObjectName(QStringLiteral("PB_Whole"));
    m_gauge->setGeometry(128, 176, 289, 17);
    m_gauge->setTextVisible(false);
    // A range of 0 to 0 would make QProgressBar show its moving busy display; 0 to 1 with value 0
    // shows an empty bar until a length is known.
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
    connect(m_updateButton, &QPushButton::clicked, this, &TMainForm::RunUpdate);
    // The button goes through close(), so it and the window's own close control both end up in
    // closeEvent.
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

TMainForm::~TMainForm() {
    if (m_reply) {
        // The handlers must be cut off first: abort() emits finished(), and its handler would call
        // back into a window that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

// Cuts the base address out of the file's address and decodes the rest. With base "B/", the
// address "B/sub/a%20b.dat" gives "sub/a b.dat". An address outside the base keeps its full text;
// NextRow tests the address itself for the prefix before the name is used.
QString TMainForm::LocalNameOf(const QString& address) const {
    QString name = address;
    if (!m_setup.baseUrl.isEmpty()) name.remove(m_setup.baseUrl, Qt::CaseSensitive);
    return QUrl::fromPercentEncoding(name.toUtf8());
}

void TMainForm::LoadFileList() {
    // Everything is emptied before the first return, so a description that is refused on a reload
    // leaves no rows or signatures of an earlier one.
    m_fileEntries.clear();
    m_executableKeys.clear();
    m_signatureOfKey.clear();
    m_newVersion.clear();
    m_refusal.clear();
    m_fileList->clear();

    const QString iniPath = QDir(m_setup.dataFolder).filePath(QString::fromUtf16(kUpdateIniName));
    const QByteArray description = ReadWholeFile(iniPath);
    const QByteArray signature = ReadWholeFile(iniPath + QString::fromLatin1(kSignatureSuffix));
    const SignatureCheck check =
        VerifyBytes(Utf8(m_setup.publicKey), description.toStdString(), signature.toStdString());
    // A missing or unusable key is kept apart from a bad signature because the user gets a
    // different text. Neither is shown here: m_refusal is stored and RunUpdate reports it.
    if (check == SignatureCheck::kNoKey || check == SignatureCheck::kBadKey) {
        m_refusal = QString::fromUtf8(kNoPublicKeyMessage);
        return;
    }
    if (check != SignatureCheck::kValid) {
        m_refusal = QString::fromUtf8(kUnsignedDescriptionMessage);
        return;
    }
    // Parsing waits until the signature over these same bytes has held, so the version, the
    // addresses and the listed file signatures all come from signed data.
    const UpdateDescription parsed = ParseUpdateDescription(description);
    m_newVersion = parsed.version;
    m_executableKeys = parsed.executableKeys;
    m_signatureOfKey = parsed.signatureOfKey;
    for (const UpdateDescription::Entry& entry : parsed.files) {
        // An entry and its row are added in the same pass, so row i always belongs to entry i.
        // NextRow depends on that when it uses m_currentIndex for both.
        m_fileEntries.append({entry.key, entry.address});
        auto* row = new QTreeWidgetItem(m_fileList);
        row->setText(kFileNameColumn, LocalNameOf(entry.address));
        row->setTextAlignment(kDownloadsColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window. Reloading then would clear the list that a run may be working through.
    if (!event->spontaneous()) LoadFileList();
}

bool TMainForm::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The run starts by itself the first time the window becomes active; later activations
    // (after a message box, say) leave it to the "Update" button.
    if (event->type() == QEvent::WindowActivate && !m_startedOnce) {
        m_startedOnce = true;
        // Queued, so that the run, which may open a message box at once, starts after the
        // activation event has been fully handled.
        QMetaObject::invokeMethod(this, &TMainForm::RunUpdate, Qt::QueuedConnection);
    }
    return handled;
}

void TMainForm::Refuse(const QString& message) {
    m_state = State::kRefused;
    m_updateButton->setEnabled(false);
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kUpdaterApplicationTitle),
                                message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so no nested event loop runs inside the caller. The
    // box deletes itself when closed.
    box->open();
}

void TMainForm::RunUpdate() {
    // A second start during a run would reset the index and replace m_target under a download in
    // progress.
    if (m_state == State::kRunning || m_ended) return;
    if (!m_refusal.isEmpty()) {
        Refuse(m_refusal);
        return;
    }
    if (const int error = update::ProbeWritableFolder(Utf8(m_setup.installFolder)); error != 0) {
        Refuse(QString::fromUtf8(kReadOnlyInstallMessage).arg(m_setup.installFolder));
        return;
    }
    // Two updaters on one install folder would back up each other's new files.
    if (!m_installLock.valid() && !m_installLock.Take(Utf8(m_setup.installFolder))) {
        Refuse(QString::fromUtf8(kAnotherUpdaterMessage));
        return;
    }
    m_cancelRequested = false;
    m_gauge->setRange(0, 1);
    m_gauge->setValue(0);
    m_updateButton->setEnabled(false);
    m_done = 0;
    m_currentIndex = 0;
    m_state = State::kRunning;
    NextRow();
}

void TMainForm::NextRow() {
    if (m_cancelRequested) {
        StopRun();
        return;
    }
    // Reached when all rows are installed, and also at once for a list without rows, which counts
    // as complete.
    if (m_currentIndex >= m_fileList->topLevelItemCount()) {
        CompleteRun();
        return;
    }
    m_gauge->setRange(0, 1);
    m_gauge->setValue(0);
    const FileEntry& entry = m_fileEntries.at(m_currentIndex);
    const QString name = m_fileList->topLevelItem(m_currentIndex)->text(kFileNameColumn);
    // Only addresses inside the update folder name a file of the install folder; anything
    // else, or a name that could leave the folder, stops the run.
    if (m_setup.baseUrl.isEmpty() || !entry.address.startsWith(m_setup.baseUrl) ||
        !update::IsSafeLocalName(Utf8(name))) {
        StopRun();
        return;
    }
    m_target = std::make_unique<update::InstallTarget>();
    int error = m_target->Open(Utf8(m_setup.installFolder), Utf8(name));
    // These two results end the run without a message, like a refused name above. Any other error
    // is shown with the file's name and the system's text.
    if (error == EINVAL || error == ELOOP) {
        StopRun();
        return;
    }
    if (error == 0) error = m_target->CreateTemporary();
    if (error != 0) {
        StopWithError(
            QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error))),
            false);
        return;
    }
    DownloadFile();
}

void TMainForm::DownloadFile() {
    const FileEntry& entry = m_fileEntries.at(m_currentIndex);
    // Holds the first write error of this file. Once it is set, later bytes are no longer written,
    // and the finished handler treats the download as failed even if the reply itself reports
    // none.
    m_writeError = 0;
    m_gaugeKnowsLength = false;
    QNetworkReply* reply = m_network->get(RequestFor(QUrl(entry.address)));
    m_reply = reply;
    m_received = 0;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray bytes = reply->readAll();
        if (m_writeError == 0 && m_target) {
            m_writeError = WriteAll(m_target->TemporaryFd(),
                                    std::string_view(bytes.constData(), bytes.size()));
            if (m_writeError != 0) reply->abort();
        }
        // Progress follows the bytes as they arrive: the reply's own progress signal is
        // held back while a server pauses.
        m_received += bytes.size();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        OnProgress(m_received, length.isValid() ? length.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deleted later, not now, because this code runs inside a signal of the same reply.
        reply->deleteLater();
        m_reply = nullptr;
        if (m_cancelRequested || Failed(reply) || m_writeError != 0) {
            m_target->DiscardTemporary();
            StopRun();
            return;
        }
        // The signature sits beside the file on the server.
        QNetworkReply* signatureReply = m_network->get(RequestFor(QUrl(
            m_fileEntries.at(m_currentIndex).address + QString::fromLatin1(kSignatureSuffix))));
        m_reply = signatureReply;
        connect(signatureReply, &QNetworkReply::readyRead, this, [signatureReply] {
            // The handler only measures and leaves the bytes in the reply's buffer, where
            // readAll() finds them at the end. Aborting sets an error, so an overlong answer takes
            // the failure path.
            if (signatureReply->bytesAvailable() > kMaxSignatureBytes) signatureReply->abort();
        });
        connect(signatureReply, &QNetworkReply::finished, this, [this, signatureReply] {
            signatureReply->deleteLater();
            m_reply = nullptr;
            if (m_cancelRequested || Failed(signatureReply)) {
                m_target->DiscardTemporary();
                StopRun();
                return;
            }
            CheckAndInstall(signatureReply->readAll());
        });
    });
}

// With 5000000 bytes the gauge runs to 5000000 and counts bytes. With 3221225472, more than an int
// holds, it runs to 3145728 and 1073741824 received bytes show as 1048576. Without a length, total
// is -1 and the gauge stays empty while the row still counts.
void TMainForm::OnProgress(qint64 received, qint64 total) {
    if (!m_gaugeKnowsLength && total > 0) {
        m_gaugeKnowsLength = true;
        // The gauge counts kilobytes when the length does not fit its range.
        m_gauge->setRange(
            0, total > INT_MAX ? static_cast<int>(total / 1024) : static_cast<int>(total));
    }
    if (m_gaugeKnowsLength) {
        // The maximum equals the total only when the gauge counts bytes, so this comparison
        // recovers the unit chosen above.
        m_gauge->setValue(m_gauge->maximum() == total ? static_cast<int>(received)
                                                      : static_cast<int>(received / 1024));
    }
    if (QTreeWidgetItem* row = m_fileList->topLevelItem(m_currentIndex)) {
        row->setText(kDownloadsColumn, QStringLiteral("%1 KB").arg(received / 1024));
    }
}

void TMainForm::CheckAndInstall(const QByteArray& signature) {
    const QString& key = m_fileEntries.at(m_currentIndex).key;
    // The signature must be the one the signed description names for this file, and it must
    // hold for what arrived.
    const QByteArray listed = m_signatureOfKey.value(key.toLower());
    // Comparing with the listed bytes ties the download to this entry: another file with its own
    // valid signature from the same publisher would pass VerifyFile but fails here.
    if (listed.isEmpty() || listed != signature ||
        VerifyFile(Utf8(m_setup.publicKey), m_target->TemporaryFd(), signature.toStdString()) !=
            SignatureCheck::kValid) {
        // Whatever its name, a file without the publisher's signature is never installed.
        m_target->DiscardTemporary();
        StopRun();
        return;
    }
    const update::InstallResult result =
        m_target->Install(m_executableKeys.contains(key.toLower()));
    if (result.error != 0) {
        m_target->DiscardTemporary();
        // Only a failed backup gives the "Update" button back; after other errors it stays
        // disabled.
        if (result.backupFailed) {
            StopWithError(QString::fromUtf8(kBackupFailedMessage), true);
        } else {
            const QString name = m_fileList->topLevelItem(m_currentIndex)->text(kFileNameColumn);
            StopWithError(QStringLiteral("%1: %2").arg(
                              name, QString::fromLocal8Bit(std::strerror(result.error))),
                          false);
        }
        return;
    }
    m_target.reset();
    ++m_done;
    ++m_currentIndex;
    NextRow();
}

// Ends a run without a message. The button stays disabled from RunUpdate, and the state makes a
// later close ask first. After a cancel the user has already agreed, so the updater ends at once.
void TMainForm::StopRun() {
    m_target.reset();
    m_state = State::kStopped;
    if (m_cancelRequested) EndUpdater();
}

void TMainForm::StopWithError(const QString& message, bool enableUpdate) {
    m_target.reset();
    // Idle lets the window close without a question and goes with an enabled button, which starts
    // the whole list again from its first row.
    m_state = enableUpdate ? State::kIdle : State::kStopped;
    m_updateButton->setEnabled(enableUpdate);
    if (m_cancelRequested) {
        EndUpdater();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kUpdaterApplicationTitle),
                                message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainForm::CompleteRun() {
    m_state = State::kCompleted;
    // "Version" changes only once every file is in place.
    if (const std::unique_ptr<SettingsKey> key =
            m_setup.store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing)) {
        (void)key->WriteString(kVersionValue, m_newVersion);
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Ferrylane"),
                                QString::fromUtf8(kLaunchQuestion),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("LaunchQuestion"));
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        // Closing the box in another way than "Yes" skips the start; the updater ends in both
        // cases.
        if (box->clickedButton() == box->button(QMessageBox::Yes) && m_setup.startProgram) {
            (void)m_setup.startProgram(
                QDir(m_setup.installFolder).filePath(QString::fromUtf16(kMainProgramName)));
        }
        EndUpdater();
    });
    box->open();
}

void TMainForm::EndUpdater() {
    if (m_ended) return;
    // Set before hide() and the signal, so a call that comes back in from either returns at once
    // and Finished is emitted no more than once.
    m_ended = true;
    hide();
    emit Finished();
}

void TMainForm::AskToAbort() {
    if (m_abortQuestion) return;
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(kUpdaterApplicationTitle),
                                QString::fromUtf8(kAbortQuestion),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("AbortQuestion"));
    m_abortQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        m_abortQuestion = nullptr;  // the box goes later; a new close may ask again now
        if (box->clickedButton() != box->button(QMessageBox::Yes)) return;
        // Must be set before abort(), because the finished handler reads it to tell a cancel from
        // a failed download.
        m_cancelRequested = true;
        // The download goes on while the question is open, so the run may have ended by the time
        // it is answered.
        if (m_state != State::kRunning) {
            EndUpdater();
        } else if (m_reply) {
            m_reply->abort();  // its end handler removes the partial file and ends the run
        }
    });
    box->open();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (m_ended) {
        event->accept();
        return;
    }
    // The close is refused for now, and AskToAbort ends the updater later if the answer is "Yes".
    // In the other states there is nothing to ask about.
    if (m_state == State::kRunning || m_state == State::kStopped) {
        event->ignore();
        AskToAbort();
        return;
    }
    event->accept();
    EndUpdater();
}

}  // namespace twinfold
