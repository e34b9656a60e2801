#pragma once

#include <string>

#include "jobs/UTSyncTask.h"

namespace twinfold::test {

// A job between two local folders, with every other setting at its default.
inline TSyncTask LocalJob(const std::string& name, const std::string& left,
                          const std::string& right) {
    TSyncTask job;
    job.SyncName = name;
    job.SyncID = name;
    job.LFolder.DeviceType = TFolderSource::kLocal;
    job.LFolder.FolerAllName = left;
    job.RFolder.DeviceType = TFolderSource::kLocal;
    job.RFolder.FolerAllName = right;
    return job;
}

}  // namespace twinfold::test
