#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "network/SmbAuth.h"
#include "platform/ErrorCode.h"

// libsmbclient contexts: one per thread that reaches a share, made on first use and freed
// when the thread ends. libsmbclient keeps process-wide state that it does not guard
// (configuration, memory pools, logging), so every call into it is made with the library
// lock held; threads still never share a context, its connections or its logons.

struct _SMBCCTX;
using SMBCCTX = struct _SMBCCTX;

namespace twinfold {

struct SmbClientSettings {
    uint16_t port = 0;      // 0: the standard SMB ports
    int timeoutMs = 20000;  // waiting for a connection or an answer
    // Who connects; null: the user who runs the program (UserSmbAuthenticator).
    std::shared_ptr<SmbAuthenticator> authenticator;
};

// Settings for connections made from now on. Each thread drops its context (and with it
// its open connections) the next time it reaches a share; handles that are still open keep
// the context they were opened with.
void ConfigureSmbClient(SmbClientSettings settings);

// Drops every thread's connections as above, keeping the settings: a changed credentials
// file or ticket then takes effect for servers already connected.
void ResetSmbConnections();

// One libsmbclient context and the authenticator its logons come from.
class SmbContext {
  public:
    SmbContext(SMBCCTX* context, std::shared_ptr<SmbAuthenticator> authenticator);
    ~SmbContext();
    SmbContext(const SmbContext&) = delete;
    SmbContext& operator=(const SmbContext&) = delete;

    [[nodiscard]] SMBCCTX* get() const { return m_context; }
    [[nodiscard]] SmbAuthenticator& authenticator() const { return *m_authenticator; }

    // Called by libsmbclient (through the context's user data) whenever it connects.
    [[nodiscard]] SmbLogon LogonFor(std::string_view server, std::string_view share);

    // The Win32 code for a failed call on `server` that left `err`. A refusal that is not
    // the share's or file's own but the logon's is told apart: the share list of a server
    // that took the logon can be read, that of one that refused it cannot. Each server is
    // asked at most once per context after it took the logon. Call with the library lock.
    [[nodiscard]] ErrorCode FailureCode(std::string_view server, int err);

  private:
    SMBCCTX* m_context;
    std::shared_ptr<SmbAuthenticator> m_authenticator;
    bool m_lastLogonGuest = false;
    ErrorCode m_lastRefusal;
    std::set<std::string, std::less<>> m_loggedOn;
};

// Holds the library lock. Recursive, so that a handle may release the last reference to
// its context while a call is being made.
[[nodiscard]] std::unique_lock<std::recursive_mutex> LockSmbLibrary();

// The calling thread's context, made when needed. Call with the library lock held. Null
// (with errno set) when libsmbclient cannot start.
[[nodiscard]] std::shared_ptr<SmbContext> ThreadSmbContext();

// The calling thread's context for a call that may connect, or the Win32 code of why no
// call may be made: libsmbclient cannot start, or the logon is refused before any connection
// (a credentials file that is not used). Call with the library lock held.
struct SmbCallContext {
    std::shared_ptr<SmbContext> context;
    ErrorCode error;
};
[[nodiscard]] SmbCallContext ThreadSmbCallContext();

// Whether errno from libsmbclient says the server refused something: the logon, a share or
// a file (FailureCode tells which).
[[nodiscard]] bool IsSmbRefusal(int err);

// The Win32 code for an errno value left by libsmbclient. A failure of the share itself is
// told apart from a failure to reach it: no space left is kErrorShareFull, and only a
// connection that cannot be made or that broke is kErrorNoNetwork.
[[nodiscard]] ErrorCode Win32CodeFromSmbErrno(int err);

}  // namespace twinfold
