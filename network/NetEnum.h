#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorCode.h"

// The network enumeration that the share, domain and server listings are made of: open an
// enumeration below a container, read its entries in batches, close it. The SMB
// implementation maps it onto libsmbclient; tests may put their own in its place.

namespace twinfold {

enum NetScope : int32_t {
    kResourceConnected = 1,
    kResourceGlobalNet = 2,
};

enum NetResourceType : int32_t {
    kResourceTypeAny = 0,
    kResourceTypeDisk = 1,
    kResourceTypePrint = 2,
    kResourceTypeDiskAndPrint = 3,
};

enum NetDisplayType : int32_t {
    kDisplayGeneric = 0,
    kDisplayDomain = 1,
    kDisplayServer = 2,
    kDisplayShare = 3,
    kDisplayNetwork = 6,  // a network provider
};

enum NetUsage : int32_t {
    kUsageAll = 0,
    kUsageConnectable = 1,
    kUsageContainer = 2,
};

// One network resource. Only these fields are ever filled in.
struct NetResource {
    int32_t scope = 0;
    int32_t type = 0;
    int32_t displayType = 0;
    int32_t usage = 0;
    std::string remoteName;
};

// The room one record takes in an enumeration buffer: the fixed record and its name.
[[nodiscard]] size_t NetResourceBytes(const NetResource& resource);

inline constexpr int kAsManyAsFit = -1;

// An open enumeration. Closes itself when dropped without Close.
class NetEnumeration {
  public:
    virtual ~NetEnumeration() = default;
    // Replaces `entries` with the next ones: at most `count` (kAsManyAsFit: as many as fit
    // into bufferBytes). Returns 0 with at least one entry, kErrorNoMoreItems when nothing
    // is left, kErrorMoreData when the next entry alone does not fit, or another code.
    [[nodiscard]] virtual ErrorCode Next(int count, size_t bufferBytes,
                                         std::vector<NetResource>& entries) = 0;
    [[nodiscard]] virtual ErrorCode Close() = 0;
};

class NetEnumerator {
  public:
    virtual ~NetEnumerator() = default;
    // Opens the enumeration of a container's children (no container: the network
    // providers). Returns 0 and the enumeration, or the code of the failure.
    [[nodiscard]] virtual ErrorCode Open(int32_t scope, int32_t type, int32_t usage,
                                         const NetResource* container,
                                         std::unique_ptr<NetEnumeration>& enumeration) = 0;
};

// The SMB network through libsmbclient: one provider ("SMB Network"); its children are the
// workgroups (smb://), a workgroup's are its servers (smb://WORKGROUP/), a server's
// ("\\NAME") are its shares (smb://NAME/). Hidden shares (names ending in "$") are not
// listed. An enumeration belongs to the context of the thread that opened it.
//
// libsmbclient fetches workgroup and server lists from the master browsers over SMB1 only,
// and its protocol range holds for the whole process. The program never switches SMB1 on by
// itself (it would weaken every share connection); users who want to browse allow it in
// their ~/.smb/smb.conf ("client min protocol = NT1", "client max protocol = NT1"). Without
// that the two lists come back empty; share lists and folders work either way.
[[nodiscard]] NetEnumerator& SmbNetEnumerator();

}  // namespace twinfold
