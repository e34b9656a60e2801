#include "engine/FileSystemFor.h"

#include "network/SmbFileSystem.h"
#include "network/SmbPath.h"
#include "platform/LocalFileSystem.h"
#include "platform/TextTrim.h"

namespace twinfold {

FileSystem& FileSystemFor(std::string_view path) {
    // Paths may still carry the blanks a user typed around them; the form is what counts.
    return IsNetworkPath(TrimBlanksAndControls(path)) ? NetworkFileSystem() : LocalFileSystem();
}

FolderTree OpenFolderTree(std::string_view root) {
    const std::string path(TrimBlanksAndControls(root));
    if (IsNetworkPath(path)) {
        // The server resolves links on a share; the share's root must be a folder now.
        FileSystem& share = NetworkFileSystem();
        const PathStatus status = share.StatusOf(path);
        if (status.kind != PathKind::kFolder) {
            return status.error.Failed() ? status.error : ErrorCode(kErrorRootUnreachable);
        }
        // Not owned: the process-wide share client lives for the whole run.
        return std::shared_ptr<FileSystem>(&share, [](FileSystem*) {});
    }
    LocalTree tree = OpenLocalTree(path);
    if (!tree.ok()) {
        return tree.error();
    }
    return std::shared_ptr<FileSystem>(std::move(tree).value());
}

}  // namespace twinfold
