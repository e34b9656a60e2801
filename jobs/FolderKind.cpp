/*
 * Derives a folder source's kind from its path, testing for a network form before a leading "/";
 * only a recognised form overwrites the stored kind, and the path itself keeps its blanks.
 */
#include "jobs/FolderKind.h"

#include "network/SmbPath.h"
#include "platform/TextTrim.h"

namespace twinfold {

FolderSource::DeviceKind DeviceKindOfPath(std::string_view path) {
    const std::string_view trimmed = TrimBlanksAndControls(path);
    if (IsNetworkPath(trimmed)) {
        return FolderSource::kNetwork;
    }
    if (trimmed.starts_with('/')) {
        return FolderSource::kLocal;
    }
    return FolderSource::kNotChosen;
}

void TakeKindOfPath(FolderSource& source) {
    if (const FolderSource::DeviceKind kind = DeviceKindOfPath(source.FolerAllName);
        kind != FolderSource::kNotChosen) {
        source.DeviceType = kind;
    }
}

}  // namespace twinfold
