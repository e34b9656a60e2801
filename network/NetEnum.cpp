/*
 * Lists an SMB network level by level: the provider, its workgroups, their servers, their shares.
 * Open derives the level and URL from the container, opens a libsmbclient directory and gives it,
 * with its context, to an enumeration. Next then converts directory entries into records until the
 * count or the byte budget is reached, and Close or destruction releases the handle. A provider,
 * workgroup or server record can be passed back to Open to go one level deeper. The libsmbclient
 * directory calls run under the lock from LockSmbLibrary.
 */
#include "network/NetEnum.h"

#include <libsmbclient.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "network/SmbClient.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"

namespace twinfold {

namespace {

constexpr size_t kRecordBytes = 32;  // four integers and four string pointers
constexpr std::string_view kProviderName = "SMB Network";

enum class Level { kProviders, kWorkgroups, kServers, kShares };

// The code for a failure to open an enumeration: a server or workgroup that cannot be
// found or reached is "no network or bad path".
ErrorCode OpenFailureCode(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case EINVAL:
        case ENOTSUP:
            return kErrorNoNetwork;
        default:
            return Win32CodeFromSmbErrno(err);
    }
}

// The providers: a fixed list of one.
class ProviderEnumeration final : public NetEnumeration {
  public:
    ErrorCode Next(int count, size_t bufferBytes, std::vector<NetResource>& entries) override {
        entries.clear();
        // Tested before the count, so a call with count 0 succeeds until the provider has been
        // delivered and reports no more items afterwards.
        if (m_done) {
            return kErrorNoMoreItems;
        }
        NetResource provider{kResourceGlobalNet, kResourceTypeAny, kDisplayNetwork, kUsageContainer,
                             std::string(kProviderName)};
        if (count == 0) {
            return kErrorSuccess;
        }
        // The provider needs 32 + 11 + 1 = 44 bytes. With less room m_done stays false, so a retry
        // with a larger buffer still gets it.
        if (NetResourceBytes(provider) > bufferBytes) {
            return kErrorMoreData;
        }
        entries.push_back(std::move(provider));
        m_done = true;
        return kErrorSuccess;
    }
    ErrorCode Close() override { return kErrorSuccess; }

  private:
    bool m_done = false;
};

// Entries of one libsmbclient directory handle on the network levels.
class SmbEnumeration final : public NetEnumeration {
  public:
    SmbEnumeration(std::shared_ptr<SmbContext> context, SMBCFILE* dir, Level level,
                   std::string server)
        : m_context(std::move(context)), m_dir(dir), m_level(level), m_server(std::move(server)) {}
    // Close does nothing when the handle is already gone, so an explicit Close before destruction
    // does not close it twice.
    ~SmbEnumeration() override { (void)Close(); }
    SmbEnumeration(const SmbEnumeration&) = delete;
    SmbEnumeration& operator=(const SmbEnumeration&) = delete;

    ErrorCode Next(int count, size_t bufferBytes, std::vector<NetResource>& entries) override {
        entries.clear();
        if (m_dir == nullptr) {
            return kErrorInvalidParameter;
        }
        size_t used = 0;
        while (count == kAsManyAsFit || static_cast<int>(entries.size()) < count) {
            // An entry left over from the previous call is taken before the directory is read
            // again; otherwise it would be overwritten and lost.
            if (!m_pending && !ReadOne()) {
                break;
            }
            const size_t bytes = NetResourceBytes(*m_pending);
            // A name of 10 characters takes 43 bytes, so a buffer of 100 holds two such entries
            // (86) and the third stays in m_pending. If even the first does not fit, the caller
            // gets kErrorMoreData and can retry with more room without losing it.
            if (used + bytes > bufferBytes) {
                if (entries.empty()) {
                    return kErrorMoreData;
                }
                break;  // the entry waits for the next call
            }
            used += bytes;
            entries.push_back(std::move(*m_pending));
            // Moving the value out leaves the optional engaged, so without the reset the next
            // round would deliver the emptied record again.
            m_pending.reset();
        }
        // Reaching the end after some entries still counts as success; kErrorNoMoreItems comes
        // from a call that delivers none. A count of 0 reads nothing and succeeds.
        return entries.empty() && count != 0 ? kErrorNoMoreItems : kErrorSuccess;
    }

    ErrorCode Close() override {
        if (m_dir == nullptr) {
            return kErrorSuccess;
        }
        auto lock = LockSmbLibrary();
        SMBCCTX* c = m_context->get();
        const int result = smbc_getFunctionClosedir(c)(c, m_dir);
        // Cleared even when closing failed, so the handle is never passed to the library again and
        // later calls to Next are rejected.
        m_dir = nullptr;
        return result == 0 ? kErrorSuccess : Win32CodeFromSmbErrno(errno);
    }

