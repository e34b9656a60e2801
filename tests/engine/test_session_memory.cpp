// The memory of the last run through a job's session: stored after every synchronisation with
// what the written files are now, read by the next analysis, kept for marked items a run left
// undecided, forgotten on request; a side that vanished stops the analysis until the user
// allows it; a memory that cannot be read or stored is said in the log.

#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/JobSession.h"
#include "engine/MemoryMarks.h"
#include "engine/ReportInbox.h"
#include "engine/ResultTree.h"
#include "engine/RunMemory.h"
#include "jobs/Job.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/MemoryScenarios.h"

namespace twinfold {
namespace {

using test::kNewTime;
using test::kOldTime;

class LogEvents final : public JobSessionEvents {
  public:
    void LogLine(const std::string& line, bool error) override {
        log += line + "\n";
        if (error) errors += line + "\n";
    }
    std::string log;
    std::string errors;
};

class SessionMemoryTest : public test::LocalPairFixture {
  protected:
    JobSession& Make() {
        SessionSetup setup;
        setup.dataFolder = dir / "data";
        setup.tellOutcomes = false;
        session = std::make_unique<JobSession>(job, run, std::move(setup));
        session->SetEvents(&events);
        return *session;
    }
    void Settle() {
        session->Inbox()->HandleUntil([this] { return !session->Busy(); });
    }
    void AnalyzeAndSync() {
        session->Analyze();
        Settle();
        ASSERT_EQ(session->LastAnalysis().kind, AnalysisEnding::kDone);
        session->Sync();
        Settle();
        session->WaitForMemory();
    }
    LoadedMemory Stored() { return LoadRunMemory(session->MemoryFile(), left(), right()); }

    JobRunState run;
    LogEvents events;
    std::unique_ptr<JobSession> session;
};

SideRecord RecordOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            st.st_ino};
}

TEST_F(SessionMemoryTest, SyncStoresWhatBothSidesHoldAfterIt) {
    Put(L("a.txt"), "only left", kNewTime);
    Put(L("d/b.txt"), "newer left", kNewTime);
    Put(R("d/b.txt"), "old right", kOldTime);
    Put(L("same.txt"), "same", kOldTime);
    Put(R("same.txt"), "same", kOldTime);
    JobSession& s = Make();
    EXPECT_EQ(Stored().outcome, MemoryLoad::kMissing);
    AnalyzeAndSync();
    EXPECT_EQ(s.CopiedFiles(), 2) << events.log;
    EXPECT_EQ(events.log.find("memory"), std::string::npos) << "a first run says nothing of it";
    const LoadedMemory stored = Stored();
    ASSERT_EQ(stored.outcome, MemoryLoad::kLoaded);
    ASSERT_EQ(stored.memory.Size(), 3u);
    for (const char* path : {"a.txt", "d/b.txt", "same.txt"}) {
        const RunMemory::Entry* entry = stored.memory.Find(path);
        ASSERT_NE(entry, nullptr) << path;
        // The written copies with their new inodes, not as the analysis saw the sides.
        EXPECT_EQ(entry->left, RecordOf(L(path))) << path;
        EXPECT_EQ(entry->right, RecordOf(R(path))) << path;
    }
    EXPECT_NE(stored.memory.leftDevice, 0u);
    EXPECT_NE(stored.memory.rightDevice, 0u);

    // The next analysis reads it: a file deleted on the right is known as such.
    ASSERT_EQ(std::remove(R("d/b.txt").c_str()), 0);
    s.Analyze();
    Settle();
    ASSERT_EQ(s.LastAnalysis().kind, AnalysisEnding::kDone);
    EXPECT_EQ(test::ItemsAndMarks(*s.ResultTree()).at("d/b.txt"), "deleted:right");
    EXPECT_NE(events.log.find("Since the last run: 1 deleted on one side."), std::string::npos)
        << events.log;
}

