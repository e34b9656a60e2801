#pragma once

#include <string>

#include "jobs/Job.h"

namespace twinfold::test {

// A job between two local folders, with every other setting at its default.
inline Job LocalJob(const std::string& name, const std::string& left, const std::string& right) {
    Job job;
    job.SyncName = name;
    job.SyncID = name;
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = left;
    job.RFolder.DeviceType = FolderSource::kLocal;
    job.RFolder.FolerAllName = right;
    return job;
}

}  // namespace twinfold::test
