#include "network/ShareReplace.h"

#include <libsmbclient.h>

#include <fcntl.h>

#include "network/ShareCalls.h"
#include "network/SmbFileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/PathParts.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

constexpr std::string_view kIntentHeader = "twinfold replace\n";
constexpr size_t kMaxIntentSize = 4096;

// The path of one of our working files in a share folder (see WorkingFileKind).
std::string OwnPath(std::string_view folder, std::string_view stem, WorkingFileKind kind) {
    std::string path(folder);
    path.push_back(kNetworkSeparator);
    path.append(WorkingFileNameOf(stem, kind));
    return path;
}

// A name that the note of a replace may name: one entry of the note's own folder.
bool IsPlainEntryName(std::string_view name) {
    return !name.empty() && !IsDotOrDotDot(name) &&
           name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

// Creates a small file that must not exist yet and writes `content` into it.
ErrorCode WriteNewSmallFile(const std::string& path, std::string_view content) {
    auto lock = LockSmbLibrary();
    const SmbCallContext call = ThreadSmbCallContext();
    if (!call.context) {
        return call.error;
    }
    SMBCCTX* c = call.context->get();
    const std::string url = SmbUrlOf(path);
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (file == nullptr) {
        return LastSmbPathCode(*call.context, path);
    }
    ErrorCode result;
    while (!content.empty()) {
        const ssize_t n = smbc_getFunctionWrite(c)(c, file, content.data(), content.size());
        if (n <= 0) {
            result = n < 0 ? LastSmbCode() : kErrorShareFull;
            break;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    // The server has every byte once the close is answered.
    if (smbc_getFunctionClose(c)(c, file) != 0 && result == kErrorSuccess) {
        result = LastSmbCode();
    }
    return result;
}

// Reads at most `limit` bytes of a small file; false when it cannot be read whole.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& content) {
    auto lock = LockSmbLibrary();
    const SmbCallContext call = ThreadSmbCallContext();
    if (!call.context) {
        return false;
    }
    SMBCCTX* c = call.context->get();
    const std::string url = SmbUrlOf(path);
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_RDONLY, 0);
    if (file == nullptr) {
        return false;
    }
    content.clear();
    char buffer[1024];
    bool whole = false;
    for (;;) {
        const ssize_t n = smbc_getFunctionRead(c)(c, file, buffer, sizeof buffer);
        if (n < 0) break;
        if (n == 0) {
            whole = true;
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > limit) break;
    }
    smbc_getFunctionClose(c)(c, file);
    return whole;
}

// The note of a replace in progress: written before the target steps aside, removed once
// the old content is gone or back. It is what lets the next run tell "the new content never
// arrived" from "only the clean-up was missed".
std::string IntentContent(std::string_view targetName) {
    std::string content(kIntentHeader);
    content.append(targetName);
    return content;
}

// The target name a note names; empty when the note is not one of ours or was cut short.
std::string TargetNameOfIntent(const std::string& intentPath) {
    std::string content;
    if (!ReadSmallFile(intentPath, kMaxIntentSize, content) ||
        !content.starts_with(kIntentHeader)) {
        return {};
    }
    std::string name = content.substr(kIntentHeader.size());
    return IsPlainEntryName(name) ? name : std::string();
}

}  // namespace

