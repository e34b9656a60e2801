/*
 * Turns an error code into the short English text that people read. One switch picks a fixed
 * phrase, or for logon and credentials failures builds a sentence around the path from
 * SmbCredentialsPath. A code without a phrase still gives a text that holds its number, so the
 * result is never empty. Nothing is cached or shared between calls.
 */
#include <string>

#include "platform/DataFolder.h"
#include "platform/ErrorCode.h"

namespace twinfold {

// The phrases start in lower case and have no full stop, because operator<< sets them in brackets
// behind the number: code 32 prints as "32 (the file is in use)".
std::string FailureReason(ErrorCode code) {
    // The switch runs over a plain int32_t, not over the enum, so a compiler does not warn when a
    // new Win32Code has no case here; add its text by hand.
    switch (code.Number()) {
        case kErrorSuccess:
            return "no error";
        case kErrorInvalidFunction:
            return "not supported here";
        case kErrorFileNotFound:
            return "no such file";
        case kErrorPathNotFound:
            return "no such folder, or a part of the path is not a folder";
        case kErrorTooManyOpenFiles:
            return "too many open files";
        case kErrorAccessDenied:
            return "permission denied";
        case kErrorNotEnoughMemory:
            return "not enough memory";
        case kErrorNotSameDevice:
            return "not on the same device";
        case kErrorWriteProtect:
            return "the file system is read-only";
        case kErrorSharingViolation:
            return "the file is in use";
        // Codes 80 and 183 read the same to the user, though they stay different values when
        // compared; EEXIST becomes 183.
        case kErrorFileExists:
        case kErrorAlreadyExists:
            return "something with that name exists already";
        case kErrorInvalidParameter:
            return "invalid argument";
        case kErrorDiskFull:
            return "no space left on the device";
        case kErrorFilenameTooLong:
            return "the name or path is too long";
        case kErrorDirNotEmpty:
            return "the folder is not empty";
        case kErrorDirectory:
            return "not a folder";
        case kErrorNoNetwork:
            return "the network or the server cannot be reached";
        case kErrorCantAccessFile:
            return "a symbolic link or special file stands there";
        // Win32CodeFromErrno also uses this code for errnos it does not list, so the text can
        // stand for more than a real read or write error.
        case kErrorGenFailure:
            return "input/output error";
        case kErrorInvalidName:
            return "the target cannot hold this name";
        case kErrorDirectoryNotListed:
            return "the folder cannot be listed";
        case kErrorTargetChanged:
            return "the target changed since the analysis";
        case kErrorSourceChanged:
            return "the source changed since the analysis or while it was read";
        case kErrorNameCollision:
            return "another name that differs only in letter case is there";
        case kErrorRootUnreachable:
            return "the job's folder cannot be reached";
        case kErrorFolderBusy:
            return "another synchronisation is writing into the same folder";
        case kErrorShareFull:
            return "the share has no space left";
        case kErrorShareRefusedName:
            return "the share refused the name";
        // A logon is mended in the credentials file, so every text about it names the file.
        case kErrorLogonFailure:
            // The path is asked for anew at each call, so the text names the file that the current
            // configuration folder leads to.
            return "the server refused the logon: check the username= and password= lines in " +
                   SmbCredentialsPath();
        case kErrorGuestLogonBlocked:
            return "the server admits no guests: put your username= and password= for it in " +
                   SmbCredentialsPath() + " (readable by you alone)";
        // The path appears twice, the second time as the argument of the chmod command; mode 600
        // leaves reading and writing to the owner alone.
        case kErrorCredentialsOpenToOthers:
            return "the credentials file " + SmbCredentialsPath() +
                   " is not used because other users may read or change it: make it private "
                   "(chmod 600 " +
                   SmbCredentialsPath() + ")";
        case kErrorCredentialsForeignOwner:
            return "the credentials file " + SmbCredentialsPath() +
                   " is not used because it belongs to another user";
        case kErrorCredentialsNoUser:
            return "the credentials file " + SmbCredentialsPath() +
                   " is not used because it has no username= line";
        case kErrorCredentialsUnreadable:
            return "the credentials file " + SmbCredentialsPath() +
                   " is not used because it is not a regular file that can be read";
        case kErrorLockFolderUnusable:
            return "the lock folder in the data folder cannot be made, or is not this user's own";
        default:
            // Named codes can end here too: kErrorMoreData gives "error 234". The number is
            // decimal, so a code written in hex in the enum looks different here.
            return "error " + std::to_string(code.Number());
    }
}

}  // namespace twinfold
