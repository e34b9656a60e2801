/*
 * Tests how the SMB client picks its logon: the credentials file is used if it is private and
 * complete, no file means guest, and a refused file is an error instead of a guest logon. The
 * first half checks the file reader, the ticket cache lookup and the authenticator on temporary
 * folders, with environment variables redirected by ScopedEnv. The SmbLogonLive tests then check
 * the same rules through real connections. They share one server, one credentials file and the
 * process-wide client settings, so a test that changes these has to put them back before it ends.
 */
#include "network/SmbAuth.h"

#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/NetEnum.h"
#include "network/NetworkFolders.h"
#include "network/SmbClient.h"
#include "network/SmbFileSystem.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// The count grows over repeated listings with the same sink, so tests that check it make a new
// sink for each listing.
class CountingSink final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry&) override { ++entries; }
    int entries = 0;
};

// Sets an environment variable for the length of a test.
class ScopedEnv {
  public:
    // A null value removes the variable for the lifetime of the object. The name is kept as a
    // pointer and used again in the destructor, so it must live as long as the object; the tests
    // pass literals.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before the variable is changed, because the text getenv points to may not
            // survive setenv.
            m_old = old;
            // Needed besides m_old to tell a variable that was set to an empty text from one that
            // was not set at all.
            m_hadOld = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_hadOld) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

  private:
    const char* m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// A failed ASSERT leaves only this helper, not the test that called it. The mode is set explicitly
// because the mode a new file gets depends on the umask.
void WriteWithMode(const std::string& path, const std::string& content, mode_t mode) {
    test::WriteFile(path, content);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(SmbCredentialsFile, ReadsNameDomainAndPassword) {
    TempDir dir;
    const std::string path = dir / "smb-credentials";
    // One file covers the syntax: CRLF and LF line ends, both comment signs, blanks around keys
    // and values, and an unknown key that is skipped. A line is split at its first '=', so the
    // password keeps the " = with equals" that follows.
    WriteWithMode(path,
                  "# my share logon\r\n"
                  "; another comment\n"
                  "  username = alice \r\n"
                  "password=s3cret = with equals\n"
                  "domain =OFFICE\n"
                  "unknown=ignored\n",
                  0600);
    const CredentialsFile file = ReadSmbCredentialsFile(path);
    EXPECT_EQ(file.status, CredentialsFile::kRead);
    EXPECT_EQ(file.logon.user, "alice");
    EXPECT_EQ(file.logon.password, "s3cret = with equals");
    EXPECT_EQ(file.logon.domain, "OFFICE");
}

TEST(SmbCredentialsFile, RefusesFilesOthersMayReadAndFilesWithoutUser) {
    TempDir dir;
    // A single permission bit for the group is enough to refuse the file, even when it grants
    // writing only (0620). The owner's own bits may be fewer than usual: 0400 is still read.
    const struct {
        const char* name;
        const char* content;
        mode_t mode;
        CredentialsFile::Status status;
    } cases[] = {
        {"world-readable", "username=alice\npassword=pw-123\n", 0644, CredentialsFile::kRefused},
        {"group-readable", "username=alice\npassword=pw-123\n", 0640, CredentialsFile::kRefused},
        {"group-writable", "username=alice\npassword=pw-123\n", 0620, CredentialsFile::kRefused},
        {"no-user", "password=pw-123\n", 0600, CredentialsFile::kRefused},
        {"owner-only", "username=alice\npassword=pw-123\n", 0400, CredentialsFile::kRead},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        WriteWithMode(path, c.content, c.mode);
        const CredentialsFile file = ReadSmbCredentialsFile(path);
        EXPECT_EQ(file.status, c.status) << c.name;
        // The note is meant for people to read, so the password must not appear in it, whether the
        // file was read or refused.
        EXPECT_EQ(file.note.find("pw-123"), std::string::npos) << c.name;
        if (c.status == CredentialsFile::kRefused) {
            EXPECT_FALSE(file.note.empty()) << c.name;
            EXPECT_TRUE(file.logon.password.empty()) << c.name;
        }
    }
    // Absent is a status of its own because it leads to a guest logon, while a refusal must not. A
    // folder in the file's place counts as refused, not as absent.
    EXPECT_EQ(ReadSmbCredentialsFile(dir / "absent").status, CredentialsFile::kAbsent);
    test::MakeDirs(dir / "folder");
    EXPECT_EQ(ReadSmbCredentialsFile(dir / "folder").status, CredentialsFile::kRefused);
}

TEST(SmbCredentialsFile, LivesInTheUsersConfigurationFolder) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ(SmbCredentialsPath(), "/somewhere/config/Twinfold/smb-credentials");
    }
    // With XDG_CONFIG_HOME removed, the path falls back to .config below HOME. The block above has
    // already restored the variable, so the two guards do not overlap.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(SmbCredentialsPath(), "/home/alice/.config/Twinfold/smb-credentials");
}

