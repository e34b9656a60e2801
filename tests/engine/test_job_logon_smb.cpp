// A job's stored logon meets the network only through the engine: it is never used. The
// logon the engine does use, when the server refuses it, is reported as what it is.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineTexts.h"
#include "engine/ResultTree.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/FolderSource.h"
#include "network/NetworkFolders.h"
#include "network/SmbClient.h"
#include "network/SmbFileSystem.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "tests/engine/SyncReportRecorder.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

class CountingSink final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry&) override { ++entries; }
    int entries = 0;
};

// Keeps the code of every unreachable side besides the reports.
class CodeRecorder final : public test::SyncReportRecorder {
  public:
    // The base class still records the report, so this recorder can stand in wherever the reports
    // are checked as well.
    void EngineNoConnect(int side, ErrorCode code) override {
        SyncReportRecorder::EngineNoConnect(side, code);
        noConnectCodes.push_back(code);
    }
    std::vector<ErrorCode> noConnectCodes;
};

// Puts a logon in place for the engine's next access. The connections are dropped last, once the
// file has its final content and mode, so that no session opened with an earlier logon answers for
// the new one. A failed ASSERT here leaves only this helper; the calling test goes on.
void WriteCredentials(const std::string& user, const std::string& password, mode_t mode) {
    test::WriteFile(test::TestCredentialsPath(),
                    "username=" + user + "\npassword=" + password + "\n");
    ASSERT_EQ(chmod(test::TestCredentialsPath().c_str(), mode), 0);
    ResetSmbConnections();
}

TEST(SmbLogonLive, TheJobsStoredUserAndPasswordAreNeverUsed) {
    test::SambaServer& server = test::TestSambaServer();
    // Without a credentials file the engine comes as a guest, so the job's own UserName and PWD
    // are the only valid logon around. If the engine used them, the protected share would open and
    // the checks below would fail.
    test::RemoveTestCredentials();
    FolderSource source;
    source.DeviceType = FolderSource::kNetwork;
    source.FolerAllName = server.Unc("protected");
    source.UserName = server.userName();
    source.PWD = server.userPassword();
    // Listing the shares works for the guest, which shows that the server answers. The refusals
    // that follow are therefore about access to this share and not about a server that cannot be
    // reached.
    EXPECT_EQ(EnumServerShares(source.FolerAllName).code, kErrorSuccess);
    EXPECT_NE(ProbeNetworkFolder(source), kErrorSuccess);
    CountingSink sink;
    EXPECT_EQ(NetworkFileSystem().ListFolder(source.FolerAllName, sink), kErrorAccessDenied);
    EXPECT_EQ(sink.entries, 0);
}

// The probe before an analysis says why a share folder cannot be reached: only a folder that
// is not there is "not found".
TEST(SmbLogonLive, TheProbeTellsARefusedLogonFromAMissingFolder) {
    test::SambaServer& server = test::TestSambaServer();
    test::MakeDirs(server.guestShareFolder() + "/there");
    test::WriteFile(server.guestShareFolder() + "/a-file", "x");
    enum Logon { kGuest, kWrongPassword, kFileOthersMayRead };
    const struct {
        const char* name;
        Logon logon;
        std::string folder;
        ErrorCode code;
    } cases[] = {
        {"guest, a folder that is there", kGuest, "share\\there", kErrorSuccess},
        {"guest, a folder that is not there", kGuest, "share\\not-there", kErrorPathNotFound},
        {"guest, a file instead of a folder", kGuest, "share\\a-file", kErrorDirectory},
        {"guest, a share it may not open", kGuest, "protected", kErrorAccessDenied},
        {"a wrong password", kWrongPassword, "share\\there", kErrorLogonFailure},
        {"a credentials file others may read", kFileOthersMayRead, "share\\there",
         kErrorCredentialsOpenToOthers},
    };
    for (const auto& c : cases) {
        if (c.logon == kGuest) {
            test::RemoveTestCredentials();
        } else if (c.logon == kWrongPassword) {
            // Adding a letter to the real password makes it wrong whatever the server's password
            // is.
            WriteCredentials(server.userName(), server.userPassword() + "x", 0600);
        } else {
            // User and password are right here; only the mode 0644 differs from a usable file, so
            // the expected code can come from nothing else.
            WriteCredentials(server.userName(), server.userPassword(), 0644);
        }
        Job job;
        job.LFolder.DeviceType = FolderSource::kLocal;
        // The left side is a local folder that exists, so a side reported as unreachable can only
        // be the right one.
        job.LFolder.FolerAllName = server.root();
        job.RFolder.DeviceType = FolderSource::kNetwork;
        job.RFolder.FolerAllName = server.Unc(c.folder);
        // Starts as a value no case expects. The first case thus passes only if the check writes
        // kErrorSuccess itself, not because the variable happened to hold it.
        ErrorCode code = ErrorCode::FromNumber(-1);
        const int side = CheckFoldersReachable(job, ProbeNetworkFolder, &code);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(side, c.code == kErrorSuccess ? 0 : kRightUnreachable) << c.name;
    }
    // The credentials file outlives a test, so it is removed to let the next one start as a guest.
    test::RemoveTestCredentials();
    std::filesystem::remove_all(server.guestShareFolder() + "/there");
    std::filesystem::remove(server.guestShareFolder() + "/a-file");
}

