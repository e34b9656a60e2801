#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "network/SmbClient.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"

// Single libsmbclient calls on one share path, each made with the library lock held on the
// calling thread's context and answered with the Win32 code of its failure. The share back
// end and its replace-and-recover are built from them.

struct _SMBCCTX;

namespace twinfold {

// The attribute the server gives a link or a junction.
inline constexpr int32_t kAttrReparsePoint = 0x400;

// The Win32 code for the errno a failed libsmbclient call left.
[[nodiscard]] ErrorCode LastSmbCode();

// The code for a failed call that named `path`, from errno: libsmbclient answers EINVAL when
// the server refuses a name (NT_STATUS_OBJECT_NAME_INVALID); a refusal may be the logon's.
// Call with the library lock held.
[[nodiscard]] ErrorCode LastSmbPathCode(SmbContext& context, std::string_view path);

// Makes one libsmbclient call on a path with the library lock held, on the calling thread's
// context. `call` gets the context and the path's URL and returns 0 on success, as the
// library's functions do; the result is 0 or the Win32 code of the failure.
template <typename Call>
[[nodiscard]] ErrorCode CallOnPath(const std::string& path, Call call) {
    auto lock = LockSmbLibrary();
    const SmbCallContext context = ThreadSmbCallContext();
    if (!context.context) {
        return context.error;
    }
    const std::string url = SmbUrlOf(path);
    return call(context.context->get(), url.c_str()) == 0 ? kErrorSuccess
                                                          : LastSmbPathCode(*context.context, path);
}

[[nodiscard]] ErrorCode StatOf(const std::string& path, struct stat& st);
[[nodiscard]] ErrorCode Unlink(const std::string& path);

// A plain rename. libsmbclient replaces an existing file by deleting it first, so the callers
// look before they rename; what remains is the short window between the look and the rename.
[[nodiscard]] ErrorCode RenameEntry(const std::string& from, const std::string& to);

// What a path names, never following a link on the server: an entry the server marks as a
// reparse point (a link, a junction) is kOther, like a local link.
[[nodiscard]] PathStatus StatusOfPath(const std::string& path);

}  // namespace twinfold
