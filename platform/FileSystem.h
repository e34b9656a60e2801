#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The file services the engine needs, with one implementation per kind of folder: the local
// file system here, SMB shares in network/. Callers never ask which one they hold.

namespace twinfold {

// Win32-style error codes; the engine reports these numbers to the user.
enum Win32Code : int {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorWriteProtect = 19,
    kErrorSharingViolation = 32,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorFilenameTooLong = 206,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorNoMoreItems = 259,
    kErrorDirectory = 267,
    kErrorNoNetwork = 1203,
    kErrorGenFailure = 31,
};

// The nearest Win32 code for an errno value.
[[nodiscard]] int Win32CodeFromErrno(int err);

// One entry of a folder listing. The name is valid only during the sink call.
struct FolderEntry {
    std::string_view name;
    bool isFolder = false;
    int32_t dosTime = 0;
    int64_t size = 0;  // 0 for folders
    int32_t attributes = 0;
};

class FolderEntrySink {
  public:
    virtual ~FolderEntrySink() = default;
    virtual void OnEntry(const FolderEntry& entry) = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Lists the files and folders of one folder in the order the file system gives, without
    // "." and "..". Symbolic links and special files are never listed. Returns 0, or the
    // Win32 code of the failure to open the folder (nothing is listed then).
    [[nodiscard]] virtual int ListFolder(const std::string& folder, FolderEntrySink& sink) = 0;

    // The separator that joins a folder path and an entry name.
    [[nodiscard]] virtual char Separator() const = 0;
};

// The process-wide local file system.
[[nodiscard]] FileSystem& LocalFileSystem();

}  // namespace twinfold
