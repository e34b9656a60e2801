#include "network/SmbFileSystem.h"

#include <libsmbclient.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "network/SmbClient.h"
#include "network/SmbPath.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/PathParts.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

constexpr int32_t kAttrReparsePoint = 0x400;
// The attribute bits a client may set on a file; the others are the server's to decide.
constexpr int32_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                        0x100 /* temporary */ | 0x1000 /* offline */ |
                                        0x2000 /* not content indexed */;

int LastSmbCode() { return Win32CodeFromSmbErrno(errno); }

// The code for a failed call that named `path`, from errno: libsmbclient answers EINVAL when
// the server refuses a name (NT_STATUS_OBJECT_NAME_INVALID); a refusal may be the logon's.
int LastSmbPathCode(SmbContext& context, std::string_view path) {
    const int err = errno;
    if (err == EINVAL) {
        return kErrorShareRefusedName;
    }
    return context.FailureCode(NetworkServerOf(path), err);
}

using CallContext = SmbCallContext;

CallContext ContextForCall() { return ThreadSmbCallContext(); }

// Makes one libsmbclient call on a path with the library lock held, on the calling thread's
// context. `call` gets the context and the path's URL and returns 0 on success, as the
// library's functions do; the result is 0 or the Win32 code of the failure.
template <typename Call>
int CallOnPath(const std::string& path, Call call) {
    auto lock = LockSmbLibrary();
    const CallContext context = ContextForCall();
    if (!context.context) {
        return context.error;
    }
    const std::string url = SmbUrlOf(path);
    return call(context.context->get(), url.c_str()) == 0 ? kErrorSuccess
                                                          : LastSmbPathCode(*context.context, path);
}

int StatOf(const std::string& path, struct stat& st) {
    return CallOnPath(
        path, [&](SMBCCTX* c, const char* url) { return smbc_getFunctionStat(c)(c, url, &st); });
}

int SetDosAttribute(const std::string& path, const char* name, const std::string& value) {
    return CallOnPath(path, [&](SMBCCTX* c, const char* url) {
        return smbc_getFunctionSetxattr(c)(c, url, name, value.c_str(), value.size(), 0);
    });
}

int Unlink(const std::string& path) {
    return CallOnPath(
        path, [](SMBCCTX* c, const char* url) { return smbc_getFunctionUnlink(c)(c, url); });
}

// A plain rename. libsmbclient replaces an existing file by deleting it first, so the callers
// look before they rename; what remains is the short window between the look and the rename.
int RenameEntry(const std::string& from, const std::string& to) {
    const std::string toUrl = SmbUrlOf(to);
    return CallOnPath(from, [&](SMBCCTX* c, const char* fromUrl) {
        return smbc_getFunctionRename(c)(c, fromUrl, c, toUrl.c_str());
    });
}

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
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

