/*
 * Holds the jobs in one vector whose entries tie a job to its run state and key. Jobs and run
 * states live on the heap, so pointers to them survive later appends and end with Clear or a new
 * list.
 */
#include "jobs/Job.h"

#include <cassert>
#include <utility>

#include "platform/TextTrim.h"

namespace twinfold {

namespace {
std::unique_ptr<JobList> g_syncTaskList;
}  // namespace

void JobList::AddSyncTask(std::unique_ptr<Job> job) {
    job->ListState = Job::kAdded;
    AppendLoaded(std::move(job));
}

void JobList::AppendLoaded(std::unique_ptr<Job> job) {
    // Copied before the job is moved away; later edits of SyncID do not reach the key.
    std::string key = job->SyncID;
    m_entries.push_back({std::move(key), std::move(job), std::make_unique<JobRunState>()});
}

void JobList::MarkSyncTaskDeleted(int index) {
    if (Job* job = SyncTaskAt(index)) {
        job->ListState = Job::kDeleted;
    }
}

const Job* JobList::SyncTaskAt(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_entries[static_cast<size_t>(index)].job.get();
}

Job* JobList::SyncTaskAt(int index) {
    return const_cast<Job*>(std::as_const(*this).SyncTaskAt(index));
}

JobRunState* JobList::RunStateAt(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_entries[static_cast<size_t>(index)].run.get();
}

// The key lies inside the vector's entry, so unlike a job pointer this reference may dangle after
// the next append.
const std::string& JobList::KeyAt(int index) const {
    assert(index >= 0 && index < Count());
    return m_entries[static_cast<size_t>(index)].key;
}

bool JobList::SyncNameExists(std::string_view name) const {
    const std::string_view wanted = TrimBlanksAndControls(name);
    for (const Entry& entry : m_entries) {
        if (TrimBlanksAndControls(entry.job->SyncName) == wanted) {
            return true;
        }
    }
    return false;
}

// A second call destroys the earlier list and everything obtained from it.
void CreateSyncTaskList() { g_syncTaskList = std::make_unique<JobList>(); }

JobList& SyncTaskList() {
    if (!g_syncTaskList) {
        CreateSyncTaskList();
    }
    return *g_syncTaskList;
}

}  // namespace twinfold
