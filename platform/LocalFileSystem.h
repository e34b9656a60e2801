#pragma once

#include "platform/FileSystem.h"

namespace twinfold {

// Local folders over POSIX: one open directory handle per listing, every entry looked up
// relative to it, symbolic links never followed.
class LocalFileSystemImpl final : public FileSystem {
  public:
    [[nodiscard]] int ListFolder(const std::string& folder, FolderEntrySink& sink) override;
    [[nodiscard]] char Separator() const override { return '/'; }
};

}  // namespace twinfold
