// A job's stored logon meets the network only through the engine: it is never used.

#include <string>

#include <gtest/gtest.h>

#include "engine/UFileAnalyze.h"
#include "jobs/UTFolderSource.h"
#include "network/SmbFileSystem.h"
#include "network/UNetFile.h"
#include "platform/FileSystem.h"
#include "tests/support/SambaTestEnvironment.h"

namespace twinfold {
namespace {

class CountingSink final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry&) override { ++entries; }
    int entries = 0;
};

TEST(SmbLogonLive, TheJobsStoredUserAndPasswordAreNeverUsed) {
    test::SambaServer& server = test::TestSambaServer();
    test::RemoveTestCredentials();
    TFolderSource source;
    source.DeviceType = TFolderSource::kNetwork;
    source.FolerAllName = server.Unc("protected");
    source.UserName = server.userName();
    source.PWD = server.userPassword();
    EXPECT_EQ(EnumServerShares(source.FolerAllName).code, kErrorSuccess);
    EXPECT_NE(ProbeNetworkFolder(source), kErrorSuccess);
    CountingSink sink;
    EXPECT_EQ(NetworkFileSystem().ListFolder(source.FolerAllName, sink), kErrorAccessDenied);
    EXPECT_EQ(sink.entries, 0);
}

}  // namespace
}  // namespace twinfold