// What a path names, never following a link on the server: an entry the server marks as a
// reparse point (a link, a junction) is kOther, like a local link.
PathStatus StatusOfPath(const std::string& path) {
    struct stat st {};
    PathStatus status;
    if (const int err = StatOf(path, st); err != kErrorSuccess) {
        status.error = err == kErrorFileNotFound || err == kErrorPathNotFound ? kErrorSuccess : err;
        return status;
    }
    status.kind = S_ISDIR(st.st_mode)   ? PathKind::kFolder
                  : S_ISREG(st.st_mode) ? PathKind::kFile
                                        : PathKind::kOther;
    status.dosTime = DosDateTimeFromUnix(st.st_mtime);
    status.size = status.kind == PathKind::kFile ? static_cast<int64_t>(st.st_size) : 0;
    // A share root has no attributes to ask for; anything below it has.
    if (NetworkNamesOf(path).size() > 1) {
        char value[32] = {};
        const int got = CallOnPath(path, [&](SMBCCTX* c, const char* url) {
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
        if ((std::strtol(value, nullptr, 16) & kAttrReparsePoint) != 0) {
            status.kind = PathKind::kOther;
            status.size = 0;
        }
    }
    return status;
}

// Creates a small file that must not exist yet and writes `content` into it.
int WriteNewSmallFile(const std::string& path, std::string_view content) {
    auto lock = LockSmbLibrary();
    const CallContext call = ContextForCall();
    if (!call.context) {
        return call.error;
    }
    SMBCCTX* c = call.context->get();
    const std::string url = SmbUrlOf(path);
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (file == nullptr) {
        return LastSmbPathCode(*call.context, path);
    }
    int result = kErrorSuccess;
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
    const CallContext call = ContextForCall();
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

// Finishes or undoes the replace whose note has the given stem. The old content comes back
// under the target's name when the new content never took it; the note goes last, so that a
// clean-up cut short is simply done again.
int RecoverReplace(const std::string& folder, std::string_view stem) {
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
            if (const int err = RenameEntry(aside, target); err != kErrorSuccess) {
                return err;
            }
        } else if (targetStatus.kind == PathKind::kFile) {
            if (const int err = NetworkFileSystem().DeleteFile(aside); err != kErrorSuccess) {
                return err;
            }
        } else {
            return kErrorCantAccessFile;  // something else took the name: keep both
        }
    } else if (asideStatus.kind != PathKind::kMissing) {
        return kErrorCantAccessFile;
    }
    if (const int err = NetworkFileSystem().DeleteFile(fresh);
        err != kErrorSuccess && err != kErrorFileNotFound) {
        return err;
    }
    const int removed = NetworkFileSystem().DeleteFile(intent);
    return removed == kErrorFileNotFound ? kErrorSuccess : removed;
}

// The old content of a target, stepped aside by a replace that was cut off.
struct AsideEntry {
    std::string stem;
    int32_t dosTime = 0;
    int64_t size = 0;
    int32_t attributes = 0;
};

// A replace cut off between its two renames leaves the target's name free and its old
// content aside until the next run in the folder puts it back (RecoverReplace). Until then a
// listing shows that content under the target's name, as it will be once it is back, so an
// analysis meanwhile sees the file the user has, and the restoration is no change.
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

int CloseFile(const std::shared_ptr<SmbContext>& context, SMBCFILE* file) {
    auto lock = LockSmbLibrary();
    SMBCCTX* c = context->get();
    return smbc_getFunctionClose(c)(c, file) == 0 ? kErrorSuccess : LastSmbCode();
}

class SmbFileReader final : public FileReader {
  public:
    SmbFileReader(std::shared_ptr<SmbContext> context, SMBCFILE* file, const struct stat& opened)
        : m_context(std::move(context)), m_file(file), m_opened(opened) {}
    ~SmbFileReader() override { (void)CloseFile(m_context, m_file); }
    SmbFileReader(const SmbFileReader&) = delete;
    SmbFileReader& operator=(const SmbFileReader&) = delete;

    IoResult Read(char* buffer, size_t size) override {
        auto lock = LockSmbLibrary();
        SMBCCTX* c = m_context->get();
        const ssize_t n = smbc_getFunctionRead(c)(c, m_file, buffer, size);
        if (n < 0) {
            return {0, LastSmbCode()};
        }
        return {static_cast<size_t>(n), kErrorSuccess};
    }

    PathStatus StatusAtOpen() const override {
        PathStatus status;
        status.kind = PathKind::kFile;
        status.dosTime = DosDateTimeFromUnix(m_opened.st_mtime);
        status.size = static_cast<int64_t>(m_opened.st_size);
        return status;
    }

    // The server's view of the open file: the same size and last-write time as at the open.
    int CheckUnchanged() override {
        auto lock = LockSmbLibrary();
        SMBCCTX* c = m_context->get();
        struct stat now {};
        if (smbc_getFunctionFstat(c)(c, m_file, &now) != 0) {
            return LastSmbCode();
        }
        return now.st_size == m_opened.st_size && now.st_mtime == m_opened.st_mtime
                   ? kErrorSuccess
                   : kErrorSourceChanged;
    }

  private:
    std::shared_ptr<SmbContext> m_context;
    SMBCFILE* m_file;
    struct stat m_opened;
};

// 0 when nothing answers to the path's name in its folder; kErrorAlreadyExists when an entry
// bears exactly that name, kErrorNameCollision when the share took the name for another
// entry (another letter case, or a short name the server made up).
int NameTaken(const std::string& path) {
    const PathStatus status = StatusOfPath(path);
    if (status.error != kErrorSuccess) {
        return status.error;
    }
    if (status.kind == PathKind::kMissing) {
        return kErrorSuccess;
    }
    class ExactName final : public FolderEntrySink {
      public:
        explicit ExactName(std::string_view name) : m_name(name) {}
        void OnEntry(const FolderEntry& entry) override { found = found || entry.name == m_name; }
        bool found = false;

      private:
        std::string_view m_name;
    } exact(NameOf(path, kNetworkSeparator));
    // The listing leaves links out; one of those with the exact name still bears it.
    const int listed =
        NetworkFileSystem().ListFolder(std::string(FolderOf(path, kNetworkSeparator)), exact);
    if (listed != kErrorSuccess) {
        return listed;
    }
    return exact.found || status.kind == PathKind::kOther ? kErrorAlreadyExists
                                                          : kErrorNameCollision;
}

class SmbNewFile final : public NewFile {
  public:
    SmbNewFile(std::shared_ptr<SmbContext> context, SMBCFILE* file, std::string path,
               std::string target)
        : m_context(std::move(context)),
          m_file(file),
          m_path(std::move(path)),
          m_target(std::move(target)) {}
    ~SmbNewFile() override {
        if (m_file != nullptr) {
            (void)CloseFile(m_context, m_file);
        }
        if (!m_replaced) {
            (void)Unlink(m_path);
        }
    }
    SmbNewFile(const SmbNewFile&) = delete;
    SmbNewFile& operator=(const SmbNewFile&) = delete;

    int Write(const char* data, size_t size) override {
        if (m_file == nullptr) {
            return kErrorInvalidParameter;
        }
        auto lock = LockSmbLibrary();
        SMBCCTX* c = m_context->get();
        while (size > 0) {
            const ssize_t n = smbc_getFunctionWrite(c)(c, m_file, data, size);
            if (n <= 0) {
                return n < 0 ? LastSmbCode() : kErrorShareFull;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return kErrorSuccess;
    }

    int Finish() override {
        if (m_file == nullptr) {
            return m_replaced ? kErrorInvalidParameter : kErrorSuccess;
        }
        // The server has every byte once the close is answered.
        const int closed = CloseFile(m_context, m_file);
        m_file = nullptr;
        return closed;
    }

    const std::string& Path() const override { return m_path; }

    int ReplaceTarget() override {
        const int finished = Finish();
        if (finished != kErrorSuccess) {
            return finished;
        }
        const PathStatus target = StatusOfPath(m_target);
        if (target.error != kErrorSuccess) {
            return target.error;
        }
        if (target.kind == PathKind::kMissing) {
            return Commit(RenameEntry(m_path, m_target));
        }
        if (target.kind != PathKind::kFile) {
            return kErrorCantAccessFile;
        }
        // No atomic replace through libsmbclient: the old file steps aside, the new one
        // takes its name, and only then is the old one deleted. A note written first names
        // the target, so that a client or server killed between the steps leaves enough
        // for the next run's clean-up to put the old content back (RecoverReplace).
        const std::string folder(FolderOf(m_target, kNetworkSeparator));
        const std::string_view stem = ParseWorkingFileName(NameOf(m_path, kNetworkSeparator)).stem;
        const std::string intent = OwnPath(folder, stem, WorkingFileKind::kReplace);
        const std::string aside = OwnPath(folder, stem, WorkingFileKind::kAside);
        if (const int err =
                WriteNewSmallFile(intent, IntentContent(NameOf(m_target, kNetworkSeparator)));
            err != kErrorSuccess) {
            (void)Unlink(intent);
            return err;
        }
        if (const int err = RenameEntry(m_target, aside); err != kErrorSuccess) {
            (void)Unlink(intent);
            return err;
        }
        if (const int err = RenameEntry(m_path, m_target); err != kErrorSuccess) {
            // The old content takes its name back; when even that fails, the note stays
            // for the next run.
            if (StatusOfPath(m_target).kind == PathKind::kMissing &&
                RenameEntry(aside, m_target) == kErrorSuccess) {
                (void)Unlink(intent);
            }
            return err;
        }
        m_replaced = true;
        if (NetworkFileSystem().DeleteFile(aside) == kErrorSuccess) {
            (void)Unlink(intent);
        }
        return kErrorSuccess;
    }

    int CreateTarget() override {
        const int finished = Finish();
        if (finished != kErrorSuccess) {
            return finished;
        }
        if (const int taken = NameTaken(m_target); taken != kErrorSuccess) {
            return taken;
        }
        return Commit(RenameEntry(m_path, m_target));
    }

  private:
    int Commit(int renamed) {
        m_replaced = renamed == kErrorSuccess;
        return renamed;
    }

    std::shared_ptr<SmbContext> m_context;
    SMBCFILE* m_file;
    std::string m_path;
    std::string m_target;
    bool m_replaced = false;
};

}  // namespace

int SmbFileSystem::ListFolder(const std::string& folder, FolderEntrySink& sink) {
    const std::string url = SmbUrlOf(folder);
    std::shared_ptr<SmbContext> context;
    SMBCFILE* dir = nullptr;
    {
        auto lock = LockSmbLibrary();
        CallContext call = ContextForCall();
        if (!call.context) {
            return call.error;
        }
        context = std::move(call.context);
        SMBCCTX* c = context->get();
        dir = smbc_getFunctionOpendir(c)(c, url.c_str());
        if (dir == nullptr) {
            return LastSmbPathCode(*context, folder);
        }
    }
    FolderEntry entry;
    std::vector<AsideEntry> asides;
    for (;;) {
        std::string name;
        {
            auto lock = LockSmbLibrary();
            SMBCCTX* c = context->get();
            // The entry as the listing gave it; no per-entry stat is made up.
            const libsmb_file_info* info = smbc_getFunctionReaddirPlus(c)(c, dir);
            if (info == nullptr) {
                smbc_getFunctionClosedir(c)(c, dir);
                break;
            }
            const int32_t attributes = info->attrs;
            // Links and junctions on the server are never followed, like local links.
            if ((attributes & kAttrReparsePoint) != 0 || std::strcmp(info->name, ".") == 0 ||
                std::strcmp(info->name, "..") == 0) {
                continue;
            }
            name = info->name;
            entry.isFolder = (attributes & kAttrDirectory) != 0;
            entry.dosTime = DosDateTimeFromUnix(info->mtime_ts.tv_sec);
            entry.size = entry.isFolder ? 0 : static_cast<int64_t>(info->size);
            entry.attributes = attributes;
        }
        if (const WorkingFileName own = ParseWorkingFileName(name);
            own.kind == WorkingFileKind::kAside && !entry.isFolder) {
            asides.push_back({std::string(own.stem), entry.dosTime, entry.size, entry.attributes});
        }
        // The sink runs without the library lock, so it may reach shares itself.
        entry.name = name;
        sink.OnEntry(entry);
    }
    ListInterruptedReplaces(folder, asides, sink);
    return kErrorSuccess;
}

char SmbFileSystem::Separator() const { return kNetworkSeparator; }

Opened<FileReader> SmbFileSystem::OpenForReading(const std::string& path) {
    auto lock = LockSmbLibrary();
    CallContext call = ContextForCall();
    if (!call.context) {
        return {nullptr, call.error};
    }
    SMBCCTX* c = call.context->get();
    const std::string url = SmbUrlOf(path);
    struct stat st {};
    if (smbc_getFunctionStat(c)(c, url.c_str(), &st) != 0) {
        return {nullptr, LastSmbPathCode(*call.context, path)};
    }
    if (!S_ISREG(st.st_mode)) {
        return {nullptr, kErrorAccessDenied};
    }
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_RDONLY, 0);
    if (file == nullptr) {
        return {nullptr, LastSmbPathCode(*call.context, path)};
    }
    // What the open file is, not what the name was a moment before.
    struct stat opened {};
    if (smbc_getFunctionFstat(c)(c, file, &opened) != 0) {
        opened = st;
    }
    return {std::make_unique<SmbFileReader>(std::move(call.context), file, opened), kErrorSuccess};
}

Opened<NewFile> SmbFileSystem::CreateBeside(const std::string& target) {
    const std::string folder(FolderOf(target, kNetworkSeparator));
    auto lock = LockSmbLibrary();
    CallContext call = ContextForCall();
    if (!call.context) {
        return {nullptr, call.error};
    }
    SMBCCTX* c = call.context->get();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = folder + kNetworkSeparator + TemporaryFileName();
        const std::string url = SmbUrlOf(path);
        SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (file != nullptr) {
            return {std::make_unique<SmbNewFile>(std::move(call.context), file, std::move(path),
                                                 target),
                    kErrorSuccess};
        }
        if (errno != EEXIST) {
            return {nullptr, LastSmbPathCode(*call.context, path)};
        }
    }
    return {nullptr, kErrorFileExists};
}

