#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorCode.h"
#include "platform/Result.h"

// The file services the engine needs, with one implementation per kind of folder: the local
// file system here, SMB shares in network/. Callers never ask which one they hold.

namespace twinfold {

// One entry of a folder listing. The name is valid only during the sink call.
struct FolderEntry {
    std::string_view name;
    bool isFolder = false;
    int32_t dosTime = 0;
    int64_t size = 0;  // 0 for folders
    int32_t attributes = 0;
    // The last write to the nanosecond, since the epoch (UTC), where the file system keeps it.
    int64_t timeNs = 0;
    // Which file this is on its file system (the inode, the share's file id); 0 unknown.
    uint64_t fileId = 0;
};

class FolderEntrySink {
  public:
    virtual ~FolderEntrySink() = default;
    virtual void OnEntry(const FolderEntry& entry) = 0;
};

// What a path names, as far as the caller may see it.
enum class PathKind {
    kMissing,  // nothing there, or nothing the caller may look at
    kFile,
    kFolder,
    kOther,  // a link to a file, a device, a socket: never read or written
};

// What a path names, with the last-write time and size an analysis compares; a symbolic
// link is never followed. `error` says why a path is missing when it is not simply absent.
struct PathStatus {
    PathKind kind = PathKind::kMissing;
    int32_t dosTime = 0;
    int64_t size = 0;
    ErrorCode error;
    uint32_t mode = 0;       // local permission bits; 0 where the backend has none
    int64_t allocated = -1;  // bytes the file takes on its disk; -1 where unknown
    uint64_t device = 0;     // the local device; 0 where unknown
    int64_t timeNs = 0;      // the last write to the nanosecond (UTC)
    uint64_t fileId = 0;     // the inode, the share's file id; 0 where unknown
};

// Bytes moved by one read, or the code of the failure.
using IoResult = Result<size_t>;

// A file opened for reading from its first byte to its end.
class FileReader {
  public:
    virtual ~FileReader() = default;
    // Fills up to `size` bytes; 0 bytes without an error is the end of the file.
    [[nodiscard]] virtual IoResult Read(char* buffer, size_t size) = 0;
    // The local descriptor behind the file, or -1 (a file on a share). A copy between two
    // local files uses it to let the kernel move the data.
    [[nodiscard]] virtual int NativeHandle() const { return -1; }
    // What the file was when it was opened (kind kMissing when the backend cannot tell).
    [[nodiscard]] virtual PathStatus StatusAtOpen() const { return {}; }
    // 0 when the file still has the size and last-write time it had when it was opened,
    // else kErrorSourceChanged (or the code of the failure to look).
    [[nodiscard]] virtual ErrorCode CheckUnchanged() { return kErrorSuccess; }
};

// A new file written under a temporary name in its target's folder. The target is not
// touched until ReplaceTarget; a file dropped before that is removed, so a failed write
// never leaves a half-written target behind.
class NewFile {
  public:
    virtual ~NewFile() = default;
    // Appends bytes; 0 or the Win32 code of the failure.
    [[nodiscard]] virtual ErrorCode Write(const char* data, size_t size) = 0;
    // The local descriptor open for writing, or -1 (a file on a share, or a closed one).
    [[nodiscard]] virtual int NativeHandle() const { return -1; }
    // Gives the still open file its last-write time and attributes, with the permission bits
    // of `mode` (0: those it has) where the file system keeps them, so that no second open is
    // needed. kErrorInvalidFunction where the backend can only do it by name after Finish.
    [[nodiscard]] virtual ErrorCode SetTimeAndAttributes(int32_t /*dosTime*/,
                                                         int32_t /*attributes*/,
                                                         uint32_t /*mode*/) {
        return kErrorInvalidFunction;
    }
    // Flushes and closes the file. Its time and attributes may be set through Path() after
    // this and before ReplaceTarget, so that the target appears complete.
    [[nodiscard]] virtual ErrorCode Finish() = 0;
    // Closes the file like Finish but leaves its data to reach the disk with the next
    // FlushToDisk of its file system, so that many files share one flush. The caller must
    // flush before ReplaceTarget.
    [[nodiscard]] virtual ErrorCode FinishUnflushed() { return Finish(); }
    // The temporary file's path, on the same file system as the target.
    [[nodiscard]] virtual const std::string& Path() const = 0;
    // Puts the finished file in the target's place, replacing an existing target (also a
    // read-only one). On failure the target keeps its previous content. Something other than
    // a regular file in the target's place (a link, a folder, a pipe) is never replaced.
    [[nodiscard]] virtual ErrorCode ReplaceTarget() = 0;
    // ReplaceTarget for a target the caller has just found to be a regular file: a backend
    // whose every look is a request to a server does not look again.
    [[nodiscard]] virtual ErrorCode ReplaceFileTarget() { return ReplaceTarget(); }
    // Puts the finished file in the target's place only when nothing bears the target's name
    // (in any letter case the file system treats as the same): kErrorAlreadyExists otherwise.
    [[nodiscard]] virtual ErrorCode CreateTarget() = 0;
};

// A file opened by a backend (never null), or the code of the failure.
template <typename T>
using Opened = Result<std::unique_ptr<T>>;

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Lists the files and folders of one folder in the order the file system gives, without
    // "." and "..". Symbolic links and special files are never listed. Returns 0, or the
    // Win32 code of the failure to open the folder (nothing is listed then).
    [[nodiscard]] virtual ErrorCode ListFolder(const std::string& folder,
                                               FolderEntrySink& sink) = 0;

