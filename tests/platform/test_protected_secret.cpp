/*
 * Checks that secrets sealed with a per-user key file open again only with that key.
 * ForCurrentUser() finds or makes the key and settles ready() and error(); Protect() then gives
 * Base64 text, and Unprotect() gives back the secret, or nullopt for text that was altered or
 * sealed with another key. The protectors of a test share nothing but the key file, so the order
 * in which they are made decides what each one finds.
 */
#include "platform/ProtectedSecret.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Each test is a user of its own, with a configuration folder of its own.
class ProtectedSecretTest : public ::testing::Test {
  protected:
    TempDir m_dir;
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir / "config"};

    std::string KeyPath() const { return m_dir / "config/Twinfold/user.key"; }
    static SecretProtector Creating() {
        return SecretProtector::ForCurrentUser(SecretProtector::KeyUse::kCreateIfMissing);
    }
    static SecretProtector Reading() {
        return SecretProtector::ForCurrentUser(SecretProtector::KeyUse::kReadExisting);
    }
};

TEST_F(ProtectedSecretTest, MissingKeyIsMadeOnFirstUseReadableByTheUserOnly) {
    // Stops the test before Creating() runs if the key path lies outside the temporary folder, so
    // a real user's key is not touched.
    ASSERT_EQ(UserKeyPath(), KeyPath());
    EXPECT_FALSE(Reading().ready()) << "reading alone makes no key";
    EXPECT_FALSE(fs::exists(KeyPath()));

    const SecretProtector protector = Creating();
    ASSERT_TRUE(protector.ready()) << protector.error();
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(ModeOf(m_dir / "config/Twinfold"), 0700u);
    EXPECT_EQ(fs::file_size(KeyPath()), 32u);

    // The key stays: a second protector opens what the first one protected.
    const std::string sealed = protector.Protect("pw");
    EXPECT_EQ(Reading().Unprotect(sealed), "pw");
}

TEST_F(ProtectedSecretTest, SecretsComeBackExactly) {
    const SecretProtector protector = Creating();
    ASSERT_TRUE(protector.ready());
    // The length 10 counts "nul", the zero byte and "inside" (3 + 1 + 6); without it the string
    // would end at the zero.
    const std::vector<std::string> secrets = {
        "x",
        "hunter2",
        "pässwörd ✓",
        std::string("nul\0inside", 10),
        "\xFF\xFE not utf-8",
        std::string(1000, 'k'),
    };
    for (const std::string& secret : secrets) {
        const std::string sealed = protector.Protect(secret);
        if (secret.size() >= 6) {  // a shorter text may turn up in random Base64 by chance
            EXPECT_EQ(sealed.find(secret), std::string::npos);
        }
        EXPECT_EQ(sealed.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << "the protected form is Base64 text";
        EXPECT_EQ(protector.Unprotect(sealed), secret);
    }
    EXPECT_NE(protector.Protect("same"), protector.Protect("same")) << "a fresh nonce each time";
}

TEST_F(ProtectedSecretTest, ValuesNotProtectedWithThisKeyDoNotOpen) {
    const SecretProtector protector = Creating();
    ASSERT_TRUE(protector.ready());
    std::string altered = protector.Protect("secret");
    // 'A' becomes 'B' and anything else becomes 'A', so the character is sure to change; a fixed
    // 'A' would sometimes leave the text as it was.
    altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
    const std::vector<std::string> values = {
        "",
        "hunter2",                                                   // a password stored in clear
        "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8=",  // Base64, no tag
        altered,
        protector.Protect("secret") + " ",  // trailing text
    };
    for (const std::string& value : values) {
        EXPECT_EQ(protector.Unprotect(value), std::nullopt) << value;
    }
}

TEST_F(ProtectedSecretTest, AnotherUsersKeyDoesNotOpenTheValue) {
    const std::string sealed = Creating().Protect("secret");
    ScopedEnv otherUser("XDG_CONFIG_HOME", m_dir / "other");
    const SecretProtector theirs = Creating();
    ASSERT_TRUE(theirs.ready());
    EXPECT_EQ(theirs.Unprotect(sealed), std::nullopt);
}

TEST_F(ProtectedSecretTest, KeyReadableByOthersIsMadePrivateAgain) {
    ASSERT_TRUE(Creating().ready());
    ASSERT_EQ(chmod(KeyPath().c_str(), 0644), 0);
    // A protector that only reads still tightens the mode, from 0644 to 0600, although it would
    // not make a key.
    EXPECT_TRUE(Reading().ready());
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
}

TEST_F(ProtectedSecretTest, DamagedKeyIsReportedAndNeverReplaced) {
    // Nine bytes, where a key made by Creating() has 32. Creating() fills in a missing key only:
    // replacing this one would leave everything sealed with the old key unopenable.
    WriteFile(KeyPath(), "too short");
    const SecretProtector protector = Creating();
    EXPECT_FALSE(protector.ready());
    EXPECT_NE(protector.error().find("damaged"), std::string::npos) << protector.error();
    EXPECT_TRUE(protector.Protect("secret").empty());
    EXPECT_EQ(ReadFile(KeyPath()), "too short");
}

TEST_F(ProtectedSecretTest, KeyThatCannotBeMadeIsReported) {
    // With a plain file in the way no folder can be made below it, even by root, whom a read-only
    // folder would not stop.
    WriteFile(m_dir / "config", "a file where the configuration folder should be");
    const SecretProtector protector = Creating();
    EXPECT_FALSE(protector.ready());
    EXPECT_NE(protector.error().find("user.key"), std::string::npos) << protector.error();
}

}  // namespace
}  // namespace twinfold