int SmbFileSystem::SetFileTime(const std::string& path, int32_t dosTime) {
    const time_t seconds = UnixFromDosDateTime(dosTime);
    if (seconds == -1) {
        return kErrorInvalidParameter;
    }
    // Only the last-write time; the other times stay as the server keeps them.
    return SetDosAttribute(path, "system.dos_attr.m_time", std::to_string(seconds));
}

int SmbFileSystem::SetAttributes(const std::string& path, int32_t attributes) {
    const int32_t settable = attributes & kSettableAttributes;
    if (settable != 0) {
        char value[16];
        std::snprintf(value, sizeof value, "0x%x", static_cast<unsigned>(settable));
        return SetDosAttribute(path, "system.dos_attr.mode", value);
    }
    // libsmbclient reads a mode of 0 (or "normal") as "leave as it is"; a writable Unix
    // mode is how it asks the server to clear every attribute.
    return CallOnPath(
        path, [](SMBCCTX* c, const char* url) { return smbc_getFunctionChmod(c)(c, url, 0666); });
}

int SmbFileSystem::DeleteFile(const std::string& path) {
    struct stat st {};
    const int found = StatOf(path, st);
    if (found != kErrorSuccess) {
        return found;
    }
    if (S_ISDIR(st.st_mode)) {
        return kErrorAccessDenied;
    }
    const int deleted = Unlink(path);
    if (deleted == kErrorSuccess || deleted == kErrorFileNotFound) {
        return deleted;
    }
    // A read-only file: the server refuses to delete it until the flag is cleared, where a
    // local file would simply go.
    if (SetAttributes(path, 0) != kErrorSuccess) {
        return deleted;
    }
    return Unlink(path);
}