TEST(KerberosTicketCache, IsFoundThroughKrb5ccnameOrTheDefaultFile) {
    TempDir dir;
    test::WriteFile(dir / "krb5cc", "ticket");
    {
        // The temporary string lives until the guard is built, which is long enough because setenv
        // copies the value. The file holds no real ticket: the check looks for the cache, not at
        // what is in it.
        ScopedEnv cache("KRB5CCNAME", ("FILE:" + (dir / "krb5cc")).c_str());
        EXPECT_TRUE(HasKerberosTicketCache());
    }
    {
        ScopedEnv cache("KRB5CCNAME", (dir / "krb5cc").c_str());
        EXPECT_TRUE(HasKerberosTicketCache());
    }
    {
        ScopedEnv cache("KRB5CCNAME", ("FILE:" + (dir / "none")).c_str());
        EXPECT_FALSE(HasKerberosTicketCache());
    }
    // A cache that is not a file counts as present by its name alone; the test sets up no keyring.
    ScopedEnv cache("KRB5CCNAME", "KEYRING:persistent:0");
    EXPECT_TRUE(HasKerberosTicketCache());
}

TEST(UserSmbAuthenticator, UsesTheCredentialsFileElseGuestButNeverARefusedFile) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    ScopedEnv cache("KRB5CCNAME", ("FILE:" + (dir / "none")).c_str());
    // One authenticator is used through all the changes below, which shows that it looks at the
    // file again on later calls instead of keeping its first answer.
    UserSmbAuthenticator authenticator;
    // No ticket cache exists, so Kerberos is out and the choice is between the file and guest. A
    // missing file is no refusal.
    EXPECT_FALSE(authenticator.UseKerberos());
    EXPECT_EQ(authenticator.Refusal(), kErrorSuccess);
    const SmbLogon guest = authenticator.LogonFor("srv", "share");
    EXPECT_EQ(guest.user, GuestLogon().user);
    EXPECT_TRUE(guest.guest);

    const std::string path = dir / "Twinfold/smb-credentials";
    WriteWithMode(path, "username=bob\npassword=pw\ndomain=D\n", 0600);
    EXPECT_EQ(authenticator.Refusal(), kErrorSuccess);
    const SmbLogon logon = authenticator.LogonFor("srv", "share");
    EXPECT_EQ(logon.user, "bob");
    EXPECT_EQ(logon.password, "pw");
    EXPECT_EQ(logon.domain, "D");
    EXPECT_FALSE(logon.guest);
    EXPECT_EQ(logon.refusal, kErrorSuccess);

    // A file that others may read is refused, and the refusal is no guest logon.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(authenticator.Refusal(), kErrorCredentialsOpenToOthers);
    const SmbLogon refused = authenticator.LogonFor("srv", "share");
    EXPECT_EQ(refused.refusal, kErrorCredentialsOpenToOthers);
    EXPECT_FALSE(refused.guest);
    EXPECT_TRUE(refused.user.empty());
    EXPECT_TRUE(refused.password.empty());

    // The verdict follows the file as it changes.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(authenticator.Refusal(), kErrorSuccess);
    WriteWithMode(path, "password=pw\n", 0600);
    EXPECT_EQ(authenticator.Refusal(), kErrorCredentialsNoUser);
    // Removing the file also removes the refusal, which brings back the state at the start of the
    // test.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(authenticator.Refusal(), kErrorSuccess);
}

