#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

// Windows file attribute bits, as stored in scanned nodes and shown to the user, and how a
// Linux file maps onto them.

namespace twinfold {

enum FileAttributeBits : int32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// read-only: the owner may not write; hidden: the name begins with '.'; system: never;
// folder: a directory; archive: every regular file.
[[nodiscard]] int32_t AttributesOf(std::string_view name, mode_t mode);

}  // namespace twinfold