int SmbFileSystem::Rename(const std::string& from, const std::string& to) {
    if (KindOf(to) != PathKind::kMissing) {
        return kErrorAlreadyExists;
    }
    return RenameEntry(from, to);
}

int SmbFileSystem::MakeFolders(const std::string& path) {
    if (FolderExists(path)) {
        return kErrorSuccess;
    }
    // "\\server\share" must exist; the folders below it are made one by one.
    const std::vector<std::string_view> names = NetworkNamesOf(path);
    if (names.size() < 2) {
        return kErrorPathNotFound;
    }
    std::string prefix = "\\\\";
    prefix.append(NetworkServerOf(path)).push_back(kNetworkSeparator);
    prefix.append(names[0]);
    for (size_t i = 1; i < names.size(); ++i) {
        prefix.push_back(kNetworkSeparator);
        prefix.append(names[i]);
        const PathKind kind = KindOf(prefix);
        if (kind == PathKind::kFolder) {
            continue;
        }
        if (kind != PathKind::kMissing) {
            return kErrorAlreadyExists;
        }
        auto lock = LockSmbLibrary();
        const CallContext call = ContextForCall();
        if (!call.context) {
            return call.error;
        }
        SMBCCTX* c = call.context->get();
        const std::string url = SmbUrlOf(prefix);
        if (smbc_getFunctionMkdir(c)(c, url.c_str(), 0777) != 0 && errno != EEXIST) {
            return LastSmbPathCode(*call.context, prefix);
        }
    }
    return FolderExists(path) ? kErrorSuccess : kErrorPathNotFound;
}