TEST(SmbCredentialsFile, EachRefusalHasItsCodeAndTheTextNamesTheFile) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    const std::string path = SmbCredentialsPath();
    EXPECT_EQ(path, dir / "Twinfold/smb-credentials");
    test::MakeDirs(dir / "Twinfold");
    // Each case breaks one rule, so the expected code does not depend on the order in which the
    // reader checks them.
    const struct {
        const char* name;
        const char* content;  // null: a folder in the file's place
        mode_t mode;
        uid_t owner;  // 0: the user who runs the test
        ErrorCode code;
    } cases[] = {
        {"open to others", "username=a\npassword=pw-123\n", 0604, 0, kErrorCredentialsOpenToOthers},
        {"another owner", "username=a\npassword=pw-123\n", 0600, 65534,
         kErrorCredentialsForeignOwner},
        {"no user", "password=pw-123\n", 0600, 0, kErrorCredentialsNoUser},
        {"a folder", nullptr, 0700, 0, kErrorCredentialsUnreadable},
    };
    for (const auto& c : cases) {
        // Clears whatever the case before left, be it a file, a file of another owner or a folder,
        // since the next case may need the other kind at the same path.
        std::filesystem::remove_all(path);
        if (c.content == nullptr) {
            test::MakeDirs(path);
        } else {
            WriteWithMode(path, c.content, c.mode);
        }
        if (c.owner != 0) {
            // Giving a file to another user needs root rights on Linux, so this case stops at the
            // assertion for an ordinary user. A group of -1 leaves the group as it is.
            ASSERT_EQ(chown(path.c_str(), c.owner, static_cast<gid_t>(-1)), 0) << c.name;
        }
        const CredentialsFile file = ReadSmbCredentialsFile(path);
        EXPECT_EQ(file.status, CredentialsFile::kRefused) << c.name;
        EXPECT_EQ(file.code, c.code) << c.name;
        const std::string reason = FailureReason(c.code);
        // The text must name the path that is in force now, the one below the temporary folder,
        // but not show the password.
        EXPECT_NE(reason.find(path), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(reason.find("pw-123"), std::string::npos) << c.name;
    }
    // A refused logon tells the user where to mend it.
    for (const ErrorCode code : {kErrorLogonFailure, kErrorGuestLogonBlocked}) {
        EXPECT_NE(FailureReason(code).find(path), std::string::npos) << code;
    }
}

