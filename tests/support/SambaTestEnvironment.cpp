/*
 * Runs one Samba server for the whole test run, started when a test first asks for it, and
 * switches the SMB client between guest and a known user. The free functions go through one
 * registered gtest environment, so even asking for the credentials path starts the server. Each
 * change to the credentials file is followed by a reset of the connections.
 */
#include "tests/support/SambaTestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "network/SmbClient.h"

namespace twinfold::test {

namespace {

class SambaEnvironment final : public ::testing::Environment {
  public:
    SambaServer& Server() {
        if (m_server) {
            return *m_server;
        }
        // A failed start is remembered, so later tests fail at once with the same message instead
        // of trying again.
        if (!m_failure.empty()) {
            throw std::runtime_error(m_failure);
        }
        std::string error;
        m_server = SambaServer::Start({}, error);
        if (!m_server) {
            m_failure = "the Samba test server did not start: " + error;
            throw std::runtime_error(m_failure);
        }
        const std::string config = m_server->root() + "/config";
        std::filesystem::create_directories(config + "/Twinfold");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("KRB5CCNAME", ("FILE:" + m_server->root() + "/no-ticket").c_str(), 1);
        SmbClientSettings settings;
        settings.port = m_server->port();
        ConfigureSmbClient(settings);
        return *m_server;
    }

    void TearDown() override {
        ConfigureSmbClient({});
        m_server.reset();
    }

  private:
    std::unique_ptr<SambaServer> m_server;
    std::string m_failure;
};

// Registered during static initialisation, before the tests run; gtest owns the object and deletes
// it.
SambaEnvironment* const g_environment =
    static_cast<SambaEnvironment*>(::testing::AddGlobalTestEnvironment(new SambaEnvironment));

}  // namespace

SambaServer& TestSambaServer() { return g_environment->Server(); }

std::string TestCredentialsPath() {
    return TestSambaServer().root() + "/config/Twinfold/smb-credentials";
}

void WriteTestCredentials(mode_t mode) {
    SambaServer& server = TestSambaServer();
    const std::string path = TestCredentialsPath();
    {
        // The inner scope closes the file, so its text is written out before the connections are
        // reset.
        std::ofstream out(path, std::ios::trunc);
        out << "# test logon\n"
            << "username = " << server.userName() << "\n"
            << "password = " << server.userPassword() << "\n";
    }
    // chmod ignores the umask and also changes a file that already existed.
    chmod(path.c_str(), mode);
    ResetSmbConnections();
}

void RemoveTestCredentials() {
    std::filesystem::remove(TestCredentialsPath());
    ResetSmbConnections();
}

}  // namespace twinfold::test