PathKind SmbFileSystem::KindOf(const std::string& path) { return StatusOfPath(path).kind; }

PathStatus SmbFileSystem::StatusOf(const std::string& path) { return StatusOfPath(path); }

int SmbFileSystem::CheckName(std::string_view name) const {
    // What a Windows share holds as one name: no separators, wildcards, stream colons or
    // control characters, and no trailing dot or blank, which Windows drops.
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
        return kErrorInvalidName;
    }
    size_t utf16Units = 0;
    for (size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x20 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(lead)) !=
                               std::string_view::npos) {
            return kErrorInvalidName;
        }
        // The share keeps names in UTF-16; a name that is not UTF-8 cannot reach it as it is.
        size_t length = 1;
        uint32_t code = lead;
        if (lead >= 0x80) {
            length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
            if (length == 0 || i + length > name.size() || (lead >= 0xF0 && length != 4)) {
                return kErrorInvalidName;
            }
            code = lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(name[i + k]);
                if ((next & 0xC0) != 0x80) {
                    return kErrorInvalidName;
                }
                code = (code << 6) | (next & 0x3F);
            }
            const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return kErrorInvalidName;
            }
        }
        utf16Units += code >= 0x10000 ? 2 : 1;
        i += length;
    }
    return utf16Units > 255 ? kErrorFilenameTooLong : kErrorSuccess;
}

