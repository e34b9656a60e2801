// The update check against a real HTTP server on loopback, with the message boxes answered
// the way a user does.

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/Signature.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateSettings.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateRelease.h"

namespace twinfold {
namespace {

using test::HttpTestServer;
using test::TempDir;
using test::UpdateRelease;

QString Q(const std::string& text) { return QString::fromStdString(text); }

using test::Answer;
using test::ShownMessage;
// Gives up after 20 seconds. Tests that look into the box first assert that the result is not
// null.
QMessageBox* WaitForMessage() { return test::WaitForMessage(20000); }

// Connects an UpdateCheck to a local server and three temporary folders: config for the settings,
// data for the kept description and install for the updater's place. SetUp writes the server's
// address and the release's public key into the settings, where the check reads them. The usual
// order in a test is to set the installed version, publish a release, call MakeDm and then Check,
// and finally compare the outcome, the kept file and the recorded requests.
class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::TestApp();
        // The store must exist before SetText, which opens its key through it.
        store = std::make_unique<ConfigFileSettingsStore>(Q(config.path()));
        SetText(kUpdateBaseUrlValue, release.BaseUrl());
        SetText(kUpdatePublicKeyValue, release.PublicKey());
    }

    // A failed assertion returns from this helper only; the calling test goes on with the failure
    // recorded.
    void SetText(QStringView name, const std::string& value) {
        auto key = store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->WriteString(name, Q(value)));
    }
    // Gives nullopt both when the key cannot be opened and when it holds no version.
    std::optional<QString> ReadVersion() {
        auto key = store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        return key ? key->ReadString(kVersionValue) : std::nullopt;
    }

    // The callbacks and the store pointer refer to the fixture, so the returned object must not
    // outlive it. A local variable of the test body meets that, as it is destroyed before the
    // fixture.
    std::unique_ptr<UpdateCheck> MakeDm() {
        UpdateCheck::Setup setup;
        setup.installFolder = Q(install.path());
        setup.dataFolder = Q(data / "Twinfold");
        setup.store = store.get();
        // Records the path and reports success without launching anything, so the check follows
        // its path for a started updater.
        setup.startProgram = [this](const QString& program) {
            started.push_back(program);
            return true;
        };
        setup.endProgram = [this] { ++endRequests; };
        return std::make_unique<UpdateCheck>(setup);
    }

    // Runs one check and gives how it ended; `answer` handles the message boxes.
    UpdateCheckOutcome Check(
        UpdateCheck& dm, bool report, const std::function<void()>& answer = [] {}) {
        // The spy has to listen before the check starts, or an early end would be missed.
        QSignalSpy ended(&dm, &UpdateCheck::CheckEnded);
        EXPECT_TRUE(dm.CheckForUpdate(report));
        answer();
        // Handling the message box runs the event loop, so the check may already have ended. The
        // count is looked at first because wait() would otherwise sit out its 20 seconds for a
        // second signal.
        EXPECT_TRUE(ended.count() > 0 || ended.wait(20000));
        EXPECT_EQ(ended.count(), 1);
        // The fallback value merely avoids reading an empty list; by then the expectations above
        // have already failed the test.
        return ended.isEmpty() ? UpdateCheckOutcome::kDownloadFailed
                               : ended.first().first().value<UpdateCheckOutcome>();
    }

    std::string LocalIni() const { return data / "Twinfold/Update.ini"; }

    TempDir config, data, install;
    HttpTestServer server;
    // Built from the server, so it must stay declared after it: members are constructed in order
    // of declaration.
    UpdateRelease release{server};
    std::unique_ptr<SettingsStore> store;
    std::vector<QString> started;
    // Counts calls instead of setting a flag, so being asked to end twice would show.
    int endRequests = 0;
};

// The installed and published versions of the Part's edge cases, with the mended order of
// numbers.
struct VersionCase {
    const char* installed;
    const char* published;
    bool newer;
};

