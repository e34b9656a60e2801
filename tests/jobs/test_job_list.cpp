/*
 * Pins down the defaults of a fresh job and the rules of the list that owns jobs. A job is handed
 * over by unique_ptr, and from then on the tests reach it by its index. The way it came in sets
 * its ListState, and deletion changes that state without removing the entry, so indices stay
 * valid. The program-wide list is emptied by creating it again.
 */
#include "jobs/Job.h"

#include <memory>
#include <string>

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace twinfold {
namespace {

// Only the name is set; all other fields keep their defaults, so a test that needs a key must set
// SyncID before it moves the job into a list.
std::unique_ptr<Job> MakeJob(const std::string& name) {
    auto job = std::make_unique<Job>();
    job->SyncName = name;
    return job;
}

TEST(SyncTask, NewJobHasTheDefaults) {
    const Job job;
    // The limits start at -1 and not at 0 like the flags below, which keeps the default distinct
    // from a limit of zero.
    for (int32_t limit : {job.IncludeFileTimeMin, job.IncludeFileTimeMax, job.ExcludeFileTimeMin,
                          job.ExcludeFileTimeMax}) {
        EXPECT_EQ(limit, -1);
    }
    for (int64_t limit : {job.IncludeFileSizeMin, job.IncludeFileSizeMax, job.ExcludeFileSizeMin,
                          job.ExcludeFileSizeMax}) {
        EXPECT_EQ(limit, -1);
    }
    // The elements of a braced list must share one type, so a field whose type differs from the
    // others would stop this loop from compiling.
    for (int32_t flag : {job.SyncDirection,
                         job.ForcedOrVerified,
                         job.IsDeleteFile,
                         job.SaveOldFile,
                         job.UseTempFile,
                         job.CheckNoChange,
                         job.EstimateDiskSpace,
                         job.ExcludeEmtpyFolder,
                         job.ExcludeHiddenFile,
                         job.ExcludeSystemFile,
                         job.StartAnalyze,
                         job.StartSync,
                         job.ConnectAnalyze,
                         job.ConnectSync,
                         job.LogoffAnalyze,
                         job.LogoffSync,
                         job.PeriodAnalyze,
                         job.PeriodSync,
                         job.Hours,
                         job.minutes,
                         job.TSsync,
                         job.TSanalyze,
                         job.Conflicts,
                         job.EnsureFolderTags,
                         job.ListState}) {
        EXPECT_EQ(flag, 0);
    }
    EXPECT_TRUE(job.SyncName.empty());
    EXPECT_TRUE(job.SyncID.empty());
    EXPECT_TRUE(job.TaskScheduler.empty());
    EXPECT_TRUE(job.IncludeFilterr.empty());
    EXPECT_TRUE(job.ExcludeFilterr.empty());
    for (const FolderSource* side : {&job.LFolder, &job.RFolder}) {
        EXPECT_EQ(side->DeviceType, 0);
        EXPECT_EQ(side->validate, 0);
        EXPECT_EQ(side->ActiveMode, 0);
        EXPECT_EQ(side->FactTime, 0);
        EXPECT_TRUE(side->FolerAllName.empty());
        EXPECT_TRUE(side->UserName.empty());
        EXPECT_TRUE(side->PWD.empty());
        EXPECT_TRUE(side->PrivateKey.empty());
    }
}

TEST(SyncTaskList, AddAppendsInOrderAndMarksAdded) {
    JobList list;
    auto first = MakeJob("A");
    first->SyncID = "key-a";
    list.AddSyncTask(std::move(first));
    // The second way in: a job appended as loaded keeps the state kFromFile, while AddSyncTask
    // marks its job kAdded. Both append at the end, so A stays at index 0.
    list.AppendLoaded(MakeJob("B"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SyncTaskAt(0)->SyncName, "A");
    EXPECT_EQ(list.SyncTaskAt(0)->ListState, Job::kAdded);
    EXPECT_EQ(list.KeyAt(0), "key-a");
    EXPECT_EQ(list.SyncTaskAt(1)->ListState, Job::kFromFile);
}

TEST(SyncTaskList, SyncNameExists) {
    JobList list;
    EXPECT_FALSE(list.SyncNameExists("Photos"));
    EXPECT_FALSE(list.SyncNameExists(""));

    // Stored names keep stray white space here on purpose: it is ignored on both sides of the
    // comparison, so " Photos " in the list matches "  Photos\n" in the query. Case counts, and
    // the whole name must match, so "Photo" and "Photos x" are not found. An empty name is never
    // reported as existing, with or without jobs in the list.
    list.AddSyncTask(MakeJob(" Photos "));
    list.AddSyncTask(MakeJob("Music\t"));
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {
        {"Photos", true}, {"  Photos\n", true}, {"photos", false}, {"PHOTOS", false},
        {"Music", true},  {"Photo", false},     {"", false},       {"Photos x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.SyncNameExists(c.name), c.exists) << "'" << c.name << "'";
    }
}

// A deleted job still counts, still answers at its index and still occupies its name, so callers
// that want live jobs must look at ListState.
TEST(SyncTaskList, DeletionOnlyMarks) {
    JobList list;
    list.AppendLoaded(MakeJob("A"));
    list.AddSyncTask(MakeJob("B"));
    list.MarkSyncTaskDeleted(1);
    EXPECT_EQ(list.Count(), 2);
    ASSERT_NE(list.SyncTaskAt(1), nullptr);
    EXPECT_EQ(list.SyncTaskAt(1)->ListState, Job::kDeleted);
    EXPECT_TRUE(list.SyncNameExists("B"));
    EXPECT_EQ(list.SyncTaskAt(0)->ListState, Job::kFromFile);

    // With two jobs the valid indices are 0 and 1, so 2 is the first one past the end. Marking
    // outside the range changes nothing, and looking there gives null.
    for (int outside : {2, -1, 1000}) {
        list.MarkSyncTaskDeleted(outside);
        EXPECT_EQ(list.SyncTaskAt(outside), nullptr);
    }
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SyncTaskAt(0)->ListState, Job::kFromFile);
}

TEST(SyncTaskList, ProgramWideListStartsEmpty) {
    // The list is shared by the whole process, so it is created afresh before use; otherwise the
    // count below would depend on what ran earlier.
    CreateSyncTaskList();
    SyncTaskList().AddSyncTask(MakeJob("A"));
    EXPECT_EQ(SyncTaskList().Count(), 1);
    CreateSyncTaskList();
    EXPECT_EQ(SyncTaskList().Count(), 0);
    EXPECT_EQ(SyncTaskList().SyncTaskAt(0), nullptr);
}

TEST(JobList, JobsAreCopyableValuesWithTheirRunStateBeside) {
    static_assert(std::is_copy_constructible_v<Job> && std::is_copy_assignable_v<Job>);
    JobList list;
    auto job = std::make_unique<Job>();
    job->SyncName = "A";
    list.AddSyncTask(std::move(job));
    // The dereference copies the job out of the list. Edits stay in the copy until it is assigned
    // back through the pointer, which replaces the value in place.
    Job edited = *list.SyncTaskAt(0);
    edited.SyncName = "B";
    EXPECT_EQ(list.SyncTaskAt(0)->SyncName, "A") << "a copy never writes through";
    *list.SyncTaskAt(0) = edited;
    // as_const makes this lookup go through a const list, so reading must also work without write
    // access.
    EXPECT_EQ(std::as_const(list).SyncTaskAt(0)->SyncName, "B");
    ASSERT_NE(list.RunStateAt(0), nullptr);
    EXPECT_FALSE(list.RunStateAt(0)->StopRequested);
    EXPECT_FALSE(list.RunStateAt(0)->Busy);
    EXPECT_EQ(list.RunStateAt(1), nullptr);
}

}  // namespace
}  // namespace twinfold
