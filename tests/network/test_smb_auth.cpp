#include "network/SmbAuth.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "network/SmbFileSystem.h"
#include "network/UNetFile.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

class CountingSink final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry&) override { ++entries; }
    int entries = 0;
};

// Sets an environment variable for the length of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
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

void WriteWithMode(const std::string& path, const std::string& content, mode_t mode) {
    test::WriteFile(path, content);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(SmbCredentialsFile, ReadsNameDomainAndPassword) {
    TempDir dir;
    const std::string path = dir / "smb-credentials";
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
        EXPECT_EQ(file.note.find("pw-123"), std::string::npos) << c.name;
        if (c.status == CredentialsFile::kRefused) {
            EXPECT_FALSE(file.note.empty()) << c.name;
            EXPECT_TRUE(file.logon.password.empty()) << c.name;
        }
    }
    EXPECT_EQ(ReadSmbCredentialsFile(dir / "absent").status, CredentialsFile::kAbsent);
    test::MakeDirs(dir / "folder");
    EXPECT_EQ(ReadSmbCredentialsFile(dir / "folder").status, CredentialsFile::kRefused);
}

TEST(SmbCredentialsFile, LivesInTheUsersConfigurationFolder) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ(SmbCredentialsPath(), "/somewhere/config/Twinfold/smb-credentials");
    }
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(SmbCredentialsPath(), "/home/alice/.config/Twinfold/smb-credentials");
}

TEST(KerberosTicketCache, IsFoundThroughKrb5ccnameOrTheDefaultFile) {
    TempDir dir;
    test::WriteFile(dir / "krb5cc", "ticket");
    {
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
    ScopedEnv cache("KRB5CCNAME", "KEYRING:persistent:0");
    EXPECT_TRUE(HasKerberosTicketCache());
}

TEST(UserSmbAuthenticator, UsesTheCredentialsFileElseGuest) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    ScopedEnv cache("KRB5CCNAME", ("FILE:" + (dir / "none")).c_str());
    UserSmbAuthenticator authenticator;
    EXPECT_FALSE(authenticator.UseKerberos());
    EXPECT_EQ(authenticator.LogonFor("srv", "share").user, GuestLogon().user);

    WriteWithMode(dir / "Twinfold/smb-credentials", "username=bob\npassword=pw\ndomain=D\n", 0600);
    const SmbLogon logon = authenticator.LogonFor("srv", "share");
    EXPECT_EQ(logon.user, "bob");
    EXPECT_EQ(logon.password, "pw");
    EXPECT_EQ(logon.domain, "D");

    ASSERT_EQ(chmod((dir / "Twinfold/smb-credentials").c_str(), 0644), 0);
    EXPECT_EQ(authenticator.LogonFor("srv", "share").user, GuestLogon().user);
}

// The protected share opens only with the user's credentials file, and only while that
// file is private to the user.
TEST(SmbLogonLive, TheProtectedShareOpensOnlyWithAPrivateCredentialsFile) {
    test::SambaServer& server = test::TestSambaServer();
    test::WriteFile(server.userShareFolder() + "/inside.txt", "x");
    const std::string share = server.Unc("protected");
    const struct {
        const char* name;
        int mode;  // -1: no file
        int code;
    } cases[] = {
        {"guest", -1, kErrorAccessDenied},
        {"private file", 0600, kErrorSuccess},
        {"file others may read", 0644, kErrorAccessDenied},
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

}  // namespace
}  // namespace twinfold
