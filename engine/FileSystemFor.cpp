#include "engine/FileSystemFor.h"

namespace twinfold {

FileSystem& FileSystemFor(std::string_view /*path*/) {
    // Network paths get their own backend once the SMB file system exists.
    return LocalFileSystem();
}

}  // namespace twinfold
