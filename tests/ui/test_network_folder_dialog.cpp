#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SambaServer.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// Runs the chooser's tests of network_chooser_browse.cpp (those the filter names) on the
// client side of the network; they pass there or this fails with their output.
void RunChooserTests(const test::SambaBrowseNetwork& network, const std::string& filter,
                     int expectedTests) {
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + network.root() + "/config",
                                          "KRB5CCNAME=FILE:" + network.root() + "/no-ticket",
                                          "QT_QPA_PLATFORM=offscreen"};
    std::string output;
    const int status = network.RunOnClientSide(
        {TWINFOLD_NETWORK_CHOOSER_BROWSE, "--gtest_filter=" + filter}, env, output);
    EXPECT_EQ(status, 0) << output;
    // A filter that matched nothing would pass as well.
    const std::string passed = "[  PASSED  ] " + std::to_string(expectedTests) +
                               (expectedTests == 1 ? " test." : " tests.");
    EXPECT_NE(output.find(passed), std::string::npos) << output;
}

// Adds a line to the share's section of the server's configuration (the last section of
// the file), or takes it away again; the server's next connections read the change.
void SetShareOption(const test::SambaBrowseNetwork& network, const std::string& line, bool on) {
    const std::string config = network.root() + "/smb.conf";
    std::ifstream in(config);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const std::string entry = "  " + line + "\n";
    if (const size_t at = content.find(entry); at != std::string::npos) {
        content.erase(at, entry.size());
    }
    if (on) {
        content += entry;
    }
    std::ofstream out(config, std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good());
}

// The network folder chooser on a real NetBIOS network: nmbd as local master browser of the
// test workgroup and smbd in a network namespace of the test's own, browsed from a second
// one by the real dialog (see network_chooser_browse.cpp).
TEST(NetworkChooser, BrowsesTheTestWorkgroupDownToItsFolders) {
    std::string error;
    const std::unique_ptr<test::SambaBrowseNetwork> network =
        test::SambaBrowseNetwork::Start(error);
    ASSERT_NE(network, nullptr) << error;
    ASSERT_TRUE(network->WaitForMasterBrowser(error)) << error;

    const std::string share = network->root() + "/share";
    test::MakeDirs(share + "/docs/inner");
    test::MakeDirs(share + "/locked/secret");
    test::WriteFile(share + "/docs/file.txt", "a file is no folder");
    // The guest (nobody) may not list a root-owned folder of mode 0700.
    ASSERT_EQ(chmod((share + "/locked").c_str(), 0700), 0);

    // The master lists its own server once the election is over; give it a little time.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + network->root() + "/config",
                                          "KRB5CCNAME=FILE:" + network->root() + "/no-ticket"};
    const std::string serverLine = "server TFWORKGROUP TFBROWSE \\\\TFBROWSE\n";
    std::string output;
    for (int attempt = 0; attempt < 30; ++attempt) {
        output.clear();
        ASSERT_EQ(network->RunOnClientSide({TWINFOLD_BROWSE_PROBE}, env, output), 0) << output;
        if (output.find(serverLine) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ASSERT_NE(output.find(serverLine), std::string::npos) << output;

    RunChooserTests(*network, "OnTheTestNetwork.*-OnTheTestNetwork.NoShares*", 4);

    // A share that is not browseable is not listed: the server then has no shares to show.
    SetShareOption(*network, "browseable = no", true);
    RunChooserTests(*network, "OnTheTestNetwork.NoShares*", 1);
    SetShareOption(*network, "browseable = no", false);
}

}  // namespace
}  // namespace twinfold
