/*
 * Tests the functions behind the network folder chooser: path clean-up, share lists with retries,
 * subfolder lists, and the walk from providers to domains to servers. Most of the logic is driven
 * through ScriptedNetwork, which plays both the enumerator and the chooser's feedback hooks, so
 * one log shows the order of opens, closes, cursor changes and event handling. The share and
 * subfolder tests also use the live Samba server, and the last test runs the browse probe in a
 * separate NetBIOS network. Batches and failures must be scripted before the call under test,
 * because opens and reads use them up in order.
 */
#include "network/NetworkFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using Clock = std::chrono::steady_clock;
using test::TestSambaServer;

// A network that answers from a script, and a log of what was asked of it and of the
// chooser's hooks, in order.
class ScriptedNetwork final : public NetEnumerator, public EnumerationFeedback {
  public:
    // Script for one container. Next hands out one batch per call and afterwards returns endCode
    // each time: with batches {a}, {b} the codes are success, success, endCode.
    struct Container {
        std::vector<std::vector<NetResource>> batches;
        ErrorCode endCode = kErrorNoMoreItems;  // after the last batch
        ErrorCode closeCode = kErrorSuccess;
    };

    std::vector<ErrorCode> openFailures;          // results of the first opens, then success
    std::map<std::string, Container> containers;  // by remote name; "" is the top
    std::vector<std::string> log;

    ErrorCode Open(int32_t, int32_t, int32_t, const NetResource* container,
                   std::unique_ptr<NetEnumeration>& enumeration) override {
        const std::string name = container != nullptr ? container->remoteName : "";
        // Logged before the outcome is decided, so a failed open leaves an "open" line with no
        // "close" to match it.
        log.push_back("open " + name);
        // The index moves on inside the condition, so a kErrorSuccess entry uses up its place and
        // lets the open through. With {kErrorSuccess, kErrorAccessDenied} the first open succeeds
        // and the second returns entry 1, read back through m_opens - 1. Once the list is used up,
        // the size check keeps later opens successful.
        if (m_opens < openFailures.size() && openFailures[m_opens++] != kErrorSuccess) {
            return openFailures[m_opens - 1];
        }
        // A name without a script gets an empty container here, which opens and then ends at once.
        // The enumeration keeps a reference to the map element; std::map leaves that valid when
        // other names are added later.
        enumeration = std::make_unique<Enumeration>(*this, containers[name]);
        return kErrorSuccess;
    }

    void ShowBusyCursor() override { log.push_back("busy"); }
    void RestoreCursor() override { log.push_back("restore"); }
    void ProcessPendingEvents() override { log.push_back("events"); }

  private:
    // Holds references into the network that made it, so it must be destroyed before that network.
    class Enumeration final : public NetEnumeration {
      public:
        Enumeration(ScriptedNetwork& network, const Container& container)
            : m_network(network), m_container(container) {}
        // The requested count and buffer size are ignored: the script alone decides the batches.
        // An empty scripted batch comes back as success with no entries, which one test relies on.
        ErrorCode Next(int, size_t, std::vector<NetResource>& entries) override {
            if (m_next == m_container.batches.size()) {
                entries.clear();
                return m_container.endCode;
            }
            entries = m_container.batches[m_next++];
            return kErrorSuccess;
        }
        ErrorCode Close() override {
            m_network.log.push_back("close");
            return m_container.closeCode;
        }

      private:
        ScriptedNetwork& m_network;
        const Container& m_container;
        size_t m_next = 0;
    };

    size_t m_opens = 0;
};

// Domains and servers made with this are marked as shares too; the tests that use them expect only
// the names to matter.
NetResource Named(std::string name, int32_t type = kResourceTypeDisk) {
    return NetResource{kResourceGlobalNet, type, kDisplayShare, kUsageConnectable, std::move(name)};
}