  private:
    // Reads directory entries until one belongs to this level; false at the end.
    bool ReadOne() {
        // Held over the whole loop because the entry belongs to the library and may be overwritten
        // by the next read; ResourceOf copies the name before the lock is released.
        auto lock = LockSmbLibrary();
        SMBCCTX* c = m_context->get();
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(c)(c, m_dir)) {
            std::optional<NetResource> resource = ResourceOf(*entry);
            if (resource) {
                m_pending = std::move(resource);
                return true;
            }
        }
        return false;
    }

    std::optional<NetResource> ResourceOf(const smbc_dirent& entry) const {
        const std::string_view name(entry.name, entry.namelen);
        switch (entry.smbc_type) {
            case SMBC_WORKGROUP:
                return NetResource{kResourceGlobalNet, kResourceTypeAny, kDisplayDomain,
                                   kUsageContainer, std::string(name)};
            case SMBC_SERVER:
                return NetResource{kResourceGlobalNet, kResourceTypeAny, kDisplayServer,
                                   kUsageContainer, "\\\\" + std::string(name)};
            case SMBC_FILE_SHARE:
            case SMBC_PRINTER_SHARE:
            case SMBC_COMMS_SHARE:
            case SMBC_IPC_SHARE: {
                // Names ending in "$", such as "C$" or "IPC$", are hidden shares by SMB convention
                // and are skipped, as are share entries met on another level.
                if (m_level != Level::kShares || name.empty() || name.back() == '$') {
                    return std::nullopt;
                }
                const int32_t type = entry.smbc_type == SMBC_FILE_SHARE      ? kResourceTypeDisk
                                     : entry.smbc_type == SMBC_PRINTER_SHARE ? kResourceTypePrint
                                                                             : kResourceTypeAny;
                return NetResource{kResourceGlobalNet, type, kDisplayShare, kUsageConnectable,
                                   m_server + kNetworkSeparator + std::string(name)};
            }
            default:
                return std::nullopt;
        }
    }

    // Shared ownership keeps the context alive as long as the directory handle opened from it,
    // which Close still needs.
    std::shared_ptr<SmbContext> m_context;
    SMBCFILE* m_dir;
    Level m_level;
    std::string m_server;  // "\\NAME" on the share level
    std::optional<NetResource> m_pending;
};

class SmbNetEnumeratorImpl final : public NetEnumerator {
  public:
    // Scope, type and usage do not narrow the listing; the container alone decides. On every
    // failure the enumeration is left empty.
    ErrorCode Open(int32_t /*scope*/, int32_t /*type*/, int32_t /*usage*/,
                   const NetResource* container,
                   std::unique_ptr<NetEnumeration>& enumeration) override {
        enumeration.reset();
        if (container == nullptr) {
            enumeration = std::make_unique<ProviderEnumeration>();
            return kErrorSuccess;
        }
        // What to list follows from the container's name: "\\NAME" is a server, the
        // provider's name stands for the whole network, anything else is a workgroup.
        const std::string& name = container->remoteName;
        Level level = Level::kServers;
        std::string url;
        std::string server;
        // The leading backslashes are tested before the display type, so a server name is
        // recognised whatever type the caller filled in.
        if (name.rfind("\\\\", 0) == 0) {
            level = Level::kShares;
            server = "\\\\" + std::string(NetworkServerOf(name));
            url = SmbUrlOf(server);
        } else if (container->displayType == kDisplayNetwork) {
            level = Level::kWorkgroups;
            url = "smb://";
        } else if (!name.empty() && name.find_first_of("\\/") == std::string::npos) {
            url = "smb://" + name + "/";
        } else {
            return kErrorNoNetwork;
        }
        auto lock = LockSmbLibrary();
        SmbCallContext call = ThreadSmbCallContext();
        if (!call.context) {
            return call.error;
        }
        std::shared_ptr<SmbContext> context = std::move(call.context);
        SMBCCTX* c = context->get();
        SMBCFILE* dir = smbc_getFunctionOpendir(c)(c, url.c_str());
        if (dir == nullptr) {
            // Saved at once, since later calls may overwrite errno.
            const int err = errno;
            // A server that refuses to list its shares refuses the logon itself.
            if (level == Level::kShares && IsSmbRefusal(err)) {
                return context->FailureCode(NetworkServerOf(server), err);
            }
            return OpenFailureCode(err);
        }
        // From here the enumeration owns the handle and closes it.
        enumeration =
            std::make_unique<SmbEnumeration>(std::move(context), dir, level, std::move(server));
        return kErrorSuccess;
    }
};

}  // namespace

size_t NetResourceBytes(const NetResource& resource) {
    // The extra byte is for the name's terminating zero. Only the remote name is charged beyond
    // the fixed record.
    return kRecordBytes + resource.remoteName.size() + 1;
}

NetEnumerator& SmbNetEnumerator() {
    // Created on the first call and shared by all callers, which works because the enumerator has
    // no data members; the state of a listing lives in the enumeration that Open returns.
    static SmbNetEnumeratorImpl instance;
    return instance;
}

}  // namespace twinfold
