#include "network/SmbFileSystem.h"

#include <libsmbclient.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "network/ShareCalls.h"
#include "network/ShareReplace.h"
#include "network/SmbClient.h"
#include "network/SmbPath.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "platform/PathParts.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

ErrorCode SetDosAttribute(const std::string& path, const char* name, const std::string& value) {
    return CallOnPath(path, [&](SMBCCTX* c, const char* url) {
        return smbc_getFunctionSetxattr(c)(c, url, name, value.c_str(), value.size(), 0);
    });
}

// The attribute bits a client may set on a file; the others are the server's to decide.
constexpr int32_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                        0x100 /* temporary */ | 0x1000 /* offline */ |
                                        0x2000 /* not content indexed */;

// Sets the last-write time of a file by name in one request to the server, with its access
// time the present: a new file was just written, so that is its access time anyway.
ErrorCode SetLastWriteTime(const std::string& path, int32_t dosTime) {
    const time_t seconds = UnixFromDosDateTime(dosTime);
    if (seconds == -1) {
        return kErrorInvalidParameter;
    }
    struct timeval times[2] = {};
    gettimeofday(&times[0], nullptr);
    times[1].tv_sec = seconds;
    return CallOnPath(path, [&](SMBCCTX* c, const char* url) {
        return smbc_getFunctionUtimes(c)(c, url, times);
    });
}