// The protected share opens only with the user's credentials file, and only while that
// file is private to the user.
TEST(SmbLogonLive, TheProtectedShareOpensOnlyWithAPrivateCredentialsFile) {
    test::SambaServer& server = test::TestSambaServer();
    // This one file is why a successful listing is expected to count exactly 1 entry.
    test::WriteFile(server.userShareFolder() + "/inside.txt", "x");
    const std::string share = server.Unc("protected");
    // The order matters: the guest comes again after the private file, which shows that the
    // earlier successful logon does not linger and still open the share.
    const struct {
        const char* name;
        int mode;  // -1: no file
        ErrorCode code;
    } cases[] = {
        {"guest", -1, kErrorAccessDenied},
        {"private file", 0600, kErrorSuccess},
        {"file others may read", 0644, kErrorCredentialsOpenToOthers},
        {"guest again", -1, kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        if (c.mode < 0) {
            test::RemoveTestCredentials();
        } else {
            test::WriteTestCredentials(static_cast<mode_t>(c.mode));
        }
        CountingSink sink;
        EXPECT_EQ(NetworkFileSystem().ListFolder(share, sink), c.code) << c.name;
        EXPECT_EQ(sink.entries, c.code == kErrorSuccess ? 1 : 0) << c.name;
    }
    // The guest share stays open to the guest.
    CountingSink sink;
    EXPECT_EQ(NetworkFileSystem().ListFolder(server.Unc("share"), sink), kErrorSuccess);
}

// Lists the shares of a server as the probe before an analysis does, without its waits.
ErrorCode ShareListCode(const std::string& folder) {
    // The empty wait keeps the retries but not their delay, so a lasting failure is reported
    // without the sleep of 100 ms per try.
    return EnumServerShares(folder, SmbNetEnumerator(), [](std::chrono::milliseconds) {}).code;
}

void WriteCredentials(const std::string& user, const std::string& password) {
    test::WriteFile(test::TestCredentialsPath(),
                    "username=" + user + "\npassword=" + password + "\n");
    ASSERT_EQ(chmod(test::TestCredentialsPath().c_str(), 0600), 0);
    // Without the reset, a connection made under the earlier logon could still serve the next
    // call, and the new file would go untested.
    ResetSmbConnections();
}

// A refused credentials file stops every connection, also to a share the guest could open:
// the user meant to log on as someone else.
TEST(SmbLogonLive, ARefusedCredentialsFileIsAnErrorNeverAGuestLogon) {
    test::SambaServer& server = test::TestSambaServer();
    const std::string share = server.Unc("share");
    test::WriteTestCredentials(0644);
    CountingSink sink;
    // The guest could open this share, so a fallback to guest would show up as success. All four
    // ways in, listing, status, share list and subfolders, must report the refusal instead.
    EXPECT_EQ(NetworkFileSystem().ListFolder(share, sink), kErrorCredentialsOpenToOthers);
    EXPECT_EQ(NetworkFileSystem().StatusOf(share).error, kErrorCredentialsOpenToOthers);
    EXPECT_EQ(ShareListCode(share), kErrorCredentialsOpenToOthers);
    const std::vector<std::string> lines = ListNetSubfolders(share);
    // One line that ends in the code is the error line of ListNetSubfolders, not a folder.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().ends_with(std::to_string(kErrorCredentialsOpenToOthers)))
        << lines.front();
    test::RemoveTestCredentials();
    // The same call works as soon as the file is gone, so the refusal is not remembered.
    EXPECT_EQ(NetworkFileSystem().ListFolder(share, sink), kErrorSuccess);
}

// A wrong password is refused as a logon, on every share of the server, and never turns
// into an anonymous connection with fewer rights.
TEST(SmbLogonLive, AWrongPasswordIsALogonFailure) {
    test::SambaServer& server = test::TestSambaServer();
    test::WriteFile(server.guestShareFolder() + "/seen.txt", "x");
    // The user name is right and only the password differs, so the failure is not that of an
    // unknown user.
    WriteCredentials(server.userName(), server.userPassword() + "-wrong");
    // The guest share, the protected share and a file all give the same code. Even listing the
    // file as a folder reports the logon failure, so the logon is settled before the kind of path
    // matters.
    for (const std::string& path :
         {server.Unc("share"), server.Unc("protected"), server.Unc("share\\seen.txt")}) {
        CountingSink sink;
        EXPECT_EQ(NetworkFileSystem().StatusOf(path).error, kErrorLogonFailure) << path;
        EXPECT_EQ(NetworkFileSystem().ListFolder(path, sink), kErrorLogonFailure) << path;
        EXPECT_EQ(sink.entries, 0) << path;
    }
    EXPECT_EQ(ShareListCode(server.Unc("share")), kErrorLogonFailure);
    // The right password opens both shares again.
    WriteCredentials(server.userName(), server.userPassword());
    CountingSink sink;
    EXPECT_EQ(NetworkFileSystem().ListFolder(server.Unc("protected"), sink), kErrorSuccess);
    EXPECT_EQ(NetworkFileSystem().ListFolder(server.Unc("share"), sink), kErrorSuccess);
    EXPECT_EQ(ShareListCode(server.Unc("share")), kErrorSuccess);
    // A credentials file left behind would change the logon of later tests, which expect to
    // connect as guest.
    test::RemoveTestCredentials();
    std::filesystem::remove(server.guestShareFolder() + "/seen.txt");
}

// A share the logon may not open, or a file it may not read, is no logon failure.
TEST(SmbLogonLive, AShareOrFileTheGuestMayNotOpenIsAccessDenied) {
    test::SambaServer& server = test::TestSambaServer();
    test::RemoveTestCredentials();
    const std::string secret = server.guestShareFolder() + "/secret.txt";
    test::WriteFile(secret, "x");
    // Only the owner of the file may read it, so the guest gets into the share but not into this
    // file.
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    CountingSink sink;
    EXPECT_EQ(NetworkFileSystem().ListFolder(server.Unc("protected"), sink), kErrorAccessDenied);
    // The list of shares belongs to the server and not to the share in the path, so the guest gets
    // it although the share itself stays closed.
    EXPECT_EQ(ShareListCode(server.Unc("protected")), kErrorSuccess);
    EXPECT_EQ(NetworkFileSystem().OpenForReading(server.Unc("share\\secret.txt")).error(),
              kErrorAccessDenied);
    std::filesystem::remove(secret);
}

// Without a credentials file the program connects as guest. A server that maps no one to
// its guest account but lets anonymous sessions open its guest share is still reached that
// way; one that admits neither refuses the guest logon. The user's own logon gets into both.
TEST(SmbLogonLive, AServerThatAdmitsNoGuestsRefusesTheGuestLogon) {
    test::SambaServer& shared = test::TestSambaServer();  // the environment's settings
    const struct {
        const char* name;
        bool refuseAnonymous;
        ErrorCode guestCode;
    } cases[] = {
        {"no guest account, anonymous sessions", false, kErrorSuccess},
        {"neither guests nor anonymous sessions", true, kErrorGuestLogonBlocked},
    };
    for (const auto& c : cases) {
        std::string error;
        test::SambaServer::Options options;
        options.refuseGuests = true;
        options.refuseAnonymous = c.refuseAnonymous;
        std::unique_ptr<test::SambaServer> strict = test::SambaServer::Start(options, error);
        // This assertion comes before the client is pointed at the new server, so leaving the test
        // here keeps the common settings intact.
        ASSERT_TRUE(strict) << error;
        SmbClientSettings settings;
        settings.port = strict->port();
        // Applies to the whole process: the calls below take no settings, and until the port is
        // put back they reach the strict server.
        ConfigureSmbClient(settings);

        // The guest goes first, without a file; the user's logon follows and must work on the same
        // server even when guests are turned away.
        test::RemoveTestCredentials();
        CountingSink sink;
        EXPECT_EQ(NetworkFileSystem().ListFolder(strict->Unc("share"), sink), c.guestCode)
            << c.name;
        EXPECT_EQ(ShareListCode(strict->Unc("share")), c.guestCode) << c.name;
        WriteCredentials(strict->userName(), strict->userPassword());
        EXPECT_EQ(NetworkFileSystem().ListFolder(strict->Unc("protected"), sink), kErrorSuccess)
            << c.name;
        EXPECT_EQ(ShareListCode(strict->Unc("share")), kErrorSuccess) << c.name;
        test::RemoveTestCredentials();

        strict.reset();
        settings.port = shared.port();
        // Later tests expect the common server, and the port of the strict one is dead once it has
        // been stopped.
        ConfigureSmbClient(settings);
    }
}

// A credentials file refused between the check before a call and the connection the call
// makes: the connection carries no names and the failure is the file's.
TEST(SmbLogonLive, AFileRefusedWhileConnectingIsNoGuestLogonEither) {
    test::SambaServer& server = test::TestSambaServer();
    // Refuses only when asked for a logon and overrides no earlier check, so the refusal first
    // shows while the connection is being made. User and password stay unset.
    class RefusedWhileConnecting final : public SmbAuthenticator {
      public:
        bool UseKerberos() const override { return false; }
        SmbLogon LogonFor(std::string_view, std::string_view) override {
            SmbLogon refused;
            refused.refusal = kErrorCredentialsForeignOwner;
            return refused;
        }
    };
    SmbClientSettings settings;
    settings.port = server.port();
    settings.authenticator = std::make_shared<RefusedWhileConnecting>();
    ConfigureSmbClient(settings);
    CountingSink sink;
    // The guest would get access denied on this share, so the different code proves that the
    // reason of the refusal came through and that no guest logon was tried in its place.
    EXPECT_EQ(NetworkFileSystem().ListFolder(server.Unc("protected"), sink),
              kErrorCredentialsForeignOwner);
    EXPECT_EQ(ShareListCode(server.Unc("protected")), kErrorCredentialsForeignOwner);
    // Takes the refusing authenticator out again; left in the settings, it would go on refusing
    // logons in later tests.
    settings.authenticator = nullptr;
    ConfigureSmbClient(settings);
}

}  // namespace
}  // namespace twinfold
