/*
 * Turns the open, next and close steps of a NetEnumerator into plain lists of shares, domains and
 * servers, and a folder listing into subfolder paths. The short overloads supply the SMB
 * enumerator, with a real sleep or a feedback object whose hooks do nothing, so the logic sits in
 * the long ones. Shares, domains and servers are read batch by batch until Next answers something
 * other than success. Early returns lean on destructors: a dropped enumeration closes itself, and
 * BusyCursor gives the cursor back.
 */
#include "network/NetworkFolders.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "network/SmbFileSystem.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

constexpr size_t kShareBufferBytes = 16000;
constexpr size_t kBrowseBufferBytes = 8192;
// The full-width colon U+FF1A that ends the subfolder error text, in UTF-8.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

// The server path of a network folder in either form.
std::string ServerOfFolder(const std::string& folder) {
    // Text that starts with two backslashes is cut down to its server. Anything else is taken for
    // the URL form, whose server name gets the two backslashes put in front, so both forms end as
    // the same kind of container name.
    if (folder.rfind("\\\\", 0) == 0) {
        return ServerPathOf(folder);
    }
    return "\\\\" + std::string(NetworkServerOf(folder));
}

// The busy cursor for the length of an enumeration, restored on every way out.
class BusyCursor {
  public:
    explicit BusyCursor(EnumerationFeedback& feedback) : m_feedback(feedback) {
        m_feedback.ShowBusyCursor();
    }
    ~BusyCursor() { Restore(); }
    // A copy would restore the cursor a second time.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // The flag makes a second call do nothing, so a caller may restore early and the destructor
    // still runs harmlessly.
    void Restore() {
        if (m_busy) {
            m_busy = false;
            m_feedback.RestoreCursor();
        }
    }

  private:
    EnumerationFeedback& m_feedback;
    bool m_busy = true;
};

// Receives the entries of ListFolder and keeps full paths of the wanted folders in the order they
// arrive.
class SubfolderCollector final : public FolderEntrySink {
  public:
    explicit SubfolderCollector(const std::string& folder) : m_folder(folder) {}

    void OnEntry(const FolderEntry& entry) override {
        if (!entry.isFolder || IsReservedName(entry.name)) {
            return;
        }
        std::string path = m_folder;
        path.push_back(kNetworkSeparator);
        path.append(entry.name);
        folders.push_back(std::move(path));
    }

    std::vector<std::string> folders;

  private:
    // Only a reference: the string given to the constructor must outlive the collector.
    const std::string& m_folder;
};

}  // namespace

std::string NormalizeUncPath(std::string_view text) {
    std::string result(TrimBlanksAndControls(text));
    // Trimming has to come first, or a blank after the last backslash would hide it. Empty text
    // passes both checks and comes out as two backslashes alone.
    if (!result.empty() && result.back() == '\\') {
        result.pop_back();
    }
    if (result.rfind("\\\\", 0) != 0) {
        result.insert(0, "\\\\");
    }
    return result;
}

std::string ServerPathOf(std::string_view uncPath) {
    // The search starts behind the leading pair, so "\\NAS\docs\a" leaves "NAS\docs\a", the
    // backslash is found at 3 and the result is "\\NAS". The min keeps substr from throwing on
    // text shorter than two characters.
    const std::string_view rest = uncPath.substr(std::min<size_t>(2, uncPath.size()));
    const size_t backslash = rest.find('\\');
    if (backslash == std::string_view::npos) {
        return std::string(uncPath);
    }
    return "\\\\" + std::string(rest.substr(0, backslash));
}

ShareList EnumServerShares(const std::string& folder) {
    return EnumServerShares(folder, SmbNetEnumerator(), [](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
    });
}

ShareList EnumServerShares(const std::string& folder, NetEnumerator& enumerator,
                           const Sleeper& sleep) {
    ShareList result;
    const NetResource server{kResourceGlobalNet, kResourceTypeDiskAndPrint, kDisplayDomain,
                             kUsageContainer, ServerOfFolder(folder)};
    std::unique_ptr<NetEnumeration> enumeration;
    for (int attempt = 1;; ++attempt) {
        const ErrorCode code =
            enumerator.Open(kResourceGlobalNet, kResourceTypeAny, kUsageAll, &server, enumeration);
        if (code == kErrorSuccess) {
            break;
        }
        if (code == kErrorNotEnoughMemory) {
            return result;  // 0 and no shares, at once
        }
        // The wait also follows the seventh failure, so a server that stays unreachable costs 700
        // ms on top of the opens themselves.
        sleep(kShareOpenRetryWait);
        if (attempt == kShareOpenAttempts) {
            result.code = code;
            return result;
        }
    }
    std::vector<NetResource> entries;
    // One entry is asked for at a time. Whatever ends the loop, the shares found so far are
    // returned and the code stays success, since it reports failed opens only.
    while (enumeration->Next(1, kShareBufferBytes, entries) == kErrorSuccess &&
           entries.size() == 1) {
        // The open asked for every type, so printers and other non-disk shares are dropped here.
        if (entries.front().type == kResourceTypeDisk) {
            result.shares.push_back(std::move(entries.front().remoteName));
        }
    }
    (void)enumeration->Close();
    return result;
}

