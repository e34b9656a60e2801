// The updater's window against a real HTTP server on loopback, driven offscreen the way a
// user drives it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Signature.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateSettings.h"
#include "tests/support/AsNobody.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateRelease.h"
#include "update/UpdaterWindow.h"

namespace twinfold {
namespace {

using test::HttpTestServer;
using test::ReleaseFile;
using test::TempDir;
using test::UpdateRelease;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Uses lstat, so a symbolic link counts as existing even when its target is missing. Every lstat
// failure reads as absent, not just a missing name.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

using test::Answer;
using test::ShownMessage;
// Thirty seconds, the same limit the state and download waits below use. Tests that read the
// message's text assert that the pointer is not null first.
QMessageBox* WaitForMessage() { return test::WaitForMessage(30000); }

// Every name below a folder that one of the updater's working files could have.
std::vector<std::string> WorkingFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, the same answer as a folder without
    // leftovers.
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Without skipping these two entries the recursion below would walk the same folder again
        // without end.
        if (name == "." || name == "..") continue;
        // Matches ".update-" anywhere in the name, so both ".Twinfold.update-0123456789ab" and
        // ".update-probe-0123456789ab" are found. The staging folder ".twinfold-update" has a
        // hyphen before "update" and does not match, which is why tests look for it separately
        // with Exists.
        if (name.find(".update-") != std::string::npos) found.push_back(folder + "/" + name);
        // A symbolic link to a folder is reported as a link, not as DT_DIR, so the search stays
        // inside the given tree.
        if (entry->d_type == DT_DIR) {
            for (const std::string& inner : WorkingFilesBelow(folder + "/" + name)) {
                found.push_back(inner);
            }
        }
    }
    closedir(dir);
    return found;
}

// Repeatable filler: byte i is the seed plus i % 23, so 'a' runs through 'w' and starts over. As
// 23 does not divide 1024, neighbouring kilobytes differ, and a block lost, repeated or moved by a
// download would show when the contents are compared.
std::string Content(size_t size, char seed) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 23);
    return text;
}

// GoogleTest builds a new fixture for each test, so folders, server, signing key and settings are
// not shared between tests. The usual course is to place old files and a signed release, open the
// window, wait for its message box, and then compare files, version and requests.
class UpdateWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::TestApp();
        store = std::make_unique<ConfigFileSettingsStore>(Q(config.path()));
        SetVersion("1.0.8.0");
    }

    void SetVersion(const std::string& version) {
        auto key = store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        // A fatal assertion in a helper returns from the helper alone. The calling test is marked
        // as failed but runs on.
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->WriteString(kVersionValue, Q(version)));
    }
    // A key that cannot be opened and a value that is missing both read as an empty string, which
    // fails a comparison with an expected version instead of crashing the test.
    QString Version() {
        auto key = store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        return key ? key->ReadString(kVersionValue).value_or(QString()) : QString();
    }

    // What the update check leaves in the data folder.
    void PlaceDescription(const std::string& text, const std::string& secretKey) {
        test::WriteFile(data / "Update.ini", text);
        // The signature covers exactly the text written above. A test that edits a description
        // must do so before calling this, or pass text that it wants refused.
        test::WriteFile(data / "Update.ini.sig", UpdateRelease::Sign(secretKey, text));
    }
    void PlaceRelease(const std::string& version, const std::vector<ReleaseFile>& files) {
        // Publish returns the description text, which is then signed with the release's own secret
        // key. MakeSetup hands the window the matching public key, so a release placed this way is
        // accepted.
        PlaceDescription(release.Publish(version, files), release.SecretKey());
    }

    void InstallOld(const std::string& name, const std::string& content, mode_t mode) {
        test::WriteFile(install / name, content);
        // chmod sets the bits exactly, whatever the process's umask is, so later checks can
        // compare against the precise mode.
        ASSERT_EQ(chmod((install / name).c_str(), mode), 0);
    }

    // Points the window at the fixture's temporary folders, settings and loopback server. Tests
    // change fields of the returned copy to try other conditions.
    UpdaterWindow::Setup MakeSetup() {
        UpdaterWindow::Setup setup;
        setup.installFolder = Q(install.path());
        setup.dataFolder = Q(data.path());
        // A plain pointer: the fixture keeps ownership. Windows are locals of the test body and so
        // are destroyed before the store.
        setup.store = store.get();
        setup.baseUrl = Q(release.BaseUrl());
        setup.publicKey = Q(release.PublicKey());
        // Stands in for starting a process: it records the path and reports success, so a test can
        // tell from the list whether a launch was asked for.
        setup.startProgram = [this](const QString& program) {
            started.push_back(program);
            return true;
        };
        return setup;
    }

    // Shows the window; the run starts by itself once it is active.
    std::unique_ptr<UpdaterWindow> Open(std::optional<UpdaterWindow::Setup> setup = std::nullopt) {
        auto form = std::make_unique<UpdaterWindow>(setup ? *setup : MakeSetup());
        // The spy is attached before the window is shown, so that a run which ends quickly cannot
        // emit Finished unseen. Opening a second window in one test replaces the spy, and its
        // count starts at zero again.
        finished = std::make_unique<QSignalSpy>(form.get(), &UpdaterWindow::Finished);
        form->show();
        form->activateWindow();
        // Activation is what sets the run going, so a window that does not become active would
        // make the later waits run out. The failure is recorded here, nearer to its cause.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    QTreeWidget* List(UpdaterWindow& form) {
        // Controls are found by object name. The names used by these helpers must match those the
        // window gives its children, since findChild returns null otherwise.
        return form.findChild<QTreeWidget*>(u"FileListView"_qs);
    }
    QProgressBar* Gauge(UpdaterWindow& form) {
        return form.findChild<QProgressBar*>(u"PB_Whole"_qs);
    }
    QPushButton* Button(UpdaterWindow& form, const char* name) {
        return form.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QString Cell(UpdaterWindow& form, int row, int column) {
        QTreeWidgetItem* item = List(form)->topLevelItem(row);
        // A row that does not exist reads as an empty cell, so polling a cell before its row is
        // there does no harm.
        return item ? item->text(column) : QString();
    }

    bool WaitForState(UpdaterWindow& form, UpdaterWindow::State state) {
        // qWaitFor keeps processing events while it waits, which lets the window's own work go on
        // in this thread.
        return QTest::qWaitFor([&] { return form.state() == state; }, 30000);
    }

    TempDir config, data, install;
    HttpTestServer server;
    // Holds on to the server above, so the server has to be declared first. Members are built in
    // order of declaration and destroyed in reverse.
    UpdateRelease release{server};
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<QSignalSpy> finished;
    // Programs the window asked to start through the recording function in MakeSetup.
    std::vector<QString> started;
};

