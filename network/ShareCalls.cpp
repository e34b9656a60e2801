/*
 * Runs single libsmbclient operations through the function pointers of the calling thread's
 * context and turns their errno into Win32 codes. CallOnPath supplies the lock, context and URL,
 * and on a failure hands over to LastSmbPathCode while the lock is still held. StatusOfPath
 * combines two such calls, each locked separately, so the entry can change between them.
 */
#include "network/ShareCalls.h"

#include <libsmbclient.h>

#include <cerrno>
#include <cstdlib>

#include "platform/DosDateTime.h"

namespace twinfold {

ErrorCode LastSmbCode() { return Win32CodeFromSmbErrno(errno); }

ErrorCode LastSmbPathCode(SmbContext& context, std::string_view path) {
    // Copied first, because any later call may overwrite errno.
    const int err = errno;
    if (err == EINVAL) {
        return kErrorShareRefusedName;
    }
    return context.FailureCode(NetworkServerOf(path), err);
}

ErrorCode StatOf(const std::string& path, struct stat& st) {
    return CallOnPath(
        path, [&](SMBCCTX* c, const char* url) { return smbc_getFunctionStat(c)(c, url, &st); });
}

ErrorCode Unlink(const std::string& path) {
    return CallOnPath(
        path, [](SMBCCTX* c, const char* url) { return smbc_getFunctionUnlink(c)(c, url); });
}

ErrorCode RenameEntry(const std::string& from, const std::string& to) {
    // CallOnPath builds the URL of the source only, so the target's is made here; a failure is
    // likewise reported against the source path.
    const std::string toUrl = SmbUrlOf(to);
    return CallOnPath(from, [&](SMBCCTX* c, const char* fromUrl) {
        return smbc_getFunctionRename(c)(c, fromUrl, c, toUrl.c_str());
    });
}

PathStatus StatusOfPath(const std::string& path) {
    struct stat st {};
    PathStatus status;
    if (const ErrorCode err = StatOf(path, st); err != kErrorSuccess) {
        // A path that does not exist is an answer, not a failure, so callers can tell it from a
        // server that could not be asked.
        status.error = err == kErrorFileNotFound || err == kErrorPathNotFound ? kErrorSuccess : err;
        return status;
    }
    status.kind = S_ISDIR(st.st_mode)   ? PathKind::kFolder
                  : S_ISREG(st.st_mode) ? PathKind::kFile
                                        : PathKind::kOther;
    status.dosTime = DosDateTimeFromUnix(st.st_mtime);
    status.size = status.kind == PathKind::kFile ? static_cast<int64_t>(st.st_size) : 0;
    status.timeNs = UnixNanoseconds(st.st_mtim);
    status.fileId = static_cast<uint64_t>(st.st_ino);
    // A share root has no attributes to ask for; anything below it has.
    if (NetworkNamesOf(path).size() > 1) {
        char value[32] = {};
        const ErrorCode got = CallOnPath(path, [&](SMBCCTX* c, const char* url) {
            // A successful call may return a positive length, which CallOnPath would take for a
            // failure, hence the mapping to -1 or 0. The last byte of the buffer is held back so
            // that the text stays terminated for strtol.
            return smbc_getFunctionGetxattr(c)(c, url, "system.dos_attr.mode", value,
                                               sizeof value - 1) < 0
                       ? -1
                       : 0;
        });
        if (got == kErrorFileNotFound || got == kErrorPathNotFound) {
            return {};  // gone since the stat
        }
        if (got != kErrorSuccess) {
            return {PathKind::kMissing, 0, 0, got};
        }
        // The value is read as hexadecimal: "0x410" has the 0x400 bit set, so a folder or file
        // that stat reported becomes kOther with size 0.
        if ((std::strtol(value, nullptr, 16) & kAttrReparsePoint) != 0) {
            status.kind = PathKind::kOther;
            status.size = 0;
        }
    }
    return status;
}

}  // namespace twinfold