// What the user reads when the logon is refused: the logon, and the file to mend it in.
TEST(SmbLogonLive, ARefusedLogonReadsAsOneInTheAnalysisAndTheRun) {
    test::SambaServer& server = test::TestSambaServer();
    test::TempDir dir;
    const std::string shareFolder = server.guestShareFolder() + "/logon-run";
    test::RemoveTree(shareFolder);
    test::MakeDirs(shareFolder);
    // The guest may write here, so a copy that fails in the run fails for the logon and not for
    // the folder's permissions.
    ASSERT_EQ(chmod(shareFolder.c_str(), 0777), 0);
    test::MakeDirs(dir / "L");
    test::WriteFile(dir / "L/a.txt", "a");
    Job job;
    job.SyncName = "Logon";
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = dir / "L";
    job.RFolder.DeviceType = FolderSource::kNetwork;
    job.RFolder.FolerAllName = server.Unc("share\\logon-run");

    // The analysis runs as a guest and succeeds, which gives the run a tree with a.txt to copy to
    // the right.
    test::RemoveTestCredentials();
    CodeRecorder analysed;
    AnalysisResult result = RunAnalysis(job, analysed);
    ASSERT_EQ(result.noConnect, 0);
    ASSERT_TRUE(result.tree);

    // The password goes wrong between the analysis and the run.
    WriteCredentials(server.userName(), "not-the-password", 0600);
    // The rows come from the tree already in memory, so the wrong password first matters when the
    // run itself goes to the share.
    auto rows = RebuildRows(job, *result.tree, kFilterChanges);
    CodeRecorder ran;
    SyncRun run(PlanSync(*rows).items, dir / "data", job, ran);
    run.Run();
    EXPECT_EQ(ran.noConnectCodes, std::vector<ErrorCode>{kErrorLogonFailure});
    // The loop skips reports without an error and would pass on an empty list. This flag makes
    // sure that at least one failure was reported and checked.
    bool failed = false;
    for (const FileReport& report : ran.reports) {
        if (report.kind == kStatusCopied) ADD_FAILURE() << "copied " << report.text;
        if (report.error == kErrorSuccess) continue;
        failed = true;
        EXPECT_EQ(report.error, kErrorLogonFailure);
        const std::string line = FailureLogLine(report);
        EXPECT_NE(line.find("refused the logon"), std::string::npos) << line;
        EXPECT_NE(line.find(SmbCredentialsPath()), std::string::npos) << line;
    }
    EXPECT_TRUE(failed);
    // Looks at the server's disk directly, so the result does not hang on what the run reported.
    EXPECT_FALSE(std::filesystem::exists(shareFolder + "/a.txt"));

    // A new recorder keeps the codes of the second analysis apart from those of the run. The wrong
    // password is still in place, so this time the analysis itself must stop at the right side.
    CodeRecorder again;
    result = RunAnalysis(job, again);
    EXPECT_EQ(result.noConnect, kRightUnreachable);
    EXPECT_EQ(again.noConnectCodes, std::vector<ErrorCode>{kErrorLogonFailure});
    const std::string reason = UnreachableReason(kErrorLogonFailure);
    EXPECT_EQ(reason.find("no such folder"), std::string::npos) << reason;
    EXPECT_NE(reason.find(SmbCredentialsPath()), std::string::npos) << reason;
    test::RemoveTestCredentials();
    test::RemoveTree(shareFolder);
}

}  // namespace
}  // namespace twinfold