    // The separator that joins a folder path and an entry name.
    [[nodiscard]] virtual char Separator() const = 0;

    // Opens an existing file for streamed reading.
    [[nodiscard]] virtual Opened<FileReader> OpenForReading(const std::string& path) = 0;

    // Creates a new, empty file next to `target` (whose folder must exist) that will take
    // the target's place when it is complete.
    [[nodiscard]] virtual Opened<NewFile> CreateBeside(const std::string& target) = 0;

    // Sets a file's last-write time from the DOS form of a local time.
    [[nodiscard]] virtual ErrorCode SetFileTime(const std::string& path, int32_t dosTime) = 0;

    // Sets a file's Windows attributes (read-only 1, hidden 2, system 4, archive 32; the
    // folder bit is ignored). Each backend keeps what its file system can hold.
    [[nodiscard]] virtual ErrorCode SetAttributes(const std::string& path, int32_t attributes) = 0;

    // Deletes one file (never a folder).
    [[nodiscard]] virtual ErrorCode DeleteFile(const std::string& path) = 0;

    // Renames a file or folder; fails with kErrorAlreadyExists when `to` exists.
    [[nodiscard]] virtual ErrorCode Rename(const std::string& from, const std::string& to) = 0;

    // Makes `to` a second name of the file `from` on this file system, replacing the file
    // `to` named before in one step. Fails (kErrorNotSameDevice) where the file system has no
    // second names or the two lie on different devices; `to` is unchanged then.
    [[nodiscard]] virtual ErrorCode LinkReplacing(const std::string& /*from*/,
                                                  const std::string& /*to*/) {
        return kErrorNotSameDevice;
    }

    // Creates every missing folder along the path, the last one included. 0 when the whole
    // path is a folder afterwards.
    [[nodiscard]] virtual ErrorCode MakeFolders(const std::string& path) = 0;

    // Puts the content of the given files on the disk; `bytes` is about how much they hold.
    // Backends whose writes are made durable elsewhere (a server) have nothing to do.
    [[nodiscard]] virtual ErrorCode FlushToDisk(const std::vector<std::string>& /*paths*/,
                                                int64_t /*bytes*/) {
        return kErrorSuccess;
    }

    // What the path names. A folder reached through a symbolic link counts as a folder (a
    // job's folder may be one); a file reached through one does not count as a file.
    [[nodiscard]] virtual PathKind KindOf(const std::string& path) = 0;

    // Finishes or undoes what a killed run left in one folder: a replaced file whose new
    // content never arrived gets its old content back under its name, and temporary files
    // that are certainly ours and that no running copy holds are removed. The caller holds
    // the folder tree's run lock. Returns 0, or the code of the first failure.
    [[nodiscard]] virtual ErrorCode CleanUpFolder(const std::string& /*folder*/) {
        return kErrorSuccess;
    }

    // What the path names, never following a link at its end.
    [[nodiscard]] virtual PathStatus StatusOf(const std::string& path) = 0;

    // 0 when the file system holds `name` as one single entry under exactly that name, else
    // kErrorInvalidName (a separator, a character the file system refuses or changes).
    [[nodiscard]] virtual ErrorCode CheckName(std::string_view name) const = 0;

    // Whether this is a local file system, whose files have native descriptors.
    [[nodiscard]] virtual bool IsLocal() const { return false; }

    [[nodiscard]] bool FolderExists(const std::string& path) {
        return KindOf(path) == PathKind::kFolder;
    }
    [[nodiscard]] bool FileExists(const std::string& path) {
        return KindOf(path) == PathKind::kFile;
    }
};

// The process-wide local file system.
[[nodiscard]] FileSystem& LocalFileSystem();

}  // namespace twinfold