// Counts the opens of the real enumerator.
class CountingEnumerator final : public NetEnumerator {
  public:
    ErrorCode Open(int32_t scope, int32_t type, int32_t usage, const NetResource* container,
                   std::unique_ptr<NetEnumeration>& enumeration) override {
        // Counted before the call is passed on, so failed opens count as well.
        ++opens;
        return SmbNetEnumerator().Open(scope, type, usage, container, enumeration);
    }
    int opens = 0;
};

TEST(NormalizeUncPath, GivesTheServerPathForm) {
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {"server", "\\\\server"},
        {"\\\\server\\", "\\\\server"},
        {"  \\\\server  ", "\\\\server"},
        {"\\\\server", "\\\\server"},
        {" server\\ ", "\\\\server"},
        {"\\\\server\\\\", "\\\\server\\"},  // one trailing backslash only
        {"\tserver\r\n", "\\\\server"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeUncPath(c.text), c.path) << c.text;
    }
}

TEST(ServerPathOf, GivesTheServerPart) {
    // The server part ends at the first backslash after the leading two; a path without one comes
    // back unchanged.
    const struct {
        const char* path;
        const char* server;
    } cases[] = {
        {"\\\\srv\\share\\docs\\2024", "\\\\srv"},
        {"\\\\srv\\share", "\\\\srv"},
        {"\\\\srv", "\\\\srv"},
        {"\\\\srv.example.org\\share\\", "\\\\srv.example.org"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerPathOf(c.path), c.server) << c.path;
    }
}

TEST(EnumServerShares, ListsExactlyTheDiskSharesAsFullNames) {
    test::SambaServer& server = TestSambaServer();
    // Only the server part of the folder counts, so a share, a path below it that this test does
    // not create, and an smb URL must all give the same list. The printer share is left out
    // because it is no disk share.
    for (const std::string& folder : {server.Unc("share"), server.Unc("share\\deep\\below"),
                                      "smb://" + server.host() + "/protected/x"}) {
        ShareList list = EnumServerShares(folder);
        EXPECT_EQ(list.code, kErrorSuccess) << folder;
        std::sort(list.shares.begin(), list.shares.end());
        EXPECT_EQ(list.shares,
                  (std::vector<std::string>{server.Unc("protected"), server.Unc("share")}))
            << folder;
    }
}

TEST(EnumServerShares, AServerThatDoesNotAnswerGivesTheSeventhCodeAfterSevenWaits) {
    TestSambaServer();  // the client's port is the test server's; nothing listens on .3
    CountingEnumerator counting;
    int waits = 0;
    const Clock::time_point start = Clock::now();
    // The wait is handed in as a callback. Here it really sleeps, so that the elapsed time can be
    // checked as well as the number of waits.
    const ShareList list = EnumServerShares("\\\\127.0.0.3\\share\\folder", counting,
                                            [&](std::chrono::milliseconds wait) {
                                                ++waits;
                                                EXPECT_EQ(wait, std::chrono::milliseconds(100));
                                                std::this_thread::sleep_for(wait);
                                            });
    EXPECT_EQ(list.code, kErrorNoNetwork);
    EXPECT_TRUE(list.shares.empty());
    EXPECT_EQ(counting.opens, 7);
    // As many waits as opens means that the seventh failure is followed by a wait too, although no
    // further open comes after it.
    EXPECT_EQ(waits, 7);
    // Seven waits of 100 ms make 700 ms. This is a lower bound only, since the opens take time of
    // their own.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(700));
}

// ERROR_BAD_NETPATH, which a server that cannot be found answers.
constexpr ErrorCode kBadNetPath = ErrorCode::FromNumber(53);

