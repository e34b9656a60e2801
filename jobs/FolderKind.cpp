#include "jobs/FolderKind.h"

#include "network/SmbPath.h"
#include "platform/TextTrim.h"

namespace twinfold {

TFolderSource::DeviceKind DeviceKindOfPath(std::string_view path) {
    const std::string_view trimmed = TrimBlanksAndControls(path);
    if (IsNetworkPath(trimmed)) {
        return TFolderSource::kNetwork;
    }
    if (trimmed.starts_with('/')) {
        return TFolderSource::kLocal;
    }
    return TFolderSource::kNotChosen;
}

void TakeKindOfPath(TFolderSource& source) {
    if (const TFolderSource::DeviceKind kind = DeviceKindOfPath(source.FolerAllName);
        kind != TFolderSource::kNotChosen) {
        source.DeviceType = kind;
    }
}

}  // namespace twinfold