TEST_F(UpdateWindowTest, WindowHasTheLayoutOfTheUpdater) {
    PlaceRelease("1.0.9.0", {{"Twinfold", "new", true}, {"doc/help.txt", "help"}});
    UpdaterWindow form(MakeSetup());
    form.show();  // not activated: nothing runs
    // The caption names the version it installs, and the window opens in the screen's middle.
    EXPECT_EQ(form.windowTitle(), u"Ferrylane Update 1.0.9.0");
    EXPECT_EQ(form.size(), QSize(426, 246));
    // (Within the few pixels a window frame adds on each side.)
    EXPECT_LE((form.frameGeometry().center() - form.screen()->availableGeometry().center())
                  .manhattanLength(),
              8);
    struct Place {
        const char* name;
        // Position and then size, in the coordinates of the control's parent, which is what
        // geometry() returns.
        QRect rect;
    };
    for (const Place& place :
         {Place{"Panel1", {8, 8, 115, 229}}, Place{"FileListView", {128, 8, 289, 161}},
          Place{"PB_Whole", {128, 176, 289, 17}}, Place{"Bevel1", {128, 200, 289, 2}},
          Place{"btn_Update", {216, 208, 97, 30}}, Place{"Btn_Cancel", {320, 208, 97, 30}}}) {
        QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(place.name));
        ASSERT_NE(control, nullptr) << place.name;
        EXPECT_EQ(control->geometry(), place.rect) << place.name;
    }
    QTreeWidget* list = List(form);
    EXPECT_EQ(list->headerItem()->text(0), u"File Name");
    EXPECT_EQ(list->headerItem()->text(1), u"Downloads");
    EXPECT_EQ(list->columnWidth(0), 188);
    EXPECT_EQ(list->columnWidth(1), 80);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(form, 0, 0), u"Twinfold");
    EXPECT_EQ(Cell(form, 1, 0), u"doc/help.txt");
    // The second column stays blank until a download reports progress.
    EXPECT_EQ(Cell(form, 1, 1), u"");
    EXPECT_EQ(Gauge(form)->palette().color(QPalette::Highlight), QColor(0, 128, 64));
    EXPECT_EQ(Button(form, "btn_Update")->text(), u"Update");
    EXPECT_EQ(Button(form, "Btn_Cancel")->text(), u"Close");
    EXPECT_EQ(form.state(), UpdaterWindow::State::kIdle);
    form.grab().save(QString::fromStdString(config / "updater.png"));
}

