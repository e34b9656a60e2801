#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace twinfold::test {

// A fresh folder under $TMPDIR, removed with everything below it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // The path of a relative name inside the folder.
    [[nodiscard]] std::string operator/(std::string_view relative) const;

  private:
    std::string m_path;
};

// Small builders for fixture trees. Every one creates missing parent folders and fails
// the running test on error.
void MakeDirs(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
void SetMTime(const std::string& path, time_t seconds, long nanoseconds = 0);
// A file of the given size without writing its data (a hole).
void MakeSparseFile(const std::string& path, int64_t size);
[[nodiscard]] std::string ReadFile(const std::string& path);
void RemoveTree(const std::string& path);
// The permission bits of a path (fails the running test when it cannot be read).
[[nodiscard]] mode_t ModeOf(const std::string& path);
// The names of a folder's entries in the order the file system lists them.
[[nodiscard]] std::vector<std::string> ListingOrder(const std::string& folder);

}  // namespace twinfold::test