ErrorCode CloseFile(const std::shared_ptr<SmbContext>& context, SMBCFILE* file) {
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
            return LastSmbCode();
        }
        return static_cast<size_t>(n);
    }

    PathStatus StatusAtOpen() const override {
        PathStatus status;
        status.kind = PathKind::kFile;
        status.dosTime = DosDateTimeFromUnix(m_opened.st_mtime);
        status.size = static_cast<int64_t>(m_opened.st_size);
        return status;
    }

    // The server's view of the open file: the same size and last-write time as at the open.
    ErrorCode CheckUnchanged() override {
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
ErrorCode NameTaken(const std::string& path) {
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
    const ErrorCode listed =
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

    ErrorCode Write(const char* data, size_t size) override {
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

    // Kept for the close: a share file's times and attributes can only be set by name.
    ErrorCode SetTimeAndAttributes(int32_t dosTime, int32_t attributes,
                                   uint32_t /*mode*/) override {
        if (m_file == nullptr) {
            return kErrorInvalidParameter;
        }
        m_dosTime = dosTime;
        m_attributes = attributes;
        return kErrorSuccess;
    }

    ErrorCode Finish() override {
        if (m_file == nullptr) {
            return m_replaced ? kErrorInvalidParameter : kErrorSuccess;
        }
        // The server has every byte once the close is answered.
        const ErrorCode closed = CloseFile(m_context, m_file);
        m_file = nullptr;
        if (closed != kErrorSuccess) {
            return closed;
        }
        return SetTimeAndAttributesByName();
    }

    const std::string& Path() const override { return m_path; }

    ErrorCode ReplaceTarget() override {
        const ErrorCode finished = Finish();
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
        const ErrorCode replaced = ReplaceShareFile(m_path, m_target);
        m_replaced = replaced == kErrorSuccess;
        return replaced;
    }

    ErrorCode ReplaceFileTarget() override {
        const ErrorCode finished = Finish();
        if (finished != kErrorSuccess) {
            return finished;
        }
        // A target gone since the caller's look fails the first rename and stays gone.
        const ErrorCode replaced = ReplaceShareFile(m_path, m_target);
        m_replaced = replaced == kErrorSuccess;
        return replaced;
    }

    ErrorCode CreateTarget() override {
        const ErrorCode finished = Finish();
        if (finished != kErrorSuccess) {
            return finished;
        }
        if (const ErrorCode taken = NameTaken(m_target); taken != kErrorSuccess) {
            return taken;
        }
        return Commit(RenameEntry(m_path, m_target));
    }

  private:
    // Each by-name call costs the server an open, the change and a close; the last-write time
    // goes in one call that queries nothing, and the attributes only when they are not the
    // archive bit alone, which every new file on a share has already.
    ErrorCode SetTimeAndAttributesByName() {
        if (m_dosTime != -1) {
            if (const ErrorCode err = SetLastWriteTime(m_path, m_dosTime); err != kErrorSuccess) {
                return err;
            }
        }
        if (m_attributes != -1 && (m_attributes & kSettableAttributes) != kAttrArchive) {
            return NetworkFileSystem().SetAttributes(m_path, m_attributes);
        }
        return kErrorSuccess;
    }

    ErrorCode Commit(ErrorCode renamed) {
        m_replaced = renamed == kErrorSuccess;
        return renamed;
    }

    std::shared_ptr<SmbContext> m_context;
    SMBCFILE* m_file;
    std::string m_path;
    std::string m_target;
    bool m_replaced = false;
    int32_t m_dosTime = -1;
    int32_t m_attributes = -1;
};

}  // namespace

ErrorCode SmbFileSystem::ListFolder(const std::string& folder, FolderEntrySink& sink) {
    const std::string url = SmbUrlOf(folder);
    std::shared_ptr<SmbContext> context;
    SMBCFILE* dir = nullptr;
    {
        auto lock = LockSmbLibrary();
        SmbCallContext call = ThreadSmbCallContext();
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
            // The entry as the listing gave it; no per-entry stat is made up. The second form
            // also hands over the server's file id (the inode behind a Samba share), which
            // tells a renamed file from a new one.
            struct stat st {};
            const libsmb_file_info* info = smbc_getFunctionReaddirPlus2(c)(c, dir, &st);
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
            entry.timeNs = UnixNanoseconds(info->mtime_ts);
            entry.fileId = static_cast<uint64_t>(st.st_ino);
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
    SmbCallContext call = ThreadSmbCallContext();
    if (!call.context) {
        return call.error;
    }
    SMBCCTX* c = call.context->get();
    const std::string url = SmbUrlOf(path);
    struct stat st {};
    if (smbc_getFunctionStat(c)(c, url.c_str(), &st) != 0) {
        return LastSmbPathCode(*call.context, path);
    }
    if (!S_ISREG(st.st_mode)) {
        return kErrorAccessDenied;
    }
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_RDONLY, 0);
    if (file == nullptr) {
        return LastSmbPathCode(*call.context, path);
    }
    // What the open file is, not what the name was a moment before.
    struct stat opened {};
    if (smbc_getFunctionFstat(c)(c, file, &opened) != 0) {
        opened = st;
    }
    return std::make_unique<SmbFileReader>(std::move(call.context), file, opened);
}

Opened<NewFile> SmbFileSystem::CreateBeside(const std::string& target) {
    const std::string folder(FolderOf(target, kNetworkSeparator));
    auto lock = LockSmbLibrary();
    SmbCallContext call = ThreadSmbCallContext();
    if (!call.context) {
        return call.error;
    }
    SMBCCTX* c = call.context->get();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = folder + kNetworkSeparator + TemporaryFileName();
        const std::string url = SmbUrlOf(path);
        SMBCFILE* file = smbc_getFunctionOpen(c)(c, url.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (file != nullptr) {
            return std::make_unique<SmbNewFile>(std::move(call.context), file, std::move(path),
                                                target);
        }
        if (errno != EEXIST) {
            return LastSmbPathCode(*call.context, path);
        }
    }
    return kErrorFileExists;
}

ErrorCode SmbFileSystem::SetFileTime(const std::string& path, int32_t dosTime) {
    const time_t seconds = UnixFromDosDateTime(dosTime);
    if (seconds == -1) {
        return kErrorInvalidParameter;
    }
    // Only the last-write time; the other times stay as the server keeps them.
    return SetDosAttribute(path, "system.dos_attr.m_time", std::to_string(seconds));
}

ErrorCode SmbFileSystem::SetAttributes(const std::string& path, int32_t attributes) {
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

ErrorCode SmbFileSystem::DeleteFile(const std::string& path) {
    struct stat st {};
    const ErrorCode found = StatOf(path, st);
    if (found != kErrorSuccess) {
        return found;
    }
    if (S_ISDIR(st.st_mode)) {
        return kErrorAccessDenied;
    }
    const ErrorCode deleted = Unlink(path);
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

ErrorCode SmbFileSystem::Rename(const std::string& from, const std::string& to) {
    if (KindOf(to) != PathKind::kMissing) {
        return kErrorAlreadyExists;
    }
    return RenameEntry(from, to);
}

ErrorCode SmbFileSystem::MakeFolders(const std::string& path) {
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
        const SmbCallContext call = ThreadSmbCallContext();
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

ErrorCode SmbFileSystem::CheckName(std::string_view name) const {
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

ErrorCode SmbFileSystem::CleanUpFolder(const std::string& folder) {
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
    if (const ErrorCode listed = ListFolder(folder, own); listed != kErrorSuccess) {
        return listed;
    }
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) {
        base.pop_back();
    }
    ErrorCode result;
    for (const std::string& stem : own.intents) {
        if (const ErrorCode err = RecoverShareReplace(base, stem); err != kErrorSuccess) {
            if (result == kErrorSuccess) result = err;
        }
    }
    // New contents that never took their name; those of a replace were handled above.
    for (const std::string& stem : own.fresh) {
        const ErrorCode err = DeleteFile(
            JoinPath(base, WorkingFileNameOf(stem, WorkingFileKind::kNew), kNetworkSeparator));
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