TEST(UpdateVersionOrder, ComparesNumbersAndFallsBackToCharacterOrder) {
    const VersionCase cases[] = {
        {"1.0.8.0", "1.0.9.0", true},
        {"1.0.9.0", "1.0.10.0", true},
        {"1.0.10.0", "1.0.9.0", false},
        {"1.0.8.0", "1.0.8.0", false},
        {"1.0.8.0", "", false},
        {"1.0.8.0", "1.0.8", false},
        {"1.0.8", "1.0.8.1", true},
        {"1.0.8.0", "01.0.08.0", false},
        {"1.0.8.0", "99999999999999999999.0", true},
        {"1.0.9.0", "1.0.10.0-beta", false},  // not all numbers: the character order decides
        {"1.0.8.0", "1.0.9.0-beta", true},
        {"abc", "abd", true},
        {"1.0.8.0", "1.0.8.0.", true},  // an empty number is not a version: character order
    };
    for (const VersionCase& c : cases) {
        // The published version goes first, the reverse of the order in the table.
        EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.published), QString::fromUtf8(c.installed)),
                  c.newer)
            << c.installed << " -> " << c.published;
    }
}

TEST_F(UpdateCheckTest, NewerVersionAsksAndNoLeavesTheDescription) {
    SetText(kVersionValue, "1.0.8.0");
    const std::string published = release.Publish("1.0.9.0", {});
    auto dm = MakeDm();
    // Passing false does not suppress the question about a newer version; it silences the messages
    // for "nothing newer" and for a failed download.
    const UpdateCheckOutcome outcome = Check(*dm, false, [&] {
        QMessageBox* box = WaitForMessage();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), u"Twinfold");
        EXPECT_EQ(box->text(), QString::fromUtf8(kNewerVersionQuestion));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        Answer(box, QMessageBox::No);
    });
    EXPECT_EQ(outcome, UpdateCheckOutcome::kDeclined);
    // Answering No ends the check without starting anything, yet the downloaded description stays
    // in the data folder exactly as published.
    EXPECT_EQ(test::ReadFile(LocalIni()), published);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(endRequests, 0);
    // The request carries the headers of the original client.
    const auto headers = server.LastRequestHeaders();
    EXPECT_EQ(headers.at("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(headers.at("accept"), "text/html, */*");
}

TEST_F(UpdateCheckTest, TenIsNewerThanNine) {
    SetText(kVersionValue, "1.0.9.0");
    release.Publish("1.0.10.0", {});
    auto dm = MakeDm();
    const UpdateCheckOutcome outcome = Check(*dm, true, [&] {
        QMessageBox* box = WaitForMessage();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(kNewerVersionQuestion));
        Answer(box, QMessageBox::Yes);
    });
    EXPECT_EQ(outcome, UpdateCheckOutcome::kUpdaterStarted);
    ASSERT_EQ(started.size(), 1u);
    // Yes starts the program named Update in the install folder, and then the running program is
    // asked once to end.
    EXPECT_EQ(started[0], Q(install / "Update"));
    EXPECT_EQ(endRequests, 1);
}

TEST_F(UpdateCheckTest, EqualVersionReportsNoUpdatesWhenAsked) {
    SetText(kVersionValue, "1.0.8.0");
    release.Publish("1.0.8.0", {});
    auto dm = MakeDm();
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
    EXPECT_EQ(ShownMessage(), nullptr);
    // The same object runs a second check, so a finished one must leave it ready for the next.
    const UpdateCheckOutcome outcome = Check(*dm, true, [&] {
        QMessageBox* box = WaitForMessage();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(kNoUpdatesMessage));
        Answer(box, QMessageBox::Ok);
    });
    EXPECT_EQ(outcome, UpdateCheckOutcome::kNotNewer);
}

TEST_F(UpdateCheckTest, MissingVersionComparesWithTheBuiltInOneAndWritesIt) {
    ASSERT_FALSE(ReadVersion().has_value());
    release.Publish("1.0.8.0", {});
    auto dm = MakeDm();
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
    EXPECT_EQ(ReadVersion(), QStringLiteral("1.0.8.0"));
}

TEST_F(UpdateCheckTest, UnreachableServerShowsNothingSilentlyAndTheFailureWhenAsked) {
    uint16_t closedPort = 0;
    {
        // Starting a server and letting it go yields a port that was just free, so the connection
        // is refused at once instead of timing out.
        HttpTestServer gone;
        closedPort = gone.port();
    }
    SetText(kUpdateBaseUrlValue, "http://127.0.0.1:" + std::to_string(closedPort) + "/update/");
    auto dm = MakeDm();
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kDownloadFailed);
    EXPECT_EQ(ShownMessage(), nullptr);
    const UpdateCheckOutcome outcome = Check(*dm, true, [&] {
        QMessageBox* box = WaitForMessage();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(kDownloadFailedMessage));
        Answer(box, QMessageBox::Ok);
    });
    EXPECT_EQ(outcome, UpdateCheckOutcome::kDownloadFailed);
    // The file must not exist: a failed first download leaves nothing behind for the updater to
    // find.
    EXPECT_NE(access(LocalIni().c_str(), F_OK), 0);
}

TEST_F(UpdateCheckTest, UnsignedOrForgedDescriptionIsNoNewerVersionAndIsNotKept) {
    SetText(kVersionValue, "1.0.8.0");
    const std::string genuine = release.Publish("1.0.9.0", {});
    auto dm = MakeDm();
    // A genuine description is fetched and kept first, so the end of the test can show that none
    // of the later ones replaced it.
    ASSERT_EQ(Check(*dm, false, [] { Answer(WaitForMessage(), QMessageBox::No); }),
              UpdateCheckOutcome::kDeclined);
    ASSERT_EQ(test::ReadFile(LocalIni()), genuine);

    // Signed with another key.
    SigningKeys other;
    ASSERT_TRUE(GenerateSigningKeys(other));
    const std::string forged = release.Description("1.0.9.1", {});
    server.ServeBody(release.PathOf("Update.ini"), forged);
    // The signature does match the forged text, but it was made with a key that the settings do
    // not name.
    server.ServeBody(release.PathOf("Update.ini.sig"),
                     UpdateRelease::Sign(other.secretKeyText, forged));
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
    // A genuine signature of another text.
    server.ServeBody(release.PathOf("Update.ini.sig"),
                     UpdateRelease::Sign(release.SecretKey(), genuine));
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
    // No signature at all.
    server.Remove(release.PathOf("Update.ini.sig"));
    const UpdateCheckOutcome outcome = Check(*dm, true, [&] {
        QMessageBox* box = WaitForMessage();
        ASSERT_NE(box, nullptr);
        // A description without a valid signature is reported as "no updates", not as a failed
        // download, even when its signature file is not on the server.
        EXPECT_EQ(box->text(), QString::fromUtf8(kNoUpdatesMessage));
        Answer(box, QMessageBox::Ok);
    });
    EXPECT_EQ(outcome, UpdateCheckOutcome::kNotNewer);
    EXPECT_EQ(test::ReadFile(LocalIni()), genuine);
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateCheckTest, WithoutAnyPublicKeyNothingIsNewer) {
    SetText(kVersionValue, "1.0.8.0");
    SetText(kUpdatePublicKeyValue, "");
    release.Publish("1.0.9.0", {});
    auto dm = MakeDm();
    // Any key built in is not the test's key either.
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
}

TEST_F(UpdateCheckTest, FailedDownloadLeavesThePreviousCopy) {
    SetText(kVersionValue, "1.0.8.0");
    const std::string genuine = release.Publish("1.0.9.0", {});
    auto dm = MakeDm();
    ASSERT_EQ(Check(*dm, false, [] { Answer(WaitForMessage(), QMessageBox::No); }),
              UpdateCheckOutcome::kDeclined);

    HttpTestServer::Response dropped;
    dropped.body = release.Description("1.0.9.0", {});
    dropped.cutAfter = 10;  // the connection breaks after ten bytes of the body
    server.Serve(release.PathOf("Update.ini"), dropped);
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kDownloadFailed);
    EXPECT_EQ(test::ReadFile(LocalIni()), genuine);
    // The description and its signature are kept as a pair, and a broken download must leave both
    // alone. The expected signature is computed anew, which relies on Sign giving the same result
    // for the same key and text.
    EXPECT_EQ(test::ReadFile(LocalIni() + ".sig"),
              UpdateRelease::Sign(release.SecretKey(), genuine));
}

TEST_F(UpdateCheckTest, AGenuineReleaseThatIsNotNewerIsNeitherOfferedNorKept) {
    SetText(kVersionValue, "1.0.8.0");
    auto dm = MakeDm();
    // Nothing kept yet: a replayed older release leaves nothing for the updater.
    release.Publish("1.0.5.0", {});
    EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
    EXPECT_NE(access(LocalIni().c_str(), F_OK), 0);
    EXPECT_NE(access((LocalIni() + ".sig").c_str(), F_OK), 0);

    // From here on a newer release is kept, so the cases below show that a refused one does not
    // overwrite it.
    const std::string newer = release.Publish("1.0.9.0", {});
    ASSERT_EQ(Check(*dm, false, [] { Answer(WaitForMessage(), QMessageBox::No); }),
              UpdateCheckOutcome::kDeclined);
    struct Case {
        const char* published;
        const char* minimum;
    };
    const Case cases[] = {
        {"1.0.5.0", ""},          // older, genuinely signed
        {"1.0.8.0", ""},          // the installed one
        {"1.0.9.0", "1.0.8.5"},   // newer, but not for a copy this old
        {"1.0.9.0", "1.0.10.0"},  // numbers decide, not characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.published) + " min " + c.minimum);
        std::string text = release.Description(c.published, {});
        if (*c.minimum != '\0') {
            // Inserted just before [HTTP], the line falls into the [Version] group. It must be in
            // place before the text is served, since the signature covers the whole description.
            text.insert(text.find("[HTTP]"), std::string("MinVer=") + c.minimum + "\r\n");
        }
        release.ServeDescription(text);
        EXPECT_EQ(Check(*dm, false), UpdateCheckOutcome::kNotNewer);
        EXPECT_EQ(test::ReadFile(LocalIni()), newer);
        EXPECT_EQ(test::ReadFile(LocalIni() + ".sig"),
                  UpdateRelease::Sign(release.SecretKey(), newer));
    }
    // A lowest version the installed one reaches is no obstacle.
    std::string fitting = release.Description("1.0.9.1", {});
    fitting.insert(fitting.find("[HTTP]"), "MinVer=1.0.8.0\r\n");
    release.ServeDescription(fitting);
    EXPECT_EQ(Check(*dm, false, [] { Answer(WaitForMessage(), QMessageBox::No); }),
              UpdateCheckOutcome::kDeclined);
    EXPECT_EQ(test::ReadFile(LocalIni()), fitting);
    EXPECT_TRUE(started.empty());
}

TEST(UpdateReleaseFit, NewerAndNotBelowTheLowestVersion) {
    struct Case {
        const char* published;
        const char* minimum;
        const char* installed;
        ReleaseFit fit;
    };
    const Case cases[] = {
        {"1.0.9.0", "", "1.0.8.0", ReleaseFit::kFits},
        {"1.0.9.0", "1.0.8.0", "1.0.8.0", ReleaseFit::kFits},
        {"1.0.9.0", "1.0.8.1", "1.0.8.0", ReleaseFit::kTooOld},
        {"1.0.10.0", "1.0.9.0", "1.0.10.0", ReleaseFit::kNotNewer},
        {"1.0.5.0", "", "1.0.8.0", ReleaseFit::kNotNewer},
        {"1.0.5.0", "9.0", "1.0.8.0", ReleaseFit::kNotNewer},
        {"1.0.12.0", "1.0.10.0", "1.0.9.0", ReleaseFit::kTooOld},
        {"", "", "1.0.8.0", ReleaseFit::kNotNewer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitOfRelease(QString::fromUtf8(c.published), QString::fromUtf8(c.minimum),
                               QString::fromUtf8(c.installed)),
                  c.fit)
            << c.published << " min " << c.minimum << " over " << c.installed;
    }
    // An older reader reads the version of a description that names a lowest one.
    const UpdateDescription read = ParseUpdateDescription(
        "[Version]\r\nMinVer=1.0.5.0\r\nVer=1.0.9.0\r\n[HTTP]\r\nFile1=http://x/u/a\r\n");
    // MinVer stands before Ver on purpose: a search for the bare text "Ver=" would stop inside
    // "MinVer=" and give 1.0.5.0.
    EXPECT_EQ(read.version, u"1.0.9.0");
    EXPECT_EQ(read.minimumVersion, u"1.0.5.0");
    EXPECT_EQ(read.files.size(), 1);
}

// Who may set the key that updates are checked with.
class UpdateKeyTest : public ::testing::Test {
  protected:
    // Stores a freshly made public key in the settings file. The tests then change the file's
    // mode, owner or kind and look up the key again through the same store.
    void SetUp() override {
        test::TestApp();
        ASSERT_TRUE(GenerateSigningKeys(keys));
        store = std::make_unique<ConfigFileSettingsStore>(Q(config.path()));
        auto key = store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        ASSERT_TRUE(key);
        // Written by the store itself, quoting and all.
        ASSERT_TRUE(key->WriteString(kUpdatePublicKeyValue, Q(keys.publicKeyText)));
        file = config / "Twinfold/Twinfold.conf";
    }
    // An empty built-in key makes the lookup turn to the settings file.
    UpdateKeyLookup LookUp(const QString& builtIn = QString()) {
        return LookUpUpdatePublicKey(*store, builtIn);
    }

    TempDir config;
    SigningKeys keys;
    std::unique_ptr<SettingsStore> store;
    std::string file;
};

TEST_F(UpdateKeyTest, TheUsersOwnFileGivesItsKey) {
    // Others may read the file but not write it, which is enough for its key to count.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const UpdateKeyLookup lookup = LookUp();
    EXPECT_EQ(lookup.key, Q(keys.publicKeyText));
    EXPECT_TRUE(lookup.ignored.isEmpty());
    EXPECT_EQ(UpdatePublicKey(*store), Q(keys.publicKeyText));  // this build has no key
}

TEST_F(UpdateKeyTest, ABuiltInKeyAlwaysWins) {
    SigningKeys builtIn;
    ASSERT_TRUE(GenerateSigningKeys(builtIn));
    const UpdateKeyLookup lookup = LookUp(Q(builtIn.publicKeyText));
    EXPECT_EQ(lookup.key, Q(builtIn.publicKeyText));
    // The key in the settings is passed over without a reason being given; `ignored` is filled
    // when the file itself is refused.
    EXPECT_TRUE(lookup.ignored.isEmpty());
}

TEST_F(UpdateKeyTest, AFileOthersCanChangeGivesNoKey) {
    struct Case {
        mode_t mode;
        const char* why;
    };
    // Write permission for the group (020) or for others (002) is enough to refuse the key. Mode
    // 620 is refused although others cannot even read the file. The reason shows the mode in octal
    // without a leading zero.
    const Case cases[] = {
        {0664, "can be changed by other users (mode 664)"},
        {0646, "can be changed by other users (mode 646)"},
        {0620, "can be changed by other users (mode 620)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const UpdateKeyLookup lookup = LookUp();
        EXPECT_TRUE(lookup.key.isEmpty()) << c.why;
        EXPECT_EQ(lookup.ignored, Q(file) + u' ' + QString::fromUtf8(c.why));
    }
}

TEST_F(UpdateKeyTest, AFileOfAnotherUserGivesNoKey) {
    // The test runs as root in CI; the owner the file gets is then nobody.
    const uid_t other = geteuid() == 0 ? 65534 : geteuid() + 1;
    // Changing a file's owner needs root, so the test is skipped for ordinary users.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    ASSERT_EQ(chown(file.c_str(), other, other), 0);
    const UpdateKeyLookup lookup = LookUp();
    EXPECT_TRUE(lookup.key.isEmpty());
    // arg() belongs to the literal alone, so a percent sign in the path is left as it is. Passing
    // both names in one call also keeps a "%2" inside the first from being replaced.
    EXPECT_EQ(lookup.ignored, Q(file) + QStringLiteral(" belongs to user %1, not to the user "
                                                       "who runs the program (%2)")
                                            .arg(UserNameOf(other), UserNameOf(geteuid())));
}

TEST_F(UpdateKeyTest, ALinkToAKeyFileGivesNoKey) {
    const TempDir elsewhere;
    const std::string target = elsewhere / "Twinfold.conf";
    // The file moves away and a link takes its place. The file itself is unchanged by the move, so
    // the link alone is what gets refused.
    ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    const UpdateKeyLookup lookup = LookUp();
    EXPECT_TRUE(lookup.key.isEmpty());
    EXPECT_EQ(lookup.ignored, Q(file) + u" is a symbolic link"_qs);
}

TEST_F(UpdateKeyTest, NoKeyInTheSettingsIsNoKeyWithoutAReason) {
    auto key = store->OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->DeleteValue(kUpdatePublicKeyValue));
    // Mode 666 would normally produce a reason. With no key stored there is nothing to ignore, so
    // none is given.
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const UpdateKeyLookup lookup = LookUp();
    EXPECT_TRUE(lookup.key.isEmpty());
    EXPECT_TRUE(lookup.ignored.isEmpty());
}

TEST_F(UpdateCheckTest, SlowServerKeepsTheWindowLiveUnderTheBusyCursorAndOneCheckRuns) {
    SetText(kVersionValue, "1.0.8.0");
    const std::string text = release.Description("1.0.8.0", {});
    HttpTestServer::Response stalled;
    // The server sends five bytes of the description and then holds the connection until
    // ReleaseStalls. The signature is served normally, so the check can finish after that.
    stalled.body = text;
    stalled.cutAfter = 5;
    stalled.stall = true;
    server.Serve(release.PathOf("Update.ini"), stalled);
    server.ServeBody(release.PathOf("Update.ini.sig"),
                     UpdateRelease::Sign(release.SecretKey(), text));
    auto dm = MakeDm();
    QSignalSpy ended(dm.get(), &UpdateCheck::CheckEnded);
    ASSERT_TRUE(dm->CheckForUpdate(false));
    // Waiting for the stall makes sure that the request is really in progress before the cursor
    // and the state are looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.StalledCount() == 1; }, 20000));
    // The event loop runs (this wait is one) while the server stalls.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(dm->IsChecking());
    // A second request during a running check is refused and starts nothing, which the single
    // CheckEnded signal below confirms.
    EXPECT_FALSE(dm->CheckForUpdate(true));
    server.ReleaseStalls();
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().value<UpdateCheckOutcome>(), UpdateCheckOutcome::kNotNewer);
    // The busy cursor has to be taken back when the check ends, or it would stay over the whole
    // application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(dm->IsChecking());
}

TEST_F(UpdateCheckTest, ReadThatReceivesNothingTimesOut) {
    HttpTestServer::Response stalled;
    stalled.body = release.Description("1.0.9.0", {});
    // With a cut after zero bytes no part of the body arrives, and the stall is not released, so
    // the read timeout is what has to end the check.
    stalled.cutAfter = 0;
    stalled.stall = true;
    server.Serve(release.PathOf("Update.ini"), stalled);
    // Built by hand for the short timeout. The two program callbacks stay unset because a failed
    // download never reaches them.
    UpdateCheck::Setup setup;
    setup.installFolder = Q(install.path());
    setup.dataFolder = Q(data.path());
    setup.store = store.get();
    setup.readTimeoutMs = 300;  // the program's 5000 ms, shortened for the test
    UpdateCheck dm(setup);
    EXPECT_EQ(Check(dm, false), UpdateCheckOutcome::kDownloadFailed);
}

TEST_F(UpdateCheckTest, StartUpWithAnUnreachableServerShowsNothing) {
    uint16_t closedPort = 0;
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    SetText(kUpdateBaseUrlValue, "http://127.0.0.1:" + std::to_string(closedPort) + "/update/");
    // DataModuleCreate takes no setup, so the settings and data folders are redirected through the
    // environment, and that has to happen before the call.
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    const test::ScopedEnv dataHome("TWINFOLD_HOME", data.path());
    // RegistryInfo is shared by the whole process. Its CheckUpdate makes the creation start a
    // check, and the saved copy goes back right afterwards so that later tests see it unchanged.
    const StoredSettings saved = RegistryInfo;
    RegistryInfo.CheckUpdate = true;
    ASSERT_EQ(DM(), nullptr);
    // The caller owns the new object. DM() gives the same pointer while the object lives and null
    // again once it is destroyed.
    std::unique_ptr<UpdateCheck> dm(DataModuleCreate());
    RegistryInfo = saved;
    ASSERT_EQ(DM(), dm.get());
    EXPECT_TRUE(dm->IsChecking());  // the silent check runs without holding up the start
    // Listening this late is enough: the check was still running a line earlier, and no event loop
    // has run since.
    QSignalSpy ended(dm.get(), &UpdateCheck::CheckEnded);
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(ended.first().first().value<UpdateCheckOutcome>(),
              UpdateCheckOutcome::kDownloadFailed);
    EXPECT_EQ(ShownMessage(), nullptr);
    dm.reset();
    EXPECT_EQ(DM(), nullptr);
}

}  // namespace
}  // namespace twinfold
