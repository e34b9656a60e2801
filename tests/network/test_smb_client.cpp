/*
 * Runs the SMB client against a live Samba server: listing from several threads at once, and
 * reading on through a handle whose connections were reset. The two server tests share the guest
 * folder but use different names in it, so neither depends on what the other leaves. The last test
 * checks only the translation of errno values and asks for no server.
 */
#include "network/SmbClient.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/NetworkFolders.h"
#include "network/SmbFileSystem.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// The analysis thread and the user-interface thread may enumerate and scan at the same time,
// each with its own context.
TEST(SmbClient, ThreadsEnumerateAndListAtTheSameTime) {
    test::SambaServer& server = test::TestSambaServer();
    test::RemoveTestCredentials();
    const std::string local = server.guestShareFolder() + "/concurrent";
    for (int i = 0; i < 20; ++i) {
        test::MakeDirs(local + "/folder" + std::to_string(i));
    }
    const std::string share = server.Unc("share");

    // The workers only count, and the one check follows the joins. A round can add two failures,
    // one for each call.
    std::atomic<int> failures{0};
    auto work = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            const ShareList shares = EnumServerShares(share);
            // A short list counts as a failure even when the code reports success.
            if (shares.code != kErrorSuccess || shares.shares.size() != 2) {
                ++failures;
            }
            if (ListNetSubfolders(server.Unc("share\\concurrent")).size() != 20) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(work, 15);
    }
    // The calling thread works too: five threads with 15 rounds each make 75 rounds.
    work(15);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// An open handle keeps the context it was opened with: new settings or a reset reach only
// the connections made afterwards.
TEST(SmbClient, OpenHandlesOutliveAResetOfTheirThreadsContext) {
    test::SambaServer& server = test::TestSambaServer();
    // 1 MiB against a 4096-byte buffer: the first read takes at most 1/256 of the file, so the
    // rest must come after the reset.
    const std::string content(1 << 20, 'z');
    test::WriteFile(server.guestShareFolder() + "/kept-open.bin", content);

    Opened<FileReader> reader =
        NetworkFileSystem().OpenForReading(server.Unc("share\\kept-open.bin"));
    ASSERT_EQ(reader.error(), kErrorSuccess);
    char buffer[4096];
    IoResult got = reader.value()->Read(buffer, sizeof buffer);
    ASSERT_EQ(got.error(), kErrorSuccess);
    size_t total = got.value();

    ResetSmbConnections();
    EXPECT_TRUE(NetworkFileSystem().FolderExists(server.Unc("share")));  // a new context
    // The count alone ends the loop, so the error is checked after it.
    while ((got = reader.value()->Read(buffer, sizeof buffer)).value() > 0) {
        total += got.value();
    }
    EXPECT_EQ(got.error(), kErrorSuccess);
    EXPECT_EQ(total, content.size());

    // Dropped on another thread than the one that opened it.
    std::thread([&] { reader.value().reset(); }).join();
}

TEST(SmbClient, MapsLibraryErrorsOntoWin32Codes) {
    const struct {
        int err;
        ErrorCode code;
    } cases[] = {
        {EACCES, kErrorAccessDenied},    {EPERM, kErrorAccessDenied},
        {ENOMEM, kErrorNotEnoughMemory}, {ENOENT, kErrorFileNotFound},
        {ECONNREFUSED, kErrorNoNetwork}, {ETIMEDOUT, kErrorNoNetwork},
        {ECONNRESET, kErrorNoNetwork},   {EHOSTUNREACH, kErrorNoNetwork},
        {EEXIST, kErrorAlreadyExists},   {ENOTEMPTY, kErrorDirNotEmpty},
        {EBUSY, kErrorSharingViolation},
    };
    for (const auto& c : cases) {
        // The errno is printed because several rows expect the same code.
        EXPECT_EQ(Win32CodeFromSmbErrno(c.err), c.code) << c.err;
    }
}

}  // namespace
}  // namespace twinfold
