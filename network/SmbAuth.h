#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/DataFolder.h"
#include "platform/ErrorCode.h"

// Who the program is on an SMB server: the user who runs it. A Kerberos ticket when the user
// has one, else the user's SMB credentials file, else the server's guest account. The user
// name and password stored with a job are never used here.

namespace twinfold {

// One logon. The password is wiped from memory when the logon is dropped; it is never
// written to a log or shown.
struct SmbLogon {
    SmbLogon() = default;
    SmbLogon(std::string domainName, std::string userName, std::string secret);
    SmbLogon(const SmbLogon& other) = default;
    SmbLogon& operator=(const SmbLogon& other) = default;
    SmbLogon(SmbLogon&& other) noexcept;
    SmbLogon& operator=(SmbLogon&& other) noexcept;
    ~SmbLogon();

    std::string domain;  // empty: the client's default workgroup
    std::string user;
    std::string password;
    bool guest = false;  // the guest logon below: a server may let it in anonymously instead
    // Not 0: no logon may be made, for this reason (a refused credentials file); the names
    // above are empty then, and no automatic anonymous logon is made in its place.
    ErrorCode refusal;
};

// The guest logon: the user name "guest" with a password that is no secret. libsmbclient
// cannot send an empty password (it would fall back to an anonymous session, which servers
// give fewer rights than their guest account); servers that map unknown users to guest
// ("map to guest = bad user") take this one as their guest.
[[nodiscard]] SmbLogon GuestLogon();

// Gives the logon for a server and share, on the thread that connects; it must not call
// into libsmbclient itself.
class SmbAuthenticator {
  public:
    virtual ~SmbAuthenticator() = default;
    // Whether connections try Kerberos first (falling back to the logon below).
    [[nodiscard]] virtual bool UseKerberos() const = 0;
    [[nodiscard]] virtual SmbLogon LogonFor(std::string_view server, std::string_view share) = 0;
    // 0 when connections may be made; else the Win32 code of why none may be made at all.
    // Asked before every call that may connect, so it must be cheap.
    [[nodiscard]] virtual ErrorCode Refusal() { return kErrorSuccess; }
};

// The user's SMB credentials file (SmbCredentialsPath, platform/DataFolder.h).
struct CredentialsFile {
    enum Status {
        kAbsent,   // no file: not an error
        kRefused,  // there, but not used (see code and note)
        kRead,
    };
    Status status = kAbsent;
    SmbLogon logon;
    ErrorCode code;    // why a file was refused: one of the kErrorCredentials* codes
    std::string note;  // the same in words; never holds any of the file's content
};

// Reads "username=", "password=" and "domain=" lines (blanks around names and values are
// dropped; "#" and ";" begin comment lines). A file that others than its owner may read or
// write, that belongs to another user or that names no user is refused.
[[nodiscard]] CredentialsFile ReadSmbCredentialsFile(const std::string& path);

// Whether the user holds a Kerberos ticket cache: $KRB5CCNAME naming an existing file or a
// non-file cache, or the default file cache /tmp/krb5cc_<uid>.
[[nodiscard]] bool HasKerberosTicketCache();

// The rights of the user who runs the program, read afresh for every connection so that a
// new ticket or credentials file takes effect without a restart. A credentials file that is
// there but refused stops every connection: the user meant to log on as someone, so the
// program never goes on as guest instead.
class UserSmbAuthenticator final : public SmbAuthenticator {
  public:
    [[nodiscard]] bool UseKerberos() const override;
    [[nodiscard]] SmbLogon LogonFor(std::string_view server, std::string_view share) override;
    // Reads the file again only when its inode, owner, mode, size or times changed.
    [[nodiscard]] ErrorCode Refusal() override;

  private:
    std::mutex m_mutex;
    bool m_known = false;
    struct stat m_seen {};
    bool m_present = false;
    ErrorCode m_refusal;
};

}  // namespace twinfold
