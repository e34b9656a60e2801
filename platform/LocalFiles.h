#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

// The open files of the local file system: a file read from its first byte to its end, and
// a new file written under a temporary name that then takes its target's name.

namespace twinfold {

// What an open or named entry is, as FileSystem callers see it.
[[nodiscard]] PathStatus StatusFromStat(const struct stat& st);

// The permission bits a file gets for Windows attributes: read-only clears every write bit,
// anything else sets the owner's. Never set-id or sticky bits.
[[nodiscard]] mode_t ModeWithAttributes(mode_t mode, int32_t attributes);

// Renames without ever replacing what `to` names: kErrorAlreadyExists when anything does.
[[nodiscard]] ErrorCode RenameNoReplace(int fromDir, const char* from, int toDir, const char* to);

class LocalFileReader final : public FileReader {
  public:
    LocalFileReader(UniqueFd fd, const struct stat& opened);

    [[nodiscard]] IoResult Read(char* buffer, size_t size) override;
    [[nodiscard]] int NativeHandle() const override { return m_fd.get(); }
    [[nodiscard]] PathStatus StatusAtOpen() const override { return StatusFromStat(m_opened); }
    [[nodiscard]] ErrorCode CheckUnchanged() override;

  private:
    UniqueFd m_fd;
    struct stat m_opened;
};

// A new file created in its target's folder, held by that folder's descriptor, so that it
// takes the target's name in that very folder whatever happens to the path meanwhile. Removed
// when dropped before it took the name.
class LocalNewFile final : public NewFile {
  public:
    LocalNewFile(UniqueFd fd, std::shared_ptr<UniqueFd> folder, std::string name,
                 std::string targetName, std::string path);
    ~LocalNewFile() override;
    LocalNewFile(const LocalNewFile&) = delete;
    LocalNewFile& operator=(const LocalNewFile&) = delete;

    [[nodiscard]] ErrorCode Write(const char* data, size_t size) override;
    [[nodiscard]] int NativeHandle() const override { return m_fd.get(); }
    [[nodiscard]] ErrorCode SetTimeAndAttributes(int32_t dosTime, int32_t attributes,
                                                 uint32_t mode) override;
    [[nodiscard]] ErrorCode Finish() override { return Close(/*flush=*/true); }
    [[nodiscard]] ErrorCode FinishUnflushed() override { return Close(/*flush=*/false); }
    [[nodiscard]] const std::string& Path() const override { return m_path; }
    [[nodiscard]] ErrorCode ReplaceTarget() override;
    [[nodiscard]] ErrorCode CreateTarget() override;

  private:
    [[nodiscard]] ErrorCode Close(bool flush);
    [[nodiscard]] ErrorCode Ready();

    UniqueFd m_fd;
    std::shared_ptr<UniqueFd> m_folder;
    std::string m_name;
    std::string m_targetName;
    std::string m_path;
    bool m_placed = false;
};

}  // namespace twinfold