// The four files cover the cases of the mode rule: a replaced file keeps the mode it had, a new
// one gets 0644, and a new one marked executable gets 0755. Replaced files leave a backup and new
// ones do not.
TEST_F(UpdateWindowTest, InstallsEveryFileWithBackupsAndWritesTheVersion) {
    InstallOld("Twinfold", "old program", 0755);
    // What an updater killed half way left, and a user's file of a similar name.
    test::WriteFile(install / ".Twinfold.update-0123456789ab", "half");
    // Differs from the leftover above in its suffix alone: "mine" in place of twelve hexadecimal
    // digits. It must survive the cleanup that removes the other.
    test::WriteFile(install / ".Twinfold.update-mine", "a user's");
    test::WriteFile(install / ".update-probe-0123456789ab", "");
    test::WriteFile(install / ".twinfold-update/new-0", "half");
    // 0640 is neither of the modes given to new files, so finding it afterwards proves that the
    // old file's mode was carried over.
    InstallOld("help.chm", "old help", 0640);
    // 3000 bytes is 3000 / 1024 = 2.93, so with one decimal the finished row shows about 2.9 KB,
    // written the way the system locale writes numbers.
    const std::string program = Content(3000, 'a');
    PlaceRelease("1.0.9.0", {{"Twinfold", program, true},
                             {"help.chm", "new help"},
                             {"doc/read me.txt", "notes"},
                             {"tools/helper", "#!/bin/sh\n", true}});
    auto form = Open();
    QMessageBox* question = WaitForMessage();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), u"Ferrylane");
    EXPECT_EQ(question->text(), QString::fromUtf8(kLaunchQuestion));
    EXPECT_EQ(form->state(), UpdaterWindow::State::kCompleted);
    EXPECT_EQ(Version(), u"1.0.9.0");  // written before the question
    // A finished file tells its real size.
    EXPECT_EQ(Cell(*form, 0, 1),
              QLocale::system().formattedDataSize(3000, 1, QLocale::DataSizeTraditionalFormat));
    Answer(question, QMessageBox::No);
    // Finished may already have been emitted while the question was being answered, and wait()
    // sees just later signals. The count is therefore checked first.
    ASSERT_TRUE(finished->count() == 1 || finished->wait(10000));
    EXPECT_TRUE(started.empty());

    EXPECT_EQ(test::ReadFile(install / "Twinfold"), program);
    EXPECT_EQ(test::ReadFile(install / "Twinfold.BAK"), "old program");
    // The mask keeps the permission bits together with the set-id and sticky bits.
    EXPECT_EQ(test::ModeOf(install / "Twinfold") & 07777, 0755u);
    EXPECT_EQ(test::ReadFile(install / "help.chm"), "new help");
    // The backup's name replaces the extension: help.chm becomes help.BAK, while Twinfold, having
    // none, becomes Twinfold.BAK.
    EXPECT_EQ(test::ReadFile(install / "help.BAK"), "old help");
    EXPECT_EQ(test::ModeOf(install / "help.chm") & 07777, 0640u);  // kept from the old file
    EXPECT_EQ(test::ReadFile(install / "doc/read me.txt"), "notes");
    EXPECT_EQ(test::ModeOf(install / "doc/read me.txt") & 07777, 0644u);
    // There was no earlier file of this name, so there was nothing to back up.
    EXPECT_FALSE(Exists(install / "doc/read me.BAK"));
    EXPECT_EQ(test::ModeOf(install / "tools/helper") & 07777, 0755u);  // marked in the signed list
    // Compares the whole list, so one more leftover anywhere in the tree fails the test just as a
    // missing user file would.
    EXPECT_EQ(WorkingFilesBelow(install.path()),
              std::vector<std::string>{install / ".Twinfold.update-mine"});
    EXPECT_FALSE(Exists(install / ".update-probe-0123456789ab"));
    EXPECT_FALSE(Exists(install / ".twinfold-update"));
}

TEST_F(UpdateWindowTest, YesStartsTheNewTwinfold) {
    const std::string marker = data / "launched";
    // The old program exits without creating the marker, so the marker can come from the new one
    // alone. Its 0755 matters too: the release entry below is not marked executable, and the new
    // file has to take its right to run from this one.
    InstallOld("Twinfold", "#!/bin/sh\nexit 1\n", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "#!/bin/sh\ntouch '" + marker + "'\n"}});
    UpdaterWindow::Setup setup = MakeSetup();
    // Takes the place of the recording function, so Yes launches the installed file.
    setup.startProgram = UpdaterWindow::UserSetup().startProgram;  // a real process
    auto form = Open(setup);
    Answer(WaitForMessage(), QMessageBox::Yes);
    // The launched process runs on its own, so the marker may appear after Finished. That is why
    // it is polled for below.
    ASSERT_TRUE(finished->count() == 1 || finished->wait(10000));
    // The replaced program kept its executable bits, so it runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Exists(marker); }, 30000));
}

// The changed file stands between two good ones. This shows that a failure part way neither
// installs what came before nor goes on to what comes after.
TEST_F(UpdateWindowTest, TamperedFileIsNeverInstalledAndNothingIsReplaced) {
    InstallOld("Twinfold", "old program", 0755);
    InstallOld("help.chm", "old help", 0644);
    PlaceRelease(
        "1.0.9.0",
        {{"help.chm", "new help"}, {"Twinfold", "new program", true}, {"later.txt", "later"}});
    // One byte changed after signing.
    server.ServeBody(release.PathOf("Twinfold"), "new prograM");
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8(kSignatureFailedMessage).arg(u"Twinfold"_qs));
    EXPECT_EQ(form->state(), UpdaterWindow::State::kStopped);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_EQ(test::ModeOf(install / "Twinfold") & 07777, 0755u);
    // All or nothing: the file before it, already downloaded, is not installed either, and
    // the one after it is not fetched.
    EXPECT_EQ(test::ReadFile(install / "help.chm"), "old help");
    EXPECT_FALSE(Exists(install / "help.BAK"));
    EXPECT_FALSE(Exists(install / "later.txt"));
    EXPECT_EQ(Version(), u"1.0.8.0");
    EXPECT_TRUE(WorkingFilesBelow(install.path()).empty());
    EXPECT_FALSE(Exists(install / ".twinfold-update"));
    // After a failed signature the same files cannot be tried again, unlike after a broken
    // download, where this button stays enabled.
    EXPECT_FALSE(Button(*form, "btn_Update")->isEnabled());
    Answer(message, QMessageBox::Ok);

    // Nothing runs any more: "Close" closes.
    QTest::mouseClick(Button(*form, "Btn_Cancel"), Qt::LeftButton);
    EXPECT_TRUE(finished->count() == 1 || finished->wait(10000));
    // With no download running, closing asks no question, so no message box may be left open.
    EXPECT_EQ(ShownMessage(), nullptr);
}

