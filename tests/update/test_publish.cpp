// "twinfold-cli publish" as a real process: the keys it makes and the release it signs are
// what the update check and the updater accept.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>

#include "platform/Signature.h"
#include "settings/UpdateSettings.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// Runs the command-line program through a shell, then checks the files it leaves with the
// library's own verify and parse functions. A test first runs keygen, takes the public key from
// the first line printed, and keeps the secret key in a file that later sign runs name. Signing
// writes Update.ini and its signature into the release folder, and the tests read both back from
// there. Exit status and output travel together so that a failed run can show what the program
// said.
struct CliRun {
    // Stays -1 when the shell could not be started, so it matches no real exit code.
    int status = -1;
    std::string output;
};

// The arguments reach the shell as they are, so callers put paths in single quotes. Errors are
// merged into the output, where a failing assertion prints them.
CliRun RunCli(const std::string& arguments) {
    CliRun run;
    FILE* child = popen((std::string(TWINFOLD_CLI_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (child == nullptr) return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) run.output.append(buffer, n);
    // Comes after the read loop has met end of file: closing the pipe earlier could break a child
    // that is still writing. It also waits for the child, which gives the status.
    const int status = pclose(child);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Publish, KeygenWritesAPrivateKeyAndNeverReplacesOne) {
    test::TempDir dir;
    const std::string keyFile = dir / "release.key";
    const CliRun made = RunCli("publish keygen '" + keyFile + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    // The key is the first line alone, without its newline; whatever keygen prints after it is
    // ignored.
    const std::string publicKey = made.output.substr(0, made.output.find('\n'));
    EXPECT_TRUE(IsPublicKeyText(publicKey));
    // The mask drops any file type bits, leaving permissions that must be exactly read and write
    // for the owner.
    EXPECT_EQ(test::ModeOf(keyFile) & 07777, 0600u);
    const std::string secret = test::ReadFile(keyFile);
    EXPECT_EQ(PublicKeyOfSecretKey(secret), publicKey);

    // Same path again. The status alone would not do, since a run could fail after truncating the
    // file, so the content is compared too.
    const CliRun again = RunCli("publish keygen '" + keyFile + "'");
    EXPECT_NE(again.status, 0);
    EXPECT_EQ(test::ReadFile(keyFile), secret);
}

TEST(Publish, SignListsAndSignsEveryFile) {
    // The key lives in a folder of its own, or signing would find it among the release files.
    test::TempDir keys, release;
    const std::string keyFile = keys / "release.key";
    const CliRun made = RunCli("publish keygen '" + keyFile + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string publicKey = made.output.substr(0, made.output.find('\n'));
    test::WriteFile(release / "Twinfold", "program");
    // This mode bit is what later puts the program, and not the text file, among the executable
    // keys.
    ASSERT_EQ(chmod((release / "Twinfold").c_str(), 0755), 0);
    test::WriteFile(release / "doc/read me.txt", "notes");
    // Must be overwritten, and must not be listed as a release file itself.
    test::WriteFile(release / "Update.ini", "stale");

    // The base address has no slash at its end here, while later runs give one; the expected
    // addresses show that signing adds it.
    const CliRun signedRun = RunCli("publish sign --key '" + keyFile +
                                    "' --base-url https://example.org/update/Twinfold --version "
                                    "1.0.9.0 '" +
                                    release.path() + "'");
    ASSERT_EQ(signedRun.status, 0) << signedRun.output;
    const std::string ini = test::ReadFile(release / "Update.ini");
    EXPECT_EQ(VerifyBytes(publicKey, ini, test::ReadFile(release / "Update.ini.sig")),
              SignatureCheck::kValid);
    const UpdateDescription description = ParseUpdateDescription(QByteArray::fromStdString(ini));
    EXPECT_EQ(description.version, u"1.0.9.0");
    // Two files, with neither Update.ini nor a signature counted. It asserts because the lines
    // below index both entries.
    ASSERT_EQ(description.files.size(), 2);
    EXPECT_EQ(description.files[0].address, u"https://example.org/update/Twinfold/Twinfold");
    EXPECT_EQ(description.files[1].address,
              u"https://example.org/update/Twinfold/doc/read%20me.txt");
    EXPECT_TRUE(description.executableKeys.contains(description.files[0].key.toLower()));
    EXPECT_FALSE(description.executableKeys.contains(description.files[1].key.toLower()));
    // Steps through the description's files alongside the names, so the names must stand in the
    // order the description lists them.
    int index = 0;
    for (const char* name : {"Twinfold", "doc/read me.txt"}) {
        const std::string signature = test::ReadFile(release / (std::string(name) + ".sig"));
        EXPECT_EQ(VerifyBytes(publicKey, test::ReadFile(release / name), signature),
                  SignatureCheck::kValid)
            << name;
        // The signed description names each file's signature.
        EXPECT_EQ(description.signatureOfKey.value(description.files[index++].key.toLower()),
                  QByteArray::fromStdString(signature))
            << name;
    }

    // A link in the release folder is refused rather than followed.
    ASSERT_EQ(symlink("/etc/passwd", (release / "passwd").c_str()), 0);
    const CliRun withLink =
        RunCli("publish sign --key '" + keyFile +
               "' --base-url https://example.org/u/ --version 1 '" + release.path() + "'");
    EXPECT_NE(withLink.status, 0);
    // A file that is no key signs nothing.
    const CliRun badKey =
        RunCli("publish sign --key '" + (release / "Twinfold") +
               "' --base-url https://example.org/u/ --version 1 '" + release.path() + "'");
    EXPECT_NE(badKey.status, 0);
    // Refused runs leave the earlier description byte for byte as it was.
    EXPECT_EQ(test::ReadFile(release / "Update.ini"), ini);
}

TEST(Publish, TheLowestVersionToReplaceIsSignedWithTheDescription) {
    test::TempDir keys, release;
    const std::string keyFile = keys / "release.key";
    const CliRun made = RunCli("publish keygen '" + keyFile + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string publicKey = made.output.substr(0, made.output.find('\n'));
    test::WriteFile(release / "Twinfold", "program");
    // Ends in a space so that further options or the folder can be appended directly.
    const std::string sign =
        "publish sign --key '" + keyFile + "' --base-url https://example.org/u/ --version 1.0.9.0 ";
    const CliRun signedRun = RunCli(sign + "--min-version 1.0.5.0 '" + release.path() + "'");
    ASSERT_EQ(signedRun.status, 0) << signedRun.output;
    const std::string ini = test::ReadFile(release / "Update.ini");
    EXPECT_EQ(VerifyBytes(publicKey, ini, test::ReadFile(release / "Update.ini.sig")),
              SignatureCheck::kValid);
    const UpdateDescription description = ParseUpdateDescription(QByteArray::fromStdString(ini));
    EXPECT_EQ(description.version, u"1.0.9.0");
    EXPECT_EQ(description.minimumVersion, u"1.0.5.0");

    // Without it, the description names none.
    ASSERT_EQ(RunCli(sign + "'" + release.path() + "'").status, 0);
    EXPECT_TRUE(
        ParseUpdateDescription(QByteArray::fromStdString(test::ReadFile(release / "Update.ini")))
            .minimumVersion.isEmpty());

    // Only numbers the updater can compare.
    for (const char* bad : {"1.0.x", "1..0", ".1", "1.", "''"}) {
        // The value is left unquoted so that '' reaches the program as an empty argument; a truly
        // empty string would vanish in the shell and the folder would be taken for the version.
        const CliRun refused = RunCli(sign + "--min-version " + bad + " '" + release.path() + "'");
        // Exactly 2, so a shell that cannot find the program (127) does not pass as a refusal.
        EXPECT_EQ(refused.status, 2) << bad << ": " << refused.output;
    }
}

}  // namespace
}  // namespace twinfold