std::vector<std::string> ListNetSubfolders(std::string_view folder) {
    const std::string path(folder);
    // The collector refers to path, which is therefore a local that lives until the return.
    SubfolderCollector collector(path);
    const ErrorCode code = NetworkFileSystem().ListFolder(path, collector);
    if (code != kErrorSuccess) {
        std::string line = "Can not open folder:" + path + ",Return Code";
        line.append(kFullWidthColon).append(std::to_string(code.Number()));
        return {std::move(line)};
    }
    // A member of a local is not moved implicitly on return; without the move the whole list would
    // be copied.
    return std::move(collector.folders);
}

std::vector<std::string> EnumNetworkDomains() {
    EnumerationFeedback none;
    return EnumNetworkDomains(SmbNetEnumerator(), none);
}

std::vector<std::string> EnumNetworkDomains(NetEnumerator& enumerator,
                                            EnumerationFeedback& feedback) {
    BusyCursor busy(feedback);
    std::vector<std::string> domains;
    std::unique_ptr<NetEnumeration> top;
    if (enumerator.Open(kResourceGlobalNet, kResourceTypeDisk, kUsageContainer, nullptr, top) !=
        kErrorSuccess) {
        return domains;
    }
    std::vector<NetResource> providers;
    if (top->Next(kAsManyAsFit, kBrowseBufferBytes, providers) != kErrorSuccess ||
        top->Close() != kErrorSuccess) {
        return domains;
    }
    // Kept apart from providers, because Next replaces the vector it is given while the loop below
    // still walks the providers.
    std::vector<NetResource> batch;
    for (const NetResource& provider : providers) {
        std::unique_ptr<NetEnumeration> children;
        if (enumerator.Open(kResourceGlobalNet, kResourceTypeDisk, kUsageContainer, &provider,
                            children) != kErrorSuccess) {
            return domains;
        }
        while (children->Next(kAsManyAsFit, kBrowseBufferBytes, batch) == kErrorSuccess) {
            for (NetResource& domain : batch) {
                domains.push_back(std::move(domain.remoteName));
            }
        }
        // Runs once for each provider whose children were opened, after its entries are read, so
        // the window can repaint between providers.
        feedback.ProcessPendingEvents();
        if (children->Close() != kErrorSuccess) {
            return domains;
        }
    }
    return domains;
}

std::vector<NetServer> EnumDomainServers(std::string_view domain) {
    EnumerationFeedback none;
    return EnumDomainServers(domain, SmbNetEnumerator(), none);
}

std::vector<NetServer> EnumDomainServers(std::string_view domain, NetEnumerator& enumerator,
                                         EnumerationFeedback& feedback) {
    BusyCursor busy(feedback);
    std::vector<NetServer> servers;
    // The domain name is the only part taken from the caller; it becomes the container whose
    // children are the servers.
    const NetResource container{kResourceConnected, kResourceTypeAny, kDisplayServer,
                                kUsageContainer, std::string(domain)};
    std::unique_ptr<NetEnumeration> enumeration;
    if (enumerator.Open(kResourceGlobalNet, kResourceTypeDisk, kUsageContainer, &container,
                        enumeration) != kErrorSuccess) {
        return servers;
    }
    std::vector<NetResource> batch;
    for (;;) {
        const ErrorCode code = enumeration->Next(kAsManyAsFit, kBrowseBufferBytes, batch);
        if (code == kErrorNoMoreItems) {
            if (enumeration->Close() != kErrorSuccess) {
                return servers;
            }
            // The cursor goes back before pending events are handled, so the window no longer
            // shows it as busy while it repaints.
            busy.Restore();
            feedback.ProcessPendingEvents();
            return servers;
        }
        // The servers of earlier batches are kept, and the caller gets no sign that the list may
        // be short.
        if (code != kErrorSuccess) {
            return servers;
        }
        for (NetResource& server : batch) {
            NetServer entry;
            // The caption must be cut before the next line moves the name away: "\\NAS" gives
            // caption "NAS" and path "\\NAS".
            entry.caption = server.remoteName.substr(std::min<size_t>(2, server.remoteName.size()));
            entry.path = std::move(server.remoteName);
            servers.push_back(std::move(entry));
        }
    }
}

}  // namespace twinfold