// Runs three windows in turn against one placed description, changing what the server offers
// between them. The installed program and the version are checked once at the end, after the three
// attempts.
TEST_F(UpdateWindowTest, SignatureByAnotherKeyOrMissingIsRefused) {
    InstallOld("Twinfold", "old program", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    SigningKeys other;
    ASSERT_TRUE(GenerateSigningKeys(other));
    // The file itself is the published one. It is the key behind the signature that does not match
    // the public key given to the window.
    server.ServeBody(release.PathOf("Twinfold.sig"),
                     UpdateRelease::Sign(other.secretKeyText, "new program"));
    const QString badSignature = QString::fromUtf8(kSignatureFailedMessage).arg(u"Twinfold"_qs);
    {
        auto form = Open();
        ASSERT_TRUE(WaitForState(*form, UpdaterWindow::State::kStopped));
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), badSignature);
    }
    // Without a signature file the download of "Twinfold.sig" fails, so the message is the one for
    // failed downloads and names the signature, not the program.
    server.Remove(release.PathOf("Twinfold.sig"));
    {
        auto form = Open();
        ASSERT_TRUE(WaitForState(*form, UpdaterWindow::State::kStopped));
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(),
                  QString::fromUtf8(kDownloadFailedFileMessage)
                      .arg(u"Twinfold.sig"_qs, u"the server answered 404 Not Found"_qs));
    }
    // A genuinely signed file, but not the one the description names: an older release's
    // program, say.
    release.ServeFile("Twinfold", "older program");
    {
        auto form = Open();
        ASSERT_TRUE(WaitForState(*form, UpdaterWindow::State::kStopped));
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        // The message equals that of a bad signature although this file is properly signed: the
        // description still stands for "new program", and the file served is another one.
        EXPECT_EQ(message->text(), badSignature);
    }
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_EQ(Version(), u"1.0.8.0");
}

TEST_F(UpdateWindowTest, NamesThatLeaveTheInstallFolderAreRefusedBeforeAnyDownload) {
    const TempDir outside;
    // Makes "link/evil" look like a path below the install folder although it would be written
    // outside it.
    ASSERT_EQ(symlink(outside.path().c_str(), (install / "link").c_str()), 0);
    // The target does not exist. Writing through the link would create it, which the check on
    // "target" below would notice.
    ASSERT_EQ(symlink((outside / "target").c_str(), (install / "linked-file").c_str()), 0);
    // The staging folder's name is the updater's own, and a name listed twice would replace
    // the file it installed a moment before (and back it up as the old version).
    for (const std::string name :
         {"../escape", "doc/../../escape", "link/evil", "linked-file", "/escape", "doc//x", "./x",
          ".twinfold-update/new-0", "first.txt", "first.BAK", ".twinfold-update.lock"}) {
        SCOPED_TRACE(name);
        InstallOld("first.txt", "old", 0644);
        std::vector<ReleaseFile> files = {{"first.txt", "new"}, {"fine.txt", "fine"}};
        std::string text = release.Description("1.0.9.0", files);
        // The bad name stands between the two good ones.
        const std::string line = "File9=" + release.BaseUrl() + name + "\r\n";
        // Inserted before File2, the entry makes the list read File1, File9, File2. The good name
        // ahead of it shows that the whole list is examined before the first file is fetched.
        text.insert(text.find("File2="), line);
        for (const ReleaseFile& file : files) release.ServeFile(file.name, file.content);
        // The bad name is served with content and a valid signature, so a refusal cannot be the
        // result of a 404 or a failed signature check.
        server.ServeBody(release.PathOf(name), "evil");
        server.ServeBody(release.PathOf(name + ".sig"),
                         UpdateRelease::Sign(release.SecretKey(), "evil"));
        PlaceDescription(text, release.SecretKey());
        auto form = Open();
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
        // The message names the file and what is wrong with it.
        EXPECT_TRUE(
            message->text().contains(QString::fromStdString(name.substr(0, name.find('/')))))
            << message->text().toStdString();
        // The request log must still be empty in each round, so this also covers the rounds before
        // it.
        EXPECT_TRUE(server.RequestedPaths().empty());
        EXPECT_EQ(test::ReadFile(install / "first.txt"), "old");
        EXPECT_FALSE(Exists(install / "fine.txt"));
        EXPECT_FALSE(Exists(outside / "evil"));
        EXPECT_FALSE(Exists(outside / "target"));
        // The places where "../escape" and "/escape" would land if the names were used as they
        // stand.
        EXPECT_FALSE(Exists(install.path() + "/../escape"));
        EXPECT_FALSE(Exists("/escape"));
        EXPECT_EQ(Version(), u"1.0.8.0");
    }
    // An address outside the update folder names no file of the install folder.
    InstallOld("first.txt", "old", 0644);
    // Signed with the right key and on the right server, but its path is not below the release's
    // base address, so no name relative to the install folder can be derived from it.
    PlaceDescription(
        "[Version]\nVer=1.0.9.0\n[HTTP]\nFile1=" + server.Url("/elsewhere/first.txt") + "\n",
        release.SecretKey());
    // Served and signed as well, so that only the address itself can be the reason for refusing.
    server.ServeBody("/elsewhere/first.txt", "evil");
    server.ServeBody("/elsewhere/first.txt.sig", UpdateRelease::Sign(release.SecretKey(), "evil"));
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
    EXPECT_EQ(message->text(),
              QString::fromUtf8(kOutsideUpdateFolderMessage)
                  .arg(Q(server.Url("/elsewhere/first.txt")), Q(release.BaseUrl())));
    EXPECT_EQ(test::ReadFile(install / "first.txt"), "old");
    EXPECT_TRUE(server.RequestedPaths().empty());
}