TEST(EnumServerShares, FollowsTheRetryPolicy) {
    // Lists the results of the first opens and what must come of them. Out of memory ends the
    // tries at once, yet reports success with no shares: in the second case two bad paths cost two
    // waits, then the third open stops the loop. Other failures are retried after a wait. When all
    // seven opens fail, the code of the last one is reported, here access denied after six bad
    // paths.
    const struct {
        std::vector<ErrorCode> failures;
        ErrorCode code;
        size_t shares;
        int waits;
    } cases[] = {
        {{kErrorNotEnoughMemory}, kErrorSuccess, 0, 0},  // at once, without waiting
        {{kBadNetPath, kBadNetPath, kErrorNotEnoughMemory}, kErrorSuccess, 0, 2},
        {{kBadNetPath, kErrorAccessDenied, kBadNetPath}, kErrorSuccess, 2, 3},  // the fourth opens
        {{kBadNetPath, kBadNetPath, kBadNetPath, kBadNetPath, kBadNetPath, kBadNetPath,
          kErrorAccessDenied},
         kErrorAccessDenied,
         0,
         7},
        {{}, kErrorSuccess, 2, 0},
    };
    for (const auto& c : cases) {
        ScriptedNetwork network;
        network.openFailures = c.failures;
        // Three batches of one entry, the middle one a printer: a successful open must read on
        // past the printer batch and return 2 shares.
        network.containers["\\\\srv"].batches = {{Named("\\\\srv\\a")},
                                                 {Named("\\\\srv\\p", kResourceTypePrint)},
                                                 {Named("\\\\srv\\b")}};
        int waits = 0;
        // The callback only counts, so the cases with seven failures do not slow the test down.
        const ShareList list =
            EnumServerShares("\\\\srv\\a\\x", network, [&](std::chrono::milliseconds) { ++waits; });
        EXPECT_EQ(list.code, c.code) << c.failures.size();
        EXPECT_EQ(list.shares.size(), c.shares) << c.failures.size();
        EXPECT_EQ(waits, c.waits) << c.failures.size();
    }
}

TEST(EnumServerShares, StopsAtTheFirstReadThatDeliversNothing) {
    ScriptedNetwork network;
    auto& server = network.containers["\\\\srv"];
    // The empty middle batch comes with kErrorSuccess, so it is the missing entries and not the
    // code that end the reading. The share behind it is not reached.
    server.batches = {{Named("\\\\srv\\a")}, {}, {Named("\\\\srv\\b")}};
    const ShareList list =
        EnumServerShares("\\\\srv\\a", network, [](std::chrono::milliseconds) {});
    EXPECT_EQ(list.code, kErrorSuccess);
    EXPECT_EQ(list.shares, std::vector<std::string>{"\\\\srv\\a"});
    // The container opened is the server taken from the folder, and the enumeration is closed
    // although its end was not read.
    EXPECT_EQ(network.log, (std::vector<std::string>{"open \\\\srv", "close"}));
}

TEST(ListNetSubfolders, GivesSubfoldersOnlyWithoutReservedNames) {
    test::SambaServer& server = TestSambaServer();
    const std::string local = server.guestShareFolder() + "/chooser";
    // Reserved names match exactly and with case: "__Save__" and "__FileSync__" are dropped while
    // "__save__" stays. Hidden folders and names with blanks are ordinary results.
    for (const char* folder :
         {"alpha", "beta", "__Save__", "__FileSync__", "__save__", "with blank", ".hidden"}) {
        test::MakeDirs(local + "/" + folder);
    }
    test::WriteFile(local + "/file.txt", "x");
    test::WriteFile(local + "/__Save__.txt", "x");

    std::vector<std::string> folders = ListNetSubfolders(server.Unc("share\\chooser"));
    std::sort(folders.begin(), folders.end());
    const std::string base = server.Unc("share\\chooser\\");
    // The order is by byte value: '.' comes before '_', and '_' before the lower-case letters.
    EXPECT_EQ(folders,
              (std::vector<std::string>{base + ".hidden", base + "__save__", base + "alpha",
                                        base + "beta", base + "with blank"}));
}

