#include "engine/FileSystemFor.h"

#include "network/SmbFileSystem.h"
#include "network/SmbPath.h"
#include "platform/TextTrim.h"

namespace twinfold {

FileSystem& FileSystemFor(std::string_view path) {
    // Paths may still carry the blanks a user typed around them; the form is what counts.
    return IsNetworkPath(TrimBlanksAndControls(path)) ? NetworkFileSystem() : LocalFileSystem();
}

FolderTree OpenFolderTree(std::string_view root) {
    FileSystem& fileSystem = FileSystemFor(root);
    // Not owned: the process-wide file systems live for the whole run.
    return {std::shared_ptr<FileSystem>(&fileSystem, [](FileSystem*) {}), kErrorSuccess};
}

}  // namespace twinfold