// Holds a download at a known byte so that closing can be tried in the middle of it, first
// answered with No and then with Yes.
TEST_F(UpdateWindowTest, CancelDuringASlowDownloadKeepsTheInstalledFile) {
    InstallOld("Twinfold", "old program", 0755);
    const std::string program = Content(300 * 1024, 'p');
    PlaceRelease("1.0.9.0", {{"Twinfold", program, true}});
    HttpTestServer::Response slow;
    slow.body = program;
    // Together with the stall the server sends 100 KB of the 300 KB and then keeps the connection
    // open, which leaves the run waiting for as long as the test needs.
    slow.cutAfter = 100 * 1024;
    slow.stall = true;
    server.Serve(release.PathOf("Twinfold"), slow);
    auto form = Open();
    // Two waits, because they cover different ends: the server has sent its part here, and in the
    // next step the window has received and counted it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.StalledCount() == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(*form, 0, 1) == u"100 KB"; }, 30000))
        << Cell(*form, 0, 1).toStdString() << " state " << static_cast<int>(form->state());
    // The gauge counts bytes: 300 * 1024 = 307200 as its maximum and 100 * 1024 = 102400 as its
    // value at the stall.
    EXPECT_EQ(Gauge(*form)->maximum(), 300 * 1024);
    EXPECT_EQ(Gauge(*form)->value(), 100 * 1024);

    // No: the run goes on.
    QTest::mouseClick(Button(*form, "Btn_Cancel"), Qt::LeftButton);
    QMessageBox* question = WaitForMessage();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), u"Deskmirror Update");
    EXPECT_EQ(question->text(),
              QString::fromUtf8("File not download Completed, Aborted\xEF\xBC\x9F"));
    EXPECT_EQ(question->icon(), QMessageBox::Question);
    Answer(question, QMessageBox::No);
    EXPECT_TRUE(form->isVisible());
    // The question does not end or pause the run: its state is still running once No is given.
    EXPECT_EQ(form->state(), UpdaterWindow::State::kRunning);

    // Yes: the download breaks off, its partial file goes, the updater ends.
    form->close();
    Answer(WaitForMessage(), QMessageBox::Yes);
    ASSERT_TRUE(finished->count() == 1 || finished->wait(10000));
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    // The backup belongs to the replacing step, which a cancelled download does not reach.
    EXPECT_FALSE(Exists(install / "Twinfold.BAK"));
    EXPECT_TRUE(WorkingFilesBelow(install.path()).empty());
    EXPECT_FALSE(Exists(install / ".twinfold-update"));
    EXPECT_EQ(Version(), u"1.0.8.0");
}

TEST_F(UpdateWindowTest, ResponseWithoutLengthLeavesTheGaugeEmptyAndStillCounts) {
    const std::string program = Content(10 * 1024, 'q');
    PlaceRelease("1.0.9.0", {{"Twinfold", program, true}});
    HttpTestServer::Response unsized;
    unsized.body = program;
    // The client cannot know the total, so there is nothing to measure the gauge against, while
    // the cell can still count the bytes that came in.
    unsized.sendLength = false;
    unsized.cutAfter = 5 * 1024;
    unsized.stall = true;
    server.Serve(release.PathOf("Twinfold"), unsized);
    auto form = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(*form, 0, 1) == u"5 KB"; }, 30000));
    // Checked while half the body has arrived, so a gauge that moved without a known total would
    // show here.
    EXPECT_EQ(Gauge(*form)->value(), Gauge(*form)->minimum());
    // Lets the remaining 5 KB through, after which the run goes on to install as usual.
    server.ReleaseStalls();
    // The launch question comes after the files and the version are in place, so both can be
    // checked without waiting for Finished.
    Answer(WaitForMessage(), QMessageBox::No);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), program);
    EXPECT_EQ(test::ModeOf(install / "Twinfold") & 07777, 0755u);
    EXPECT_EQ(Version(), u"1.0.9.0");
}

TEST_F(UpdateWindowTest, BrokenDownloadSaysWhichFileAndLeavesTheInstallWhole) {
    InstallOld("Twinfold", "old program", 0755);
    // A backup from an earlier update. It must stay as it is while the update fails and be
    // overwritten when the retry succeeds.
    InstallOld("Twinfold.BAK", "older program", 0755);
    InstallOld("help.chm", "old help", 0644);
    const std::string program = Content(50 * 1024, 'd');
    PlaceRelease("1.0.9.0", {{"help.chm", "new help"}, {"Twinfold", program, true}});
    HttpTestServer::Response dropped;
    dropped.body = program;
    // No stall is set here, so the connection ends after 20 KB of the 50 KB the client was told to
    // expect.
    dropped.cutAfter = 20 * 1024;
    server.Serve(release.PathOf("Twinfold"), dropped);
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    // The reason inside the brackets comes from the network layer, so the test pins down the text
    // around it and not the reason.
    EXPECT_TRUE(message->text().startsWith(u"Twinfold: the download failed ("_qs))
        << message->text().toStdString();
    EXPECT_TRUE(message->text().endsWith(u"). Nothing was installed."_qs))
        << message->text().toStdString();
    EXPECT_EQ(form->state(), UpdaterWindow::State::kStopped);
    // The first file arrived whole, yet stays uninstalled; every backup still holds the
    // version it held.
    EXPECT_EQ(test::ReadFile(install / "help.chm"), "old help");
    EXPECT_FALSE(Exists(install / "help.BAK"));
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_EQ(test::ReadFile(install / "Twinfold.BAK"), "older program");
    EXPECT_EQ(Version(), u"1.0.8.0");
    EXPECT_TRUE(WorkingFilesBelow(install.path()).empty());
    EXPECT_FALSE(Exists(install / ".twinfold-update"));
    Answer(message, QMessageBox::Ok);

    // The server mends; "Update" tries again and the backups are of the installed version.
    ASSERT_TRUE(Button(*form, "btn_Update")->isEnabled());
    // Replaces the response that broke off with the complete file and its signature.
    release.ServeFile("Twinfold", program);
    QTest::mouseClick(Button(*form, "btn_Update"), Qt::LeftButton);
    Answer(WaitForMessage(), QMessageBox::No);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), program);
    // "older program" has given way to the version that was installed just before this update.
    EXPECT_EQ(test::ReadFile(install / "Twinfold.BAK"), "old program");
    EXPECT_EQ(test::ReadFile(install / "help.BAK"), "old help");
    EXPECT_EQ(Version(), u"1.0.9.0");
}

