/*
 * Maps errno values onto the Win32-style codes and prints a code for a stream. The mapping keeps
 * no state and folds several errnos into one code, so the errno cannot be recovered from the
 * result. The stream operator takes its words from FailureReason and so follows each change of
 * wording there.
 */
#include "platform/ErrorCode.h"

#include <cerrno>
#include <ostream>

namespace twinfold {

ErrorCode Win32CodeFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        // A missing parent folder arrives as ENOENT and so gives code 2; code 3 comes only from a
        // path part that is no folder.
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EROFS:
            return kErrorWriteProtect;
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EISDIR:
            return kErrorDirectory;
        case EXDEV:
            return kErrorNotSameDevice;
        case ELOOP:
            return kErrorCantAccessFile;
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case ENOTCONN:
        case EPIPE:
        case ETIMEDOUT:
        case EHOSTDOWN:
            return kErrorNoNetwork;
        default:
            // EIO has no case of its own: it lands here with the unlisted errnos and becomes 31.
            return kErrorGenFailure;
    }
}

std::ostream& operator<<(std::ostream& out, ErrorCode code) {
    return out << code.Number() << " (" << FailureReason(code) << ")";
}

}  // namespace twinfold
