#pragma once

#include "platform/FileSystem.h"

namespace twinfold {

// Local folders over POSIX: one open directory handle per listing, every entry looked up
// relative to it, symbolic links never followed for files.
class LocalFileSystemImpl final : public FileSystem {
  public:
    [[nodiscard]] int ListFolder(const std::string& folder, FolderEntrySink& sink) override;
    [[nodiscard]] char Separator() const override { return '/'; }
    [[nodiscard]] Opened<FileReader> OpenForReading(const std::string& path) override;
    [[nodiscard]] Opened<NewFile> CreateBeside(const std::string& target) override;
    [[nodiscard]] int SetFileTime(const std::string& path, int32_t dosTime) override;
    [[nodiscard]] int SetAttributes(const std::string& path, int32_t attributes) override;
    [[nodiscard]] int DeleteFile(const std::string& path) override;
    [[nodiscard]] int Rename(const std::string& from, const std::string& to) override;
    [[nodiscard]] int MakeFolders(const std::string& path) override;
    [[nodiscard]] PathKind KindOf(const std::string& path) override;
    [[nodiscard]] PathStatus StatusOf(const std::string& path) override;
    [[nodiscard]] int CheckName(std::string_view name) const override;
    [[nodiscard]] int FlushToDisk(const std::vector<std::string>& paths) override;
};

}  // namespace twinfold