TEST(ListNetSubfolders, AFolderThatCannotBeOpenedGivesOneErrorLine) {
    test::SambaServer& server = TestSambaServer();
    test::MakeDirs(server.guestShareFolder() + "/locked/inner");
    // Mode 0700 shuts out everyone but the owner of the folder, which is what turns the listing
    // into access denied.
    ASSERT_EQ(chmod((server.guestShareFolder() + "/locked").c_str(), 0700), 0);
    const struct {
        std::string folder;
        ErrorCode code;
    } cases[] = {
        {server.Unc("share\\locked"), kErrorAccessDenied},
        {server.Unc("share\\missing"), kErrorFileNotFound},
        {"\\\\127.0.0.3\\share", kErrorNoNetwork},
    };
    for (const auto& c : cases) {
        // The failure comes back as the only element of the list, where a folder path would be, so
        // a caller can tell it only by its text. The escaped bytes before the number are one
        // multi-byte UTF-8 character, not an ASCII colon, and the text is compared byte for byte.
        EXPECT_EQ(
            ListNetSubfolders(c.folder),
            std::vector<std::string>{"Can not open folder:" + c.folder +
                                     ",Return Code\xEF\xBC\x9A" + std::to_string(c.code.Number())});
    }
}

TEST(EnumNetworkDomains, ListsTheDomainsOfEveryProviderInProviderOrder) {
    ScriptedNetwork network;
    network.containers[""].batches = {{NetResource{2, 0, kDisplayNetwork, 2, "First"},
                                       NetResource{2, 0, kDisplayNetwork, 2, "Second"}}};
    network.containers["First"].batches = {{Named("WORKGROUP"), Named("HOME")}, {Named("LAB")}};
    network.containers["Second"].batches = {{Named("OTHERNET")}};

    EXPECT_EQ(EnumNetworkDomains(network, network),
              (std::vector<std::string>{"WORKGROUP", "HOME", "LAB", "OTHERNET"}));
    // The top level is closed before the first provider is opened. Events are handled once per
    // provider and not once per batch: "First" delivers two batches but logs one "events".
    EXPECT_EQ(network.log,
              (std::vector<std::string>{"busy", "open ", "close", "open First", "events", "close",
                                        "open Second", "events", "close", "restore"}));
}

TEST(EnumNetworkDomains, StopsSilentlyAndRestoresTheCursorOnEveryFailure) {
    // Two providers, A and B, show how far the walk gets. The second open is that of A, so its
    // failure leaves the list empty and B is not tried. A failed read of A keeps A1 and still goes
    // on to B. A failed close of A keeps A1 but ends the walk before B.
    const struct {
        const char* name;
        std::vector<ErrorCode> openFailures;
        ErrorCode firstEnd;
        ErrorCode firstClose;
        std::vector<std::string> domains;
    } cases[] = {
        {"top cannot open", {kErrorNoNetwork}, kErrorNoMoreItems, kErrorSuccess, {}},
        {"a provider cannot open",
         {kErrorSuccess, kErrorAccessDenied},
         kErrorNoMoreItems,
         kErrorSuccess,
         {}},
        {"a read fails", {}, kErrorNoNetwork, kErrorSuccess, {"A1", "B1"}},
        {"a close fails", {}, kErrorNoMoreItems, kErrorGenFailure, {"A1"}},
    };
    for (const auto& c : cases) {
        ScriptedNetwork network;
        network.openFailures = c.openFailures;
        network.containers[""].batches = {{NetResource{2, 0, kDisplayNetwork, 2, "A"},
                                           NetResource{2, 0, kDisplayNetwork, 2, "B"}}};
        network.containers["A"].batches = {{Named("A1")}};
        network.containers["A"].endCode = c.firstEnd;
        network.containers["A"].closeCode = c.firstClose;
        network.containers["B"].batches = {{Named("B1")}};
        EXPECT_EQ(EnumNetworkDomains(network, network), c.domains) << c.name;
        EXPECT_EQ(network.log.front(), "busy") << c.name;
        EXPECT_EQ(network.log.back(), "restore") << c.name;
        // Exactly one restore, as the last entry, answers the "busy" at the front; a new early
        // return must keep this balance.
        EXPECT_EQ(std::count(network.log.begin(), network.log.end(), "restore"), 1) << c.name;
    }
}

