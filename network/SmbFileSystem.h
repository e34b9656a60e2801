#pragma once

#include "platform/FileSystem.h"

namespace twinfold {

// Folders on SMB shares over libsmbclient, addressed as "\\server\share\folder" or
// "smb://server/share/folder"; names are joined with "\" in both forms. Listings carry the
// server's DOS attributes and last-write times. Handles belong to the context of the thread
// that opened them and may be used from any thread.
class SmbFileSystem final : public FileSystem {
  public:
    [[nodiscard]] ErrorCode ListFolder(const std::string& folder, FolderEntrySink& sink) override;
    [[nodiscard]] char Separator() const override;
    [[nodiscard]] Opened<FileReader> OpenForReading(const std::string& path) override;
    [[nodiscard]] Opened<NewFile> CreateBeside(const std::string& target) override;
    [[nodiscard]] ErrorCode SetFileTime(const std::string& path, int32_t dosTime) override;
    [[nodiscard]] ErrorCode SetAttributes(const std::string& path, int32_t attributes) override;
    [[nodiscard]] ErrorCode DeleteFile(const std::string& path) override;
    [[nodiscard]] ErrorCode Rename(const std::string& from, const std::string& to) override;
    [[nodiscard]] ErrorCode MakeFolders(const std::string& path) override;
    [[nodiscard]] PathKind KindOf(const std::string& path) override;
    [[nodiscard]] ErrorCode CleanUpFolder(const std::string& folder) override;
    [[nodiscard]] PathStatus StatusOf(const std::string& path) override;
    [[nodiscard]] ErrorCode CheckName(std::string_view name) const override;
};

// The process-wide SMB file system.
[[nodiscard]] FileSystem& NetworkFileSystem();

}  // namespace twinfold