ErrorCode ReplaceShareFile(const std::string& fresh, const std::string& target) {
    // No atomic replace through libsmbclient: the old file steps aside, the new one
    // takes its name, and only then is the old one deleted. A note written first names
    // the target, so that a client or server killed between the steps leaves enough
    // for the next run's clean-up to put the old content back (RecoverShareReplace).
    const std::string folder(FolderOf(target, kNetworkSeparator));
    const std::string_view stem = ParseWorkingFileName(NameOf(fresh, kNetworkSeparator)).stem;
    const std::string intent = OwnPath(folder, stem, WorkingFileKind::kReplace);
    const std::string aside = OwnPath(folder, stem, WorkingFileKind::kAside);
    if (const ErrorCode err =
            WriteNewSmallFile(intent, IntentContent(NameOf(target, kNetworkSeparator)));
        err != kErrorSuccess) {
        (void)Unlink(intent);
        return err;
    }
    if (const ErrorCode err = RenameEntry(target, aside); err != kErrorSuccess) {
        (void)Unlink(intent);
        return err;
    }
    if (const ErrorCode err = RenameEntry(fresh, target); err != kErrorSuccess) {
        // The old content takes its name back; when even that fails, the note stays
        // for the next run.
        if (StatusOfPath(target).kind == PathKind::kMissing &&
            RenameEntry(aside, target) == kErrorSuccess) {
            (void)Unlink(intent);
        }
        return err;
    }
    // The old content is our own file under our own name: removed without a look first,
    // unless it is read-only.
    if (Unlink(aside) == kErrorSuccess || NetworkFileSystem().DeleteFile(aside) == kErrorSuccess) {
        (void)Unlink(intent);
    }
    return kErrorSuccess;
}

ErrorCode RecoverShareReplace(const std::string& folder, std::string_view stem) {
    const std::string intent = OwnPath(folder, stem, WorkingFileKind::kReplace);
    const std::string aside = OwnPath(folder, stem, WorkingFileKind::kAside);
    const std::string fresh = OwnPath(folder, stem, WorkingFileKind::kNew);
    const PathStatus asideStatus = StatusOfPath(aside);
    if (asideStatus.error != kErrorSuccess) {
        return asideStatus.error;
    }
    if (asideStatus.kind == PathKind::kFile) {
        const std::string name = TargetNameOfIntent(intent);
        if (name.empty()) {
            // The old content stepped aside only after a whole note was written; a note that
            // cannot be read leaves the aside file untouched for a person to look at.
            return kErrorGenFailure;
        }
        const std::string target = folder + kNetworkSeparator + name;
        const PathStatus targetStatus = StatusOfPath(target);
        if (targetStatus.error != kErrorSuccess) {
            return targetStatus.error;
        }
        if (targetStatus.kind == PathKind::kMissing) {
            if (const ErrorCode err = RenameEntry(aside, target); err != kErrorSuccess) {
                return err;
            }
        } else if (targetStatus.kind == PathKind::kFile) {
            if (const ErrorCode err = NetworkFileSystem().DeleteFile(aside); err != kErrorSuccess) {
                return err;
            }
        } else {
            return kErrorCantAccessFile;  // something else took the name: keep both
        }
    } else if (asideStatus.kind != PathKind::kMissing) {
        return kErrorCantAccessFile;
    }
    if (const ErrorCode err = NetworkFileSystem().DeleteFile(fresh);
        err != kErrorSuccess && err != kErrorFileNotFound) {
        return err;
    }
    const ErrorCode removed = NetworkFileSystem().DeleteFile(intent);
    return removed == kErrorFileNotFound ? kErrorSuccess : removed;
}

void ListInterruptedReplaces(const std::string& folder, const std::vector<AsideEntry>& asides,
                             FolderEntrySink& sink) {
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) {
        base.pop_back();
    }
    for (const AsideEntry& aside : asides) {
        const std::string name =
            TargetNameOfIntent(OwnPath(base, aside.stem, WorkingFileKind::kReplace));
        if (name.empty()) {
            continue;  // no whole note: the clean-up leaves it for a person, so does the listing
        }
        const PathStatus target = StatusOfPath(base + kNetworkSeparator + name);
        if (target.error != kErrorSuccess || target.kind != PathKind::kMissing) {
            continue;
        }
        FolderEntry entry;
        entry.name = name;
        entry.dosTime = aside.dosTime;
        entry.size = aside.size;
        // The server marks every name that begins with a dot hidden, ours too; the target's
        // own name decides.
        entry.attributes =
            name.starts_with('.') ? aside.attributes : aside.attributes & ~kAttrHidden;
        sink.OnEntry(entry);
    }
}

}  // namespace twinfold
