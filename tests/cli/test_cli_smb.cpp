// twinfold-cli with its right folder on a share of the test Samba server.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/ShellQuote.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Syncs in both directions with the share, then analyzes to show that nothing is left to do, and
// finally tries a share that can't be opened.
TEST(CliOverSmb, SyncThenAnalyzeFindsNothingLeft) {
    test::SambaServer& server = test::TestSambaServer();
    const std::string shareDir = server.guestShareFolder() + "/cli";
    // Clears what an earlier run may have left, as a failed assertion returns before the cleanup
    // at the end.
    test::RemoveTree(shareDir);
    test::MakeDirs(shareDir);
    // Lets the server write here even if it serves guests under another account.
    fs::permissions(shareDir, fs::perms::all, fs::perm_options::add);
    TempDir dir;
    test::WriteFile(dir / "L/a.txt", "to the share");
    test::WriteFile(dir / "L/sub/b.txt", "deeper");
    test::WriteFile(shareDir + "/c.txt", "from the share");
    fs::permissions(shareDir + "/c.txt", fs::perms::all, fs::perm_options::add);

    // The program reaches the server's port through its setting.
    const std::string prefix = "TWINFOLD_SMB_PORT=" + std::to_string(server.port()) +
                               " TWINFOLD_HOME=" + test::ShellQuoted(dir / "home") + " " +
                               test::ShellQuoted(TWINFOLD_CLI_PATH) + " ";
    // Returns the exit status, or -1 if the shell did not exit normally. The arguments go to the
    // shell as they are, so callers quote paths. Each call overwrites out and err; read them
    // before the next one.
    const auto run = [&](const std::string& args) {
        const std::string command = prefix + args + " >" + test::ShellQuoted(dir / "out") + " 2>" +
                                    test::ShellQuoted(dir / "err");
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    // The same folder in both spellings. The first pass copies the files; the second finds them in
    // place and must still succeed.
    for (const std::string& right :
         {server.Unc("share\\cli"), std::string("smb://127.0.0.1/share/cli")}) {
        SCOPED_TRACE(right);
        ASSERT_EQ(run("sync " + test::ShellQuoted(dir / "L") + " " + test::ShellQuoted(right) +
                      " --json"),
                  0)
            << test::ReadFile(dir / "err");
        ASSERT_EQ(run("analyze " + test::ShellQuoted(dir / "L") + " " + test::ShellQuoted(right) +
                      " --json"),
                  0)
            << test::ReadFile(dir / "err");
        const std::string json = test::ReadFile(dir / "out");
        // The three files are a.txt, sub/b.txt and c.txt, counted once each although both sides
        // now hold them.
        EXPECT_NE(json.find("\"fileCount\":3,\"leftChanges\":0,\"rightChanges\":0"),
                  std::string::npos)
            << json;
    }
    // Read straight from the server's disk, not through the program.
    EXPECT_EQ(test::ReadFile(shareDir + "/sub/b.txt"), "deeper");
    EXPECT_EQ(test::ReadFile(dir / "L/c.txt"), "from the share");

    // No credentials are given, so the connection fails and the run ends with status 3.
    EXPECT_EQ(run("analyze " + test::ShellQuoted(dir / "L") + " " +
                  test::ShellQuoted(server.Unc("protected"))),
              3);
    EXPECT_NE(test::ReadFile(dir / "err").find("Cann't connect the right folder!"),
              std::string::npos);
    test::RemoveTree(shareDir);
}

}  // namespace
}  // namespace twinfold
