#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// Why an operation failed, as one typed value. Three kinds of numbers travel through the
// program: the Win32-style codes it reports, the errno values of the system and of
// libsmbclient, and the message texts made from the codes. Only the first may cross a layer's
// boundary, and only as an ErrorCode: a plain int (an errno above all) never becomes one by
// itself, so a function that answers an ErrorCode cannot hand back an errno by mistake.
// The bridges are named: Win32CodeFromErrno (and the network layer's Win32CodeFromSmbErrno)
// from an errno, ErrorCode::FromNumber from a number that is a Win32 code already.

namespace twinfold {

// The Win32-style codes of the failures the user is told about, under their names. The
// numbers are what log lines, the command line's reports and the engine's reports show.
enum Win32Code : int32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorSharingViolation = 32,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorFilenameTooLong = 206,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorDirectory = 267,
    kErrorNoNetwork = 1203,
    kErrorGuestLogonBlocked = 1272,  // the server admits no guests
    kErrorLogonFailure = 1326,       // the server refused the user name or password
    kErrorCantAccessFile = 1920,     // a symbolic link or special file stands there
    kErrorGenFailure = 31,
    kErrorInvalidName = 123,                // a name the file system cannot hold as one single name
    kErrorDirectoryNotListed = 0x20000001,  // a folder exists but cannot be listed
    kErrorTargetChanged = 0x20000002,       // the target is not what the analysis saw
    kErrorSourceChanged = 0x20000003,       // the source changed since it was analysed or read
    kErrorNameCollision = 0x20000004,       // another name in other letter case is there
    kErrorRootUnreachable = 0x20000005,     // the job's folder itself is gone
    kErrorFolderBusy = 0x20000006,          // another run writes into the same folder tree
    kErrorShareFull = 0x20000007,           // the share has no space left
    kErrorShareRefusedName = 0x20000008,    // the share refused the name
    // The user's SMB credentials file is there but not used, so nothing connects (never as
    // guest instead): others may read or change it, it belongs to another user, it names no
    // user, or it is no regular file that can be read.
    kErrorCredentialsOpenToOthers = 0x20000200,
    kErrorCredentialsForeignOwner = 0x20000201,
    kErrorCredentialsNoUser = 0x20000202,
    kErrorCredentialsUnreadable = 0x20000203,
    kErrorLockFolderUnusable = 0x20000020,  // the runs' lock folder cannot be made or is not ours
};

class ErrorCode {
  public:
    // Success.
    constexpr ErrorCode() = default;
    // Every named code is an ErrorCode, so `return kErrorAccessDenied;` reads as it did.
    constexpr ErrorCode(Win32Code code) : m_number(code) {}  // NOLINT(google-explicit-constructor)
    // A plain number is not: an errno must go through Win32CodeFromErrno.
    ErrorCode(int) = delete;
    ErrorCode(long) = delete;
    ErrorCode(unsigned) = delete;

    // A number that is a Win32 code already (one read back from a report, a code a test
    // names by its number). Never an errno.
    [[nodiscard]] static constexpr ErrorCode FromNumber(int32_t number) {
        ErrorCode code;
        code.m_number = number;
        return code;
    }

    // The number the user sees in a log line or a report.
    [[nodiscard]] constexpr int32_t Number() const { return m_number; }
    [[nodiscard]] constexpr bool Failed() const { return m_number != kErrorSuccess; }
    [[nodiscard]] constexpr bool Succeeded() const { return m_number == kErrorSuccess; }

    friend constexpr bool operator==(ErrorCode, ErrorCode) = default;

  private:
    int32_t m_number = kErrorSuccess;
};

// Why an operation failed, in a few words for a log line ("permission denied"); the codes
// above plus the Win32 codes the platform maps errno values onto.
[[nodiscard]] std::string FailureReason(ErrorCode code);

// The nearest Win32 code for an errno value.
[[nodiscard]] ErrorCode Win32CodeFromErrno(int err);

// "5 (permission denied)", for test failure messages.
std::ostream& operator<<(std::ostream& out, ErrorCode code);

}  // namespace twinfold
