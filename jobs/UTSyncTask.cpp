/*
 * Keeps jobs in entries that pair each one with a run state and a key, and hands them out by
 * index. AddSyncTask and AppendLoaded both end in the same append, and deleting only changes a
 * job's ListState, so no method here shifts the index of an entry. One process-wide list is made
 * at first use.
 */
#include "jobs/UTSyncTask.h"

#include <cassert>
#include <utility>

#include "platform/TextTrim.h"

namespace twinfold {

namespace {
std::unique_ptr<TSyncTaskList> g_syncTaskList;
}  // namespace

void TSyncTaskList::AddSyncTask(std::unique_ptr<TSyncTask> job) {
    job->ListState = TSyncTask::kAdded;
    AppendLoaded(std::move(job));
}

void TSyncTaskList::AppendLoaded(std::unique_ptr<TSyncTask> job) {
    // Copied before the job is moved into the entry, so a later change of SyncID leaves the key as
    // it was.
    std::string key = job->SyncID;
    m_entries.push_back({std::move(key), std::move(job), std::make_unique<TJobRunState>()});
}

void TSyncTaskList::MarkSyncTaskDeleted(int index) {
    if (TSyncTask* job = SyncTaskAt(index)) {
        job->ListState = TSyncTask::kDeleted;
    }
}

const TSyncTask* TSyncTaskList::SyncTaskAt(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_entries[static_cast<size_t>(index)].job.get();
}

TSyncTask* TSyncTaskList::SyncTaskAt(int index) {
    return const_cast<TSyncTask*>(std::as_const(*this).SyncTaskAt(index));
}

TJobRunState* TSyncTaskList::RunStateAt(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_entries[static_cast<size_t>(index)].run.get();
}

const std::string& TSyncTaskList::KeyAt(int index) const {
    assert(index >= 0 && index < Count());
    return m_entries[static_cast<size_t>(index)].key;
}

bool TSyncTaskList::SyncNameExists(std::string_view name) const {
    // Both names are trimmed before comparing, and a job marked deleted still occupies its name.
    const std::string_view wanted = TrimBlanksAndControls(name);
    for (const Entry& entry : m_entries) {
        if (TrimBlanksAndControls(entry.job->SyncName) == wanted) {
            return true;
        }
    }
    return false;
}

// A second call destroys the former list, so references obtained earlier from SyncTaskList() must
// not be used after it.
void CreateSyncTaskList() { g_syncTaskList = std::make_unique<TSyncTaskList>(); }

TSyncTaskList& SyncTaskList() {
    if (!g_syncTaskList) {
        CreateSyncTaskList();
    }
    return *g_syncTaskList;
}

}  // namespace twinfold
