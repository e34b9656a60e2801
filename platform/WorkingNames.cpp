#include "platform/WorkingNames.h"

#include "platform/FileSystem.h"

namespace twinfold {

bool IsReservedName(std::string_view name) {
    return name == kFileSyncFolderName || name == kSaveFolderName;
}

bool IsTemporaryName(std::string_view name) { return IsOwnTemporaryName(name); }

}  // namespace twinfold
