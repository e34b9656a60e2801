// Folders on a share of the test Samba server that the user may not list. The server maps
// us to its guest, nobody, so the share's folders are closed with ordinary permissions.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/ResultTree.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "tests/support/SambaServer.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

// Collects the paths of folders reported as not listed, so the test can hold them against
// AnalysisResult::notListed; progress, status and write errors are dropped.
class NotListedSink : public EngineSink {
  public:
    void EngineProgress(int64_t, int64_t) override {}
    void EngineNoConnect(int side, ErrorCode) override { noConnect.push_back(side); }
    void EngineStatus(const FileReport&) override {}
    void EngineWriteError(const FileReport&) override {}
    void EngineFolderNotListed(const std::string& path, ErrorCode) override {
        notListed.push_back(path);
    }

    std::vector<int> noConnect;
    std::vector<std::string> notListed;
};

TEST(AnalysisOverSmb, ShareFoldersThatCannotBeListed) {
    test::SambaServer& server = test::TestSambaServer();
    const std::string name = "not-listed";
    const std::string shareDir = server.guestShareFolder() + "/" + name;
    // A failed ASSERT returns before the cleanup at the end of the test, so the folder may still
    // be there from an earlier run.
    test::RemoveTree(shareDir);
    test::WriteFile(shareDir + "/open/a.txt", "a");
    // No time is set here, so this file carries the present time and beats the left one from
    // 1600000000. If the folder were read as empty instead, the left b.txt would look like a file
    // to copy to the share.
    test::WriteFile(shareDir + "/locked/b.txt", "newer on the share");
    ASSERT_EQ(chmod(shareDir.c_str(), 0777), 0);
    ASSERT_EQ(chmod((shareDir + "/open").c_str(), 0777), 0);
    // 0333 grants write and enter but no read.
    ASSERT_EQ(chmod((shareDir + "/locked").c_str(), 0333), 0);  // entered, not listed
    TempDir dir;
    test::WriteFile(dir / "L/locked/b.txt", "older on the left");
    test::SetMTime(dir / "L/locked/b.txt", 1600000000);

    Job job;
    job.SyncName = "Share";
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = dir / "L";
    job.RFolder.DeviceType = FolderSource::kNetwork;
    const std::string root = server.Unc("share\\" + name);

    // The probe opens the folder itself: one that exists but cannot be listed would
    // otherwise scan as empty.
    job.RFolder.FolerAllName = root + "\\locked";
    EXPECT_NE(ProbeNetworkFolder(job.RFolder), kErrorSuccess);
    {
        // A root that cannot be listed ends the analysis without a tree. This sink and result live
        // in their own scope, so nothing they hold reaches the second analysis below.
        NotListedSink sink;
        const AnalysisResult result = RunAnalysis(job, sink);
        EXPECT_EQ(result.noConnect, kRightUnreachable);
        EXPECT_NE(result.noConnectCode, kErrorSuccess);
        EXPECT_FALSE(result.tree);
    }

    job.RFolder.FolerAllName = root;
    EXPECT_EQ(ProbeNetworkFolder(job.RFolder), kErrorSuccess);
    NotListedSink sink;
    const AnalysisResult result = RunAnalysis(job, sink);
    ASSERT_EQ(result.noConnect, 0);
    ASSERT_TRUE(result.tree);
    // A closed folder below the root does not stop the analysis: it is reported once, with its
    // full path, and "open" is not reported.
    ASSERT_EQ(result.notListed.size(), 1u);
    EXPECT_EQ(result.notListed[0].path, root + "\\locked");
    EXPECT_NE(result.notListed[0].code, kErrorSuccess);
    EXPECT_EQ(sink.notListed, std::vector<std::string>{root + "\\locked"});
    for (const auto& node : result.tree->Children) {
        if (node->Name == "locked") {
            // The left side does hold locked/b.txt, yet no node is made for it: with the share's
            // half unknown there is nothing to compare it with.
            EXPECT_EQ(node->ChildCount, 0) << "nothing is copied into it";
            EXPECT_EQ(node->LeftChanges + node->RightChanges, 0);
        }
    }
    test::RemoveTree(shareDir);
}

}  // namespace
}  // namespace twinfold
