#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace twinfold::test {

// A private smbd on 127.0.0.1 at a free port, with its configuration, state, logs and share
// folders in a temporary folder of its own. Runs as root (as CI does): it adds a Unix user
// for the protected share when that user is missing. Stopped, with the RPC helpers it
// started, and its folder removed when the object dies.
//
// Shares:
//   share      guest disk share, read and write; its folder may be written by the guest
//   protected  disk share that only userName() may open
//   printer    printer share
class SambaServer {
  public:
    static constexpr std::string_view kGuestShare = "share";
    static constexpr std::string_view kUserShare = "protected";
    static constexpr std::string_view kPrinterShare = "printer";

    struct Options {
        // The folder of the guest share; empty: a new folder inside the server's own.
        std::string guestShareFolder;
    };

    // Starts the server and waits until it answers. Null and the reason on failure.
    [[nodiscard]] static std::unique_ptr<SambaServer> Start(const Options& options,
                                                            std::string& error);
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    [[nodiscard]] uint16_t port() const { return m_port; }
    [[nodiscard]] const std::string& host() const { return m_host; }
    // "\\127.0.0.1\" followed by the share and path given ("share\dir\file").
    [[nodiscard]] std::string Unc(std::string_view shareAndPath) const;
    [[nodiscard]] const std::string& guestShareFolder() const { return m_guestShareFolder; }
    [[nodiscard]] const std::string& userShareFolder() const { return m_userShareFolder; }
    [[nodiscard]] const std::string& userName() const { return m_userName; }
    [[nodiscard]] const std::string& userPassword() const { return m_userPassword; }
    // The server's own temporary folder; tests may keep other files there.
    [[nodiscard]] const std::string& root() const { return m_root; }

  private:
    SambaServer() = default;
    bool Prepare(const Options& options, std::string& error);
    bool Launch(std::string& error);
    void Stop();

    std::string m_host = "127.0.0.1";
    uint16_t m_port = 0;
    std::string m_root;
    std::string m_config;
    std::string m_guestShareFolder;
    std::string m_userShareFolder;
    std::string m_userName;
    std::string m_userPassword;
    pid_t m_pid = -1;
    bool m_ownsGuestShareFolder = true;
    bool m_userAdded = false;
};

}  // namespace twinfold::test