// A marked item that the run leaves alone keeps what the memory said of it, so the next
// analysis marks it again instead of taking the present state for agreed; a written one is
// taken as it is now.
TEST_F(SessionMemoryTest, UndecidedMarksStayInTheMemory) {
    test::MarksScenario scenario{"Undecided",
                                 {"gone.txt", "both.txt", "moved.txt"},
                                 {test::RemoveRight("gone.txt"),
                                  test::WriteLeft("both.txt", "left edit", test::kSynced + 60),
                                  test::WriteRight("both.txt", "right edit!", test::kSynced + 120),
                                  test::RenameLeft("moved.txt", "sub/moved.txt")},
                                 {{"gone.txt", "deleted:right"},
                                  {"both.txt", "conflict:bothChanged"},
                                  {"sub/moved.txt", "renamed:left<moved.txt"}},
                                 {}};
    const std::string file = MemoryFileOf(dir / "data", job);
    test::RunMarksScenario(scenario, job, left(), right(), dir / "data", true);
    const LoadedMemory before = LoadRunMemory(file, left(), right());
    ASSERT_EQ(before.outcome, MemoryLoad::kLoaded);
    test::QuietSink sink;
    AnalysisResult result = RunAnalysis(job, sink, ProbeNetworkFolder, nullptr, {file});
    ASSERT_TRUE(result.tree);
    EXPECT_EQ(result.held.Size(), 3u);

    std::vector<WrittenFile> written;
    RunMemory after = MemoryOfTree(*result.tree, left(), right(), &result.held, &written);
    for (const char* path : {"gone.txt", "both.txt", "moved.txt"}) {
        ASSERT_NE(after.Find(path), nullptr) << path;
        EXPECT_EQ(after.Find(path)->left, before.memory.Find(path)->left) << path;
        EXPECT_EQ(after.Find(path)->right, before.memory.Find(path)->right) << path;
    }
    EXPECT_EQ(after.Find("sub/moved.txt"), nullptr);

    // Written: the conflict was decided by a copy to the right.
    written.push_back({"both.txt", true, RecordOf(L("both.txt"))});
    after = MemoryOfTree(*result.tree, left(), right(), &result.held, &written);
    EXPECT_EQ(after.Find("both.txt")->left, RecordOf(L("both.txt")));
    EXPECT_EQ(after.Find("both.txt")->right, RecordOf(L("both.txt")));
}

TEST_F(SessionMemoryTest, VanishedSideWaitsForTheUser) {
    for (int i = 0; i < 12; ++i) {
        Put(L("f" + std::to_string(i)), "x", kOldTime);
    }
    JobSession& s = Make();
    AnalyzeAndSync();
    ASSERT_EQ(Stored().memory.FilesOn(false), 12u);
    test::RemoveTree(right());
    test::MakeDirs(right());

    s.Analyze();
    Settle();
    EXPECT_EQ(s.LastAnalysis().kind, AnalysisEnding::kEmptySide);
    EXPECT_EQ(s.LastAnalysis().vanishedText,
              "The right folder held 12 files at the last run and is empty now; is the disk or "
              "share connected?");
    EXPECT_NE(events.errors.find(s.LastAnalysis().vanishedText), std::string::npos);
    EXPECT_EQ(s.ResultTree(), nullptr);
    EXPECT_EQ(s.State(), SessionState::kIdle);

    s.AnalyzeAllowingEmptySide();
    Settle();
    ASSERT_EQ(s.LastAnalysis().kind, AnalysisEnding::kDone);
    EXPECT_EQ(s.ResultTree()->RightChanges, 12);

    // Once allowed for the session, every analysis compares.
    s.SetAllowEmptySide(true);
    s.Analyze();
    Settle();
    EXPECT_EQ(s.LastAnalysis().kind, AnalysisEnding::kDone);
}

TEST_F(SessionMemoryTest, ForgottenMemoryMakesAFirstRun) {
    Put(L("a.txt"), "a", kOldTime);
    JobSession& s = Make();
    AnalyzeAndSync();
    ASSERT_EQ(Stored().outcome, MemoryLoad::kLoaded);
    EXPECT_EQ(s.ForgetMemory(), 0);
    EXPECT_EQ(Stored().outcome, MemoryLoad::kMissing);
    ASSERT_EQ(std::remove(R("a.txt").c_str()), 0);
    s.Analyze();
    Settle();
    EXPECT_EQ(test::ItemsAndMarks(*s.ResultTree()).at("a.txt"), "");
}

TEST_F(SessionMemoryTest, DamagedMemoryIsSaidOnceAndStoreFailureIsLogged) {
    Put(L("a.txt"), "a", kOldTime);
    JobSession& s = Make();
    test::WriteFile(s.MemoryFile(), "not a memory");
    s.Analyze();
    Settle();
    ASSERT_EQ(s.LastAnalysis().kind, AnalysisEnding::kDone);
    EXPECT_NE(events.log.find("The memory of the last run is damaged"), std::string::npos);

    // The memory's folder is a file now: the store fails and says so, the sync does not.
    test::RemoveTree(dir / "data/memory");
    test::WriteFile(dir / "data/memory", "in the way");
    s.Sync();
    Settle();
    s.WaitForMemory();
    EXPECT_EQ(s.CopiedFiles(), 1);
    EXPECT_NE(events.errors.find("The memory of this run could not be stored"), std::string::npos)
        << events.errors;
}

}  // namespace
}  // namespace twinfold
