#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace twinfold {

// Local folders over POSIX, every entry looked up relative to an open directory handle.
//
// The process-wide instance takes absolute paths as they are: links in a path's folders are
// followed, a link at its end never is. A tree instance (OpenLocalTree) is confined to the
// folder tree of one root: the root may be reached through links, but below it nothing is
// entered, created or replaced through a symbolic link, nothing outside it is touched, and
// the root itself is held open from the start, so that it is never created anew.
class LocalFileSystemImpl final : public FileSystem {
  public:
    // The process-wide file system (no root).
    LocalFileSystemImpl();
    // A tree rooted at an open folder whose path is `root` (no trailing separator but "/").
    LocalFileSystemImpl(std::string root, UniqueFd rootFd);

    [[nodiscard]] ErrorCode ListFolder(const std::string& folder, FolderEntrySink& sink) override;
    [[nodiscard]] char Separator() const override { return '/'; }
    [[nodiscard]] Opened<FileReader> OpenForReading(const std::string& path) override;
    [[nodiscard]] Opened<NewFile> CreateBeside(const std::string& target) override;
    [[nodiscard]] ErrorCode SetFileTime(const std::string& path, int32_t dosTime) override;
    [[nodiscard]] ErrorCode SetAttributes(const std::string& path, int32_t attributes) override;
    [[nodiscard]] ErrorCode DeleteFile(const std::string& path) override;
    [[nodiscard]] ErrorCode Rename(const std::string& from, const std::string& to) override;
    [[nodiscard]] ErrorCode LinkReplacing(const std::string& from, const std::string& to) override;
    [[nodiscard]] ErrorCode MakeFolders(const std::string& path) override;
    [[nodiscard]] PathKind KindOf(const std::string& path) override;
    [[nodiscard]] PathStatus StatusOf(const std::string& path) override;
    [[nodiscard]] ErrorCode CheckName(std::string_view name) const override;
    // Flushes the whole file system in one call when the system holds little unwritten data
    // besides these files, else each file alone (from several threads), so that a run never
    // waits for, nor forces out, what other programs wrote.
    [[nodiscard]] ErrorCode FlushToDisk(const std::vector<std::string>& paths,
                                        int64_t bytes) override;
    [[nodiscard]] ErrorCode CleanUpFolder(const std::string& folder) override;
    [[nodiscard]] bool IsLocal() const override { return true; }

    // The folder holding a path's last name, opened for *at calls, and that name.
    struct Parent {
        std::shared_ptr<UniqueFd> folder;
        std::string name;
        ErrorCode error;
    };

  private:
    // Opens a path with the given flags: within the tree, or as it is for the process-wide
    // instance. Returns the descriptor, or -errno.
    [[nodiscard]] int Open(const std::string& path, int flags, mode_t mode = 0) const;
    [[nodiscard]] Parent ParentOf(const std::string& path);
    // The parents of both paths of a two-path operation; 0 or the first failure.
    [[nodiscard]] ErrorCode ParentsOf(const std::string& from, const std::string& to,
                                      Parent& source, Parent& target);
    // Opens a file (not a folder) with the given flags: the descriptor, or -1 with the code.
    [[nodiscard]] int OpenFile(const std::string& path, int flags, ErrorCode& code);
    [[nodiscard]] ErrorCode FlushFileSystemsOf(const std::vector<std::string>& paths);
    [[nodiscard]] ErrorCode FlushEachFile(const std::vector<std::string>& paths) const;
    // The part of a path below the root ("" for the root); false when it lies outside.
    [[nodiscard]] bool RelativePart(const std::string& path, std::string& relative) const;

    bool m_confined = false;
    std::string m_root;
    UniqueFd m_rootFd;

    // The folder of each thread's last parent look-up: files of one folder come one after
    // another. Held only as long as the tree, so a run's folders are let go when it ends.
    struct CachedFolder {
        std::thread::id thread;
        std::string folder;
        std::shared_ptr<UniqueFd> fd;
    };
    std::mutex m_cacheLock;
    std::array<CachedFolder, 4> m_cache;
    size_t m_nextSlot = 0;
};

// A file system confined to the folder tree below `root` (see LocalFileSystemImpl). Fails
// with kErrorRootUnreachable when the root is missing or not a folder, or with the code of
// another failure to open it.
using LocalTree = Result<std::unique_ptr<FileSystem>>;
[[nodiscard]] LocalTree OpenLocalTree(const std::string& root);

}  // namespace twinfold
