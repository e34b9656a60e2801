/*
 * Derives the Windows attribute bits from a name and a mode alone, without asking the file system.
 */
#include "platform/FileAttributes.h"

namespace twinfold {

int32_t AttributesOf(std::string_view name, mode_t mode) {
    int32_t attributes = 0;
    if ((mode & S_IWUSR) == 0) {
        attributes |= kAttrReadOnly;
    }
    if (!name.empty() && name.front() == '.') {
        attributes |= kAttrHidden;
    }
    if (S_ISDIR(mode)) {
        attributes |= kAttrDirectory;
    } else if (S_ISREG(mode)) {
        attributes |= kAttrArchive;
    }
    // A regular file ".a" with mode 0444 gives 0x01 + 0x02 + 0x20 = 0x23.
    return attributes;
}

}  // namespace twinfold