int SmbFileSystem::CleanUpFolder(const std::string& folder) {
    class OwnFiles final : public FolderEntrySink {
      public:
        void OnEntry(const FolderEntry& entry) override {
            if (entry.isFolder) return;
            const WorkingFileName own = ParseWorkingFileName(entry.name);
            if (own.kind == WorkingFileKind::kReplace) {
                intents.emplace_back(own.stem);
            } else if (own.kind == WorkingFileKind::kNew) {
                fresh.emplace_back(own.stem);
            }
        }
        std::vector<std::string> intents;
        std::vector<std::string> fresh;
    } own;
    if (const int listed = ListFolder(folder, own); listed != kErrorSuccess) {
        return listed;
    }
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) {
        base.pop_back();
    }
    int result = kErrorSuccess;
    for (const std::string& stem : own.intents) {
        if (const int err = RecoverReplace(base, stem); err != kErrorSuccess) {
            if (result == kErrorSuccess) result = err;
        }
    }
    // New contents that never took their name; those of a replace were handled above.
    for (const std::string& stem : own.fresh) {
        const int err = DeleteFile(OwnPath(base, stem, WorkingFileKind::kNew));
        if (err != kErrorSuccess && err != kErrorFileNotFound && result == kErrorSuccess) {
            result = err;
        }
    }
    return result;
}

FileSystem& NetworkFileSystem() {
    static SmbFileSystem instance;
    return instance;
}

}  // namespace twinfold
