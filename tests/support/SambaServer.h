#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
        // When above 0: smbd runs in a mount namespace of its own where the guest share's
        // folder is a memory file system of this many bytes, so that the share fills up.
        // The share's files are then seen only through the share.
        int64_t guestShareBytes = 0;
        // Maps no unknown user to the guest account, so that every logon but a known user's
        // with the right password is refused; an anonymous session still opens the guest
        // share, as with Samba's defaults.
        bool refuseGuests = false;
        // Anonymous sessions may open no share and list none either.
        bool refuseAnonymous = false;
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

    // The processes of the server now: smbd and the one it runs for each client.
    [[nodiscard]] std::set<pid_t> Processes() const;
    // Waits (up to a few seconds) until every process of the server that is not in `kept`
    // has ended: a client that died is then wholly gone from the server, its last requests
    // carried out. False when one is still there.
    [[nodiscard]] bool WaitForProcessesBeyond(const std::set<pid_t>& kept) const;

    // Kills smbd and every process it started for a client at once (SIGKILL), as a crash
    // or a power cut of the server would.
    void Kill();
    // Starts the server again on the same port, with the same shares. False and the reason
    // when it does not answer.
    [[nodiscard]] bool Restart(std::string& error);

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
    int64_t m_guestShareBytes = 0;
    bool m_refuseGuests = false;
    bool m_refuseAnonymous = false;
    bool m_ownsGuestShareFolder = true;
    bool m_userAdded = false;
};

// A small NetBIOS network of its own: two network namespaces joined by a veth pair. On the
// server side nmbd is the local master browser of kWorkgroup and announces kServerName,
// whose smbd offers one guest share; programs run on the client side see that network and
// nothing else. Root only. Everything is stopped and removed when the object dies.
class SambaBrowseNetwork {
  public:
    static constexpr std::string_view kWorkgroup = "TFWORKGROUP";
    static constexpr std::string_view kServerName = "TFBROWSE";

    [[nodiscard]] static std::unique_ptr<SambaBrowseNetwork> Start(std::string& error);
    ~SambaBrowseNetwork();
    SambaBrowseNetwork(const SambaBrowseNetwork&) = delete;
    SambaBrowseNetwork& operator=(const SambaBrowseNetwork&) = delete;

    // Runs a program on the client side with HOME set to a folder whose .smb/smb.conf lets
    // libsmbclient speak SMB1, which workgroup and server lists need, plus the environment
    // given ("NAME=value"). Returns the exit status and the output.
    int RunOnClientSide(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::string& output) const;

    // Waits until the server side answers as master browser of the workgroup; nmbd wins its
    // election some seconds after it starts.
    [[nodiscard]] bool WaitForMasterBrowser(std::string& error) const;

    [[nodiscard]] const std::string& root() const { return m_root; }

  private:
    SambaBrowseNetwork() = default;
    bool Launch(const char* program, pid_t& pid, std::string& error);

    std::string m_root;
    std::string m_serverNamespace;
    std::string m_clientNamespace;
    std::string m_config;
    pid_t m_smbd = -1;
    pid_t m_nmbd = -1;
};

}  // namespace twinfold::test
