/*
 * Runs the share enumerator against a live Samba server and checks what it lists, how reads are
 * cut into batches and how failure shows. A test opens an enumeration from a server record, or
 * from null for the top level, then reads it with Next until a code other than kErrorSuccess comes
 * back. The shares of the common test server are fixed expectations here, so adding one to it
 * breaks the exact list and the count of three.
 */
#include "network/NetEnum.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "tests/support/SambaTestEnvironment.h"

namespace twinfold {
namespace {

// The display type says domain although the path names a server; Open is expected to list the
// shares all the same.
NetResource ServerRecord(const std::string& path) {
    return NetResource{kResourceGlobalNet, kResourceTypeDiskAndPrint, kDisplayDomain,
                       kUsageContainer, path};
}

TEST(SmbNetEnumerator, GivesTheSharesOfAServerWithTheirTypes) {
    test::SambaServer& server = test::TestSambaServer();
    const NetResource record = ServerRecord("\\\\" + server.host());
    std::unique_ptr<NetEnumeration> enumeration;
    ASSERT_EQ(SmbNetEnumerator().Open(kResourceGlobalNet, kResourceTypeAny, kUsageAll, &record,
                                      enumeration),
              kErrorSuccess);
    std::vector<std::string> seen;
    std::vector<NetResource> entries;
    ErrorCode code;
    // With a count of one, a successful read must give exactly one entry. The last code outlives
    // the loop, so the check below it can tell the normal end from a failure.
    while ((code = enumeration->Next(1, 16000, entries)) == kErrorSuccess) {
        ASSERT_EQ(entries.size(), 1u);
        const NetResource& share = entries.front();
        EXPECT_EQ(share.displayType, kDisplayShare);
        seen.push_back(share.remoteName + (share.type == kResourceTypeDisk    ? " disk"
                                           : share.type == kResourceTypePrint ? " print"
                                                                              : " other"));
    }
    EXPECT_EQ(code, kErrorNoMoreItems);
    EXPECT_EQ(enumeration->Close(), kErrorSuccess);
    // The server's order is not part of the contract, so the names are sorted before the exact
    // comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{server.Unc("printer") + " print",
                                              server.Unc("protected") + " disk",
                                              server.Unc("share") + " disk"}));  // no IPC$
}

TEST(SmbNetEnumerator, FillsBatchesAsTheBufferAllows) {
    test::SambaServer& server = test::TestSambaServer();
    const NetResource record = ServerRecord("\\\\" + server.host());
    std::unique_ptr<NetEnumeration> enumeration;
    ASSERT_EQ(SmbNetEnumerator().Open(kResourceGlobalNet, kResourceTypeAny, kUsageAll, &record,
                                      enumeration),
              kErrorSuccess);
    std::vector<NetResource> entries;
    // Ten bytes cannot hold one entry: the read reports more data and delivers nothing. It also
    // loses nothing, since the next read still gives all three shares.
    EXPECT_EQ(enumeration->Next(kAsManyAsFit, 10, entries), kErrorMoreData);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(enumeration->Next(kAsManyAsFit, 8192, entries), kErrorSuccess);
    EXPECT_EQ(entries.size(), 3u);
    // The end is reported by a read of its own, not together with the last batch.
    EXPECT_EQ(enumeration->Next(kAsManyAsFit, 8192, entries), kErrorNoMoreItems);
}

TEST(SmbNetEnumerator, OneProviderStandsForTheSmbNetwork) {
    std::unique_ptr<NetEnumeration> top;
    ASSERT_EQ(SmbNetEnumerator().Open(kResourceGlobalNet, kResourceTypeDisk, kUsageContainer,
                                      nullptr, top),
              kErrorSuccess);
    std::vector<NetResource> providers;
    ASSERT_EQ(top->Next(kAsManyAsFit, 8192, providers), kErrorSuccess);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].displayType, kDisplayNetwork);
    EXPECT_EQ(top->Next(kAsManyAsFit, 8192, providers), kErrorNoMoreItems);
    EXPECT_EQ(top->Close(), kErrorSuccess);
}

TEST(SmbNetEnumerator, AServerThatCannotBeReachedIsNoNetwork) {
    test::TestSambaServer();
    // The first address has nothing listening, the second name cannot resolve. Both must already
    // fail in Open, with the same code.
    for (const char* server : {"\\\\127.0.0.3", "\\\\no-such-host.invalid"}) {
        const NetResource record = ServerRecord(server);
        std::unique_ptr<NetEnumeration> enumeration;
        EXPECT_EQ(SmbNetEnumerator().Open(kResourceGlobalNet, kResourceTypeAny, kUsageAll, &record,
                                          enumeration),
                  kErrorNoNetwork)
            << server;
    }
}

}  // namespace
}  // namespace twinfold
