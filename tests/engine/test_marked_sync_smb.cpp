// The scenarios of marked items with the right folder on a share of the test Samba server:
// the moves into __Save__ go to the data folder, the renames and kept versions are made on
// the share.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/MarkedScenarios.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

namespace fs = std::filesystem;

class MarkedSyncOverSmb : public ::testing::TestWithParam<test::MarkedScenario> {
  protected:
    MarkedSyncOverSmb() : server(test::TestSambaServer()) {
        shareDir = server.guestShareFolder() + "/marked-" + GetParam().name;
        test::RemoveTree(shareDir);
        test::MakeDirs(shareDir);
        test::MakeDirs(dir / "L");
        job.SyncName = "Marked";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "L";
        job.RFolder.DeviceType = FolderSource::kNetwork;
        job.RFolder.FolerAllName = server.Unc("share\\marked-" + GetParam().name);
    }
    ~MarkedSyncOverSmb() override { test::RemoveTree(shareDir); }

    // The share's files are made here as root; the guest the server maps us to must be able
    // to change them, as a user's own files on a share would be.
    void OpenUpShareFolder() const {
        for (const auto& e : fs::recursive_directory_iterator(shareDir)) {
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
        }
        fs::permissions(shareDir, fs::perms::all, fs::perm_options::add);
    }

    test::SambaServer& server;
    test::TempDir dir;
    std::string shareDir;
    Job job;
};

TEST_P(MarkedSyncOverSmb, WithTheRightFolderOnAShare) {
    test::ScenarioPair pair{dir / "L", shareDir, dir / "data", job,
                            [this] { OpenUpShareFolder(); }};
    test::RunMarkedScenario(GetParam(), pair);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MarkedSyncOverSmb, ::testing::ValuesIn(test::MarkedScenarios()),
                         [](const auto& scenario) { return scenario.param.name; });

}  // namespace
}  // namespace twinfold