TEST_F(UpdateWindowTest, FullDiskSaysWhichFileAndLeavesTheInstallAsItWas) {
    // A small file system of its own for the install folder. Tests run as root; without the
    // right to mount, a file size limit fails the writes the same way.
    const bool mounted =
        geteuid() == 0 &&
        std::system(("mount -t tmpfs -o size=256k twinfold-full " + install.path()).c_str()) == 0;
    struct rlimit oldLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // Whatever happens below, the limit or the file system goes again.
    struct Restore {
        bool mounted;
        std::string path;
        struct rlimit limit;
        ~Restore() {
            if (mounted) {
                // Detached when something still holds it, so no mount outlives the test.
                EXPECT_EQ(std::system(("umount " + path + " || umount -l " + path).c_str()), 0);
            } else {
                (void)setrlimit(RLIMIT_FSIZE, &limit);
            }
        }
    } restore{mounted, install.path(), oldLimit};
    if (!mounted) {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with EFBIG and the updater can report it.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = oldLimit;
        // Lowers the soft limit and leaves the hard one alone, because an ordinary process may
        // raise its soft limit again up to the hard one.
        limit.rlim_cur = 256 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // The old files are written after the mount, as files placed earlier would be hidden beneath
    // the new file system.
    InstallOld("Twinfold", "old program", 0755);
    InstallOld("help.chm", "old help", 0644);
    PlaceRelease("1.0.9.0",
                 {{"help.chm", "new help"}, {"Twinfold", Content(1024 * 1024, 'f'), true}});
    {
        auto form = Open();
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        // The system's own text differs with the way the shortage was made: no space left on the
        // tmpfs, file too large under the size limit.
        const QString why = QString::fromLocal8Bit(std::strerror(mounted ? ENOSPC : EFBIG));
        EXPECT_EQ(message->text(),
                  QString::fromUtf8(kStagingFailedMessage).arg(u"Twinfold"_qs, why));
        EXPECT_EQ(form->state(), UpdaterWindow::State::kStopped);
        Answer(message, QMessageBox::Ok);
    }
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_EQ(test::ReadFile(install / "help.chm"), "old help");
    EXPECT_FALSE(Exists(install / "help.BAK"));
    EXPECT_FALSE(Exists(install / ".twinfold-update"));
    EXPECT_EQ(Version(), u"1.0.8.0");
}

// Works through a table of installed and published versions. In each case the description alone is
// reason enough to refuse, so no file is requested.
TEST_F(UpdateWindowTest, AReleaseThatIsNotNewerIsNeverInstalled) {
    InstallOld("Twinfold", "old program", 0755);
    struct Case {
        const char* installed;
        const char* published;
        // The lowest installed version the release may be applied to. An empty string leaves the
        // line out of the description.
        const char* minimum;
        bool tooOld;
    };
    const Case cases[] = {
        {"1.0.8.0", "1.0.5.0", "", false},   // a genuine older release, replayed
        {"1.0.8.0", "1.0.8.0", "", false},   // the same again
        {"1.0.10.0", "1.0.9.0", "", false},  // numbers, not characters, decide
        {"1.0.8.0", "1.0.9.0", "1.0.8.5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        SetVersion(c.installed);
        std::string text = release.Publish(c.published, {{"Twinfold", "replayed", true}});
        if (*c.minimum != '\0') {
            // Goes in just before "[HTTP]", so the line falls in the section ahead of it. The text
            // is signed afterwards, which keeps the edited description valid.
            text.insert(text.find("[HTTP]"), std::string("MinVer=") + c.minimum + "\r\n");
        }
        PlaceDescription(text, release.SecretKey());
        auto form = Open();
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
        EXPECT_EQ(message->text(),
                  c.tooOld
                      ? QString::fromUtf8(kTooOldMessage)
                            .arg(Q(c.published), Q(c.minimum), Q(c.installed))
                      : QString::fromUtf8(kNotNewerMessage).arg(Q(c.published), Q(c.installed)));
        Answer(message, QMessageBox::Ok);
        EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
        // Compared with the case's own installed version, since SetVersion has changed it from the
        // fixture's starting value.
        EXPECT_EQ(Version(), Q(c.installed));
        EXPECT_TRUE(server.RequestedPaths().empty());
    }
}

// The release is newer when the run starts and no longer newer when its download ends. The version
// is changed in between, while the server holds the second half of the file back.
TEST_F(UpdateWindowTest, TheVersionIsCheckedAgainJustBeforeTheFilesAreReplaced) {
    InstallOld("Twinfold", "old program", 0755);
    const std::string program = Content(20 * 1024, 'v');
    PlaceRelease("1.0.9.0", {{"Twinfold", program, true}});
    HttpTestServer::Response slow;
    slow.body = program;
    slow.cutAfter = 10 * 1024;
    slow.stall = true;
    server.Serve(release.PathOf("Twinfold"), slow);
    auto form = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.StalledCount() == 1; }, 30000));
    // Meanwhile the same release got installed another way.
    SetVersion("1.0.9.0");
    server.ReleaseStalls();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              QString::fromUtf8(kNotNewerMessage).arg(u"1.0.9.0"_qs, u"1.0.9.0"_qs));
    // The state is the one for a refusal, although here the files had been fetched. The staged
    // download is thrown away with it.
    EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_FALSE(Exists(install / ".twinfold-update"));
}

