#pragma once

#include <cstdint>
#include <string>

namespace twinfold {

// One side of a job.
struct FolderSource {
    enum DeviceKind : int32_t { kNotChosen = 0, kLocal = 1, kNetwork = 2 };

    int32_t DeviceType = kNotChosen;
    std::string FolerAllName;  // the folder's full path, local or UNC
    int32_t validate = 0;
    std::string UserName;  // kept and shown again, never used to connect
    std::string PWD;       // in clear in memory only; protected in the task-list file
    int32_t ActiveMode = 0;
    int32_t FactTime = 0;
    std::string PrivateKey;
};

}  // namespace twinfold
