#include "network/SmbFileSystem.h"

#include <libsmbclient.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "network/SmbClient.h"
#include "network/SmbPath.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"

namespace twinfold {

namespace {

constexpr int32_t kAttrReparsePoint = 0x400;
// The attribute bits a client may set on a file; the others are the server's to decide.
constexpr int32_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                        0x100 /* temporary */ | 0x1000 /* offline */ |
                                        0x2000 /* not content indexed */;

int LastSmbCode() { return Win32CodeFromSmbErrno(errno); }

// A context for one call, or the Win32 code of why libsmbclient cannot start.
struct CallContext {
    std::shared_ptr<SmbContext> context;
    int error = kErrorSuccess;
};

CallContext ContextForCall() {
    std::shared_ptr<SmbContext> context = ThreadSmbContext();
    if (!context) {
        return {nullptr, errno == 0 ? kErrorGenFailure : LastSmbCode()};
    }
    return {std::move(context), kErrorSuccess};
}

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
    return call(context.context->get(), url.c_str()) == 0 ? kErrorSuccess : LastSmbCode();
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

// A plain rename; the callers make sure that nothing exists under the new name, because
// libsmbclient replaces an existing file by deleting it first.
int RenameEntry(const std::string& from, const std::string& to) {
    const std::string toUrl = SmbUrlOf(to);
    return CallOnPath(from, [&](SMBCCTX* c, const char* fromUrl) {
        return smbc_getFunctionRename(c)(c, fromUrl, c, toUrl.c_str());
    });
}

int CloseFile(const std::shared_ptr<SmbContext>& context, SMBCFILE* file) {
    auto lock = LockSmbLibrary();
    SMBCCTX* c = context->get();
    return smbc_getFunctionClose(c)(c, file) == 0 ? kErrorSuccess : LastSmbCode();
}

class SmbFileReader final : public FileReader {
  public:
    SmbFileReader(std::shared_ptr<SmbContext> context, SMBCFILE* file)
        : m_context(std::move(context)), m_file(file) {}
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

  private:
    std::shared_ptr<SmbContext> m_context;
    SMBCFILE* m_file;
};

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
                return n < 0 ? LastSmbCode() : kErrorDiskFull;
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
        struct stat st {};
        if (StatOf(m_target, st) != kErrorSuccess) {
            return Commit(RenameEntry(m_path, m_target));
        }
        if (S_ISDIR(st.st_mode)) {
            return kErrorAccessDenied;
        }
        // No atomic replace through libsmbclient: the old file steps aside, the new one
        // takes its name, and only then is the old one deleted. A failure on the way puts
        // the old file back, so the target is never lost.
        const std::string aside =
            std::string(NetworkFolderOf(m_target)) + kNetworkSeparator + TemporaryFileName();
        const int movedAside = RenameEntry(m_target, aside);
        if (movedAside != kErrorSuccess) {
            return movedAside;
        }
        const int renamed = RenameEntry(m_path, m_target);
        if (renamed != kErrorSuccess) {
            (void)RenameEntry(aside, m_target);
            return renamed;
        }
        m_replaced = true;
        (void)NetworkFileSystem().DeleteFile(aside);
        return kErrorSuccess;
    }

    int CreateTarget() override {
        const int finished = Finish();
        if (finished != kErrorSuccess) {
            return finished;
        }
        struct stat st {};
        if (StatOf(m_target, st) == kErrorSuccess) {
            return kErrorAlreadyExists;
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
            return LastSmbCode();
        }
    }
    FolderEntry entry;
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
        // The sink runs without the library lock, so it may reach shares itself.
        entry.name = name;
        sink.OnEntry(entry);
    }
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
        return {nullptr, LastSmbCode()};
    }
    if (!S_ISREG(st.st_mode)) {
        return {nullptr, kErrorAccessDenied};
    }
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_RDONLY, 0);
    if (file == nullptr) {
        return {nullptr, LastSmbCode()};
    }
    return {std::make_unique<SmbFileReader>(std::move(call.context), file), kErrorSuccess};
}

Opened<NewFile> SmbFileSystem::CreateBeside(const std::string& target) {
    const std::string folder(NetworkFolderOf(target));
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
            return {nullptr, LastSmbCode()};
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
            return LastSmbCode();
        }
    }
    return FolderExists(path) ? kErrorSuccess : kErrorPathNotFound;
}

PathKind SmbFileSystem::KindOf(const std::string& path) {
    struct stat st {};
    if (StatOf(path, st) != kErrorSuccess) {
        return PathKind::kMissing;
    }
    if (S_ISDIR(st.st_mode)) {
        return PathKind::kFolder;
    }
    return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

PathStatus SmbFileSystem::StatusOf(const std::string& path) {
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
    status.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return status;
}

int SmbFileSystem::CheckName(std::string_view name) const {
    return name.empty() || name.find_first_of("\\/") != std::string_view::npos ? kErrorInvalidName
                                                                               : kErrorSuccess;
}

FileSystem& NetworkFileSystem() {
    static SmbFileSystem instance;
    return instance;
}

}  // namespace twinfold