TEST_F(UpdateWindowTest, AnInstallFolderOfAnotherUserIsLeftToThatUserEvenByRoot) {
    InstallOld("Twinfold", "old program", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    // Changing a file's owner needs root, so elsewhere the test is skipped and not failed.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    // Root may write into it, yet it is not root's to change.
    ASSERT_EQ(chown(install.path().c_str(), test::kNobodyId, test::kNobodyId), 0);
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
    // Names the folder, its owner and the user running the updater, in that order.
    EXPECT_EQ(message->text(),
              QString::fromUtf8(kForeignInstallFolderMessage)
                  .arg(Q(install.path()), UserNameOf(test::kNobodyId), UserNameOf(geteuid())));
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_TRUE(server.RequestedPaths().empty());
}

TEST_F(UpdateWindowTest, AFileOfAnotherUserIsRefusedWithItsOwner) {
    InstallOld("Twinfold", "old program", 0755);
    InstallOld("help.chm", "old help", 0644);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}, {"help.chm", "new help"}});
    const uid_t other = geteuid() == 0 ? test::kNobodyId : geteuid() + 1;
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    // One file of the release changes owner and it is the second in the list. Twinfold, listed
    // first and owned by the right user, must stay unreplaced too.
    ASSERT_EQ(chown((install / "help.chm").c_str(), other, other), 0);
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
    EXPECT_EQ(message->text(),
              QString::fromUtf8(kForeignFileMessage)
                  .arg(Q(install / "help.chm"), UserNameOf(other), UserNameOf(geteuid())));
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_TRUE(server.RequestedPaths().empty());
}

TEST_F(UpdateWindowTest, BackupThatCannotBeMadeStopsWithItsMessage) {
    InstallOld("Twinfold", "old program", 0755);
    // A folder with something in it stands where the backup should go, so the old program cannot
    // be saved under that name.
    test::MakeDirs(install / "Twinfold.BAK/in-the-way");
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              u"Unable to create backup file.\n\n"_qs +
                  QString::fromUtf8(kNotAFileMessage).arg(Q(install / "Twinfold.BAK")));
    EXPECT_EQ(message->windowTitle(), u"Deskmirror Update");
    // The window returns to idle and not to stopped, which leaves "Update" ready to start over.
    EXPECT_EQ(form->state(), UpdaterWindow::State::kIdle);
    EXPECT_TRUE(Button(*form, "btn_Update")->isEnabled());
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_EQ(Version(), u"1.0.8.0");
    Answer(message, QMessageBox::Ok);
    // With the obstacle gone, "Update" runs again from the first row.
    test::RemoveTree(install / "Twinfold.BAK");
    QTest::mouseClick(Button(*form, "btn_Update"), Qt::LeftButton);
    Answer(WaitForMessage(), QMessageBox::No);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "new program");
    EXPECT_EQ(Version(), u"1.0.9.0");
}