TEST(EnumDomainServers, GivesCaptionAndPathOfEveryServerBatchAfterBatch) {
    ScriptedNetwork network;
    network.containers["WORKGROUP"].batches = {{Named("\\\\ALPHA"), Named("\\\\BETA")},
                                               {Named("\\\\GAMMA")}};
    const std::vector<NetServer> servers = EnumDomainServers("WORKGROUP", network, network);
    ASSERT_EQ(servers.size(), 3u);
    // The caption is the server's path without its two leading backslashes.
    EXPECT_EQ(servers[0].caption, "ALPHA");
    EXPECT_EQ(servers[0].path, "\\\\ALPHA");
    EXPECT_EQ(servers[2].caption, "GAMMA");
    EXPECT_EQ(servers[2].path, "\\\\GAMMA");
    // Unlike the walk over the domains, events are handled here only after the enumeration is
    // closed and the cursor restored.
    EXPECT_EQ(network.log,
              (std::vector<std::string>{"busy", "open WORKGROUP", "close", "restore", "events"}));
}

TEST(EnumDomainServers, KeepsWhatWasFoundWhenACallFails) {
    ScriptedNetwork failingRead;
    failingRead.containers["WG"].batches = {{Named("\\\\ALPHA")}};
    failingRead.containers["WG"].endCode = kErrorNoNetwork;
    EXPECT_EQ(EnumDomainServers("WG", failingRead, failingRead).size(), 1u);
    EXPECT_EQ(failingRead.log.back(), "restore");

    ScriptedNetwork failingOpen;
    failingOpen.openFailures = {kErrorNoNetwork};
    EXPECT_TRUE(EnumDomainServers("WG", failingOpen, failingOpen).empty());
    // Nothing was opened, so there is no close; events are not handled either, but the cursor is
    // still restored.
    EXPECT_EQ(failingOpen.log, (std::vector<std::string>{"busy", "open WG", "restore"}));
}

// Workgroups and servers of a real NetBIOS network: nmbd as local master browser and smbd in a
// network namespace of the test's own, browsed from a second one by a program that uses the
// enumeration as the chooser does. libsmbclient carries browse lists over SMB1 only, which the
// user enables in ~/.smb/smb.conf; the test's client side has such a file.
TEST(NetworkBrowsing, FindsTheWorkgroupItsServerAndItsShares) {
    std::string error;
    const std::unique_ptr<test::SambaBrowseNetwork> network =
        test::SambaBrowseNetwork::Start(error);
    ASSERT_NE(network, nullptr) << error;
    ASSERT_TRUE(network->WaitForMasterBrowser(error)) << error;

    const std::string workgroup(test::SambaBrowseNetwork::kWorkgroup);
    const std::string server(test::SambaBrowseNetwork::kServerName);
    // Both variables point into the test network's own folder, so that the credentials file and
    // Kerberos tickets of whoever runs the test cannot change how the probe logs on.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + network->root() + "/config",
                                          "KRB5CCNAME=FILE:" + network->root() + "/no-ticket"};
    // Must match the probe's output format, with domain, caption and path in that order.
    const std::string serverLine = "server " + workgroup + " " + server + " \\\\" + server + "\n";
    std::string output;
    // The master lists its own server once the election is over; give it a little time.
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Cleared for each run, so the comparison after the loop sees the last run only. A probe
        // that exits with an error fails the test at once instead of being tried again.
        output.clear();
        ASSERT_EQ(network->RunOnClientSide({TWINFOLD_BROWSE_PROBE}, env, output), 0) << output;
        if (output.find(serverLine) != std::string::npos) {
            break;
        }
        // Thirty attempts with two seconds between them give the election about a minute, plus the
        // time of the runs.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    // The whole output is compared, so an extra domain, server or share fails the test, and so
    // does a loop that ran out of attempts.
    EXPECT_EQ(output,
              "domain " + workgroup + "\n" + serverLine + "share \\\\" + server + "\\share\n");
}

}  // namespace
}  // namespace twinfold
