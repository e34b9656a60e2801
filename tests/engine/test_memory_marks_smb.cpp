// The marks of the last run's memory with the right folder on a share of the test Samba
// server: the share's listing gives each file's id, so renames there are told from new files.

#include <string>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "jobs/Job.h"
#include "tests/engine/MemoryScenarios.h"
#include "tests/support/SambaServer.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::MarksScenario;

class MemoryMarksShare : public ::testing::TestWithParam<MarksScenario> {
  protected:
    MemoryMarksShare() {
        job.SyncName = "Share";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = dir / "L";
        job.RFolder.DeviceType = FolderSource::kNetwork;
        job.RFolder.FolerAllName = server.Unc("share\\memory-marks");
    }
    ~MemoryMarksShare() override { test::RemoveTree(shareFolder); }

    test::SambaServer& server = test::TestSambaServer();
    const std::string shareFolder = server.guestShareFolder() + "/memory-marks";
    test::TempDir dir;
    Job job;
};

TEST_P(MemoryMarksShare, WithMemory) {
    test::RunMarksScenario(GetParam(), job, dir / "L", shareFolder, dir / "data", true);
}

TEST_P(MemoryMarksShare, WithoutMemory) {
    test::RunMarksScenario(GetParam(), job, dir / "L", shareFolder, dir / "data", false);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MemoryMarksShare, ::testing::ValuesIn(test::MarksScenarios()),
                         [](const auto& scenario) { return std::string(scenario.param.name); });

}  // namespace
}  // namespace twinfold