// The cases build on one another: the first changes just its own setup, the second leaves a forged
// description in the data folder, and the third removes what the second left. Their order
// therefore matters.
TEST_F(UpdateWindowTest, WithoutAKeyOrAValidDescriptionNothingIsInstalled) {
    InstallOld("Twinfold", "old program", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    struct Case {
        const char* what;
        std::function<void(UpdaterWindow::Setup&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no key", [](UpdaterWindow::Setup& setup) { setup.publicKey.clear(); },
         kNoPublicKeyMessage},
        {"forged description",
         [&](UpdaterWindow::Setup&) {
             // Overwrites the description but leaves the old signature file beside it, so the two
             // no longer belong together. The forged version is higher than the installed one, so
             // it cannot be refused for its age.
             test::WriteFile(data / "Update.ini",
                             release.Description("1.0.9.1", {{"Twinfold", ""}}));
         },
         kUnsignedDescriptionMessage},
        {"no description",
         [&](UpdaterWindow::Setup&) {
             test::RemoveTree(data / "Update.ini");
             test::RemoveTree(data / "Update.ini.sig");
         },
         kUnsignedDescriptionMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so the key cleared in the first one is back in the next.
        UpdaterWindow::Setup setup = MakeSetup();
        c.change(setup);
        auto form = Open(setup);
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
        Answer(message, QMessageBox::Ok);
        EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
        EXPECT_EQ(Version(), u"1.0.8.0");
        EXPECT_TRUE(server.RequestedPaths().empty());
        form->close();
        // No wait is needed: after a refusal nothing is running, so close() asks no question and
        // Finished has been emitted by the time it returns.
        EXPECT_TRUE(finished->count() == 1);
    }
}

TEST_F(UpdateWindowTest, SecondUpdaterOnTheSameFolderInstallsNothing) {
    InstallOld("Twinfold", "old program", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    // A local of the test, so the lock is still held while the window below tries to take it.
    update::FolderLock other;  // as another Update process holds it
    ASSERT_TRUE(other.Take(install.path()));
    auto form = Open();
    QMessageBox* message = WaitForMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8(kAnotherUpdaterMessage));
    EXPECT_EQ(form->state(), UpdaterWindow::State::kRefused);
    Answer(message, QMessageBox::Ok);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_TRUE(server.RequestedPaths().empty());
}

TEST_F(UpdateWindowTest, AnotherUserLockingTheInstallFolderHoldsNothingUp) {
    InstallOld("Twinfold", "old program", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    // Others may open the folder for reading, and that is enough to put a lock on it, but they
    // cannot create files in it.
    ASSERT_EQ(chmod(install.path().c_str(), 0755), 0);
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a part as another user";
    // Another user takes every lock it can on the folder and keeps it until told.
    int hold[2], ready[2];
    ASSERT_EQ(pipe(hold), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must give up its copy of the writing end. Otherwise its read below would not
        // see the end of the pipe when the parent closes its own.
        close(hold[1]);
        close(ready[0]);
        // Leaving here closes the child's end of "ready" without a byte, so the parent's read
        // returns 0 and the assertion fails instead of waiting for good.
        if (!test::DropToNobody()) _exit(3);
        const int folder = open(install.path().c_str(), O_RDONLY | O_DIRECTORY);
        // The lock file may not exist yet. That counts as success, because there is then no second
        // lock to take.
        const int lockFile = open((install / ".twinfold-update.lock").c_str(), O_RDONLY);
        const char locked = folder >= 0 && flock(folder, LOCK_EX) == 0 &&
                                    (lockFile < 0 || flock(lockFile, LOCK_EX) == 0)
                                ? 'y'
                                : 'n';
        (void)!write(ready[1], &locked, 1);
        char done = 0;
        (void)!read(hold[0], &done, 1);
        // Ends the child without running destructors or exit handlers. The fork copied the
        // fixture, and its cleanup belongs to the parent alone.
        _exit(0);
    }
    close(hold[0]);
    close(ready[1]);
    char locked = 0;
    // Blocks until the child reports, so the window does not open before the locks are in place.
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y');
    {
        auto form = Open();
        QMessageBox* message = WaitForMessage();
        ASSERT_NE(message, nullptr);
        // The launch question appears after a finished install, so the update went through while
        // the other user still held the locks.
        EXPECT_EQ(message->text(), QString::fromUtf8(kLaunchQuestion));
        Answer(message, QMessageBox::No);
    }
    // Closing the writing end lets the child's read return and the child exit, which drops its
    // locks. It has to come before waitpid, which would otherwise wait on a child that waits on
    // this pipe.
    close(hold[1]);
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "new program");
    // With 0600 another user cannot open the lock file at all, and so has no way to lock it.
    EXPECT_EQ(test::ModeOf(install / ".twinfold-update.lock") & 07777, 0600u);
}

TEST_F(UpdateWindowTest, InstallFolderTheUserCannotWriteIsLeftAlone) {
    // The folders the child reaches must be open to it.
    for (const TempDir* folder : {&install, &data, &config}) {
        ASSERT_EQ(chmod(folder->path().c_str(), 0755), 0);
        // Opening the folder itself is not enough: the folders above it must let other users pass
        // as well.
        ASSERT_TRUE(test::SearchableByOthers(folder->path()));
    }
    InstallOld("Twinfold", "old program", 0755);
    PlaceRelease("1.0.9.0", {{"Twinfold", "new program", true}});
    if (geteuid() != 0) {
        // Without root the child runs as the same user, so the right to write is taken from the
        // folder itself.
        ASSERT_EQ(chmod(install.path().c_str(), 0555), 0);
    }

    // The shell splits this line, so each argument stands in single quotes to stay one word. The
    // order is install folder, data folder, settings folder, base address and public key.
    const std::string command = std::string(UPDATE_AS_NOBODY_PATH) + " '" + install.path() + "' '" +
                                data.path() + "' '" + config.path() + "' '" + release.BaseUrl() +
                                "' '" + release.PublicKey() + "'";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, n);
    const int status = pclose(child);
    // Gives the right to write back before the assertions below can end the test, so the folder
    // can be changed and removed again.
    if (geteuid() != 0) chmod(install.path().c_str(), 0755);
    // What the child printed is added to the failure, as it is the one trace of what happened in
    // that process.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("state=3"), std::string::npos) << output;  // refused
    EXPECT_NE(output.find("package manager"), std::string::npos) << output;
    // The message has to name the folder as well, so the user can see which place could not be
    // written.
    EXPECT_NE(output.find(install.path()), std::string::npos) << output;
    EXPECT_EQ(test::ReadFile(install / "Twinfold"), "old program");
    EXPECT_TRUE(server.RequestedPaths().empty());
    EXPECT_EQ(Version(), u"1.0.8.0");
}

}  // namespace
}  // namespace twinfold
