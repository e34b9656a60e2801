#include "network/SmbClient.h"

#include <libsmbclient.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "network/SmbPath.h"
#include "platform/FileSystem.h"

namespace twinfold {

namespace {

std::recursive_mutex& LibraryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// $TWINFOLD_SMB_PORT names the port of servers that do not listen on the standard ones;
// anything but a port number leaves the standard ports.
uint16_t PortFromEnvironment() {
    const char* text = std::getenv("TWINFOLD_SMB_PORT");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return *end == '\0' && port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// Guarded by the library lock.
struct SharedState {
    SharedState() { settings.port = PortFromEnvironment(); }
    SmbClientSettings settings;
    uint64_t generation = 1;
};

SharedState& State() {
    static SharedState state;
    return state;
}

void CopyInto(char* buffer, int size, const std::string& text) {
    if (size > 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
    }
}

// libsmbclient asks for a logon whenever it connects to a share.
void AuthenticateCallback(SMBCCTX* context, const char* server, const char* share, char* workgroup,
                          int workgroupSize, char* user, int userSize, char* password,
                          int passwordSize) {
    auto* owner = static_cast<SmbContext*>(smbc_getOptionUserData(context));
    const SmbLogon logon =
        owner->LogonFor(server != nullptr ? server : "", share != nullptr ? share : "");
    // libsmbclient goes on anonymously when a logon fails. That is how a guest reaches a
    // server that admits anonymous users but no guest account; for anybody else it would
    // hide a wrong password behind fewer rights.
    smbc_setOptionNoAutoAnonymousLogin(context, logon.guest ? 0 : 1);
    if (logon.refusal.Failed()) {
        // No names would make an anonymous logon; Kerberos alone, without a ticket, makes
        // none: the connection fails and the failure names the refused file.
        smbc_setOptionUseKerberos(context, 1);
        smbc_setOptionFallbackAfterKerberos(context, 0);
        CopyInto(user, userSize, "refused");
        CopyInto(password, passwordSize, "");
        return;
    }
    const bool kerberos = owner->authenticator().UseKerberos();
    smbc_setOptionUseKerberos(context, kerberos ? 1 : 0);
    smbc_setOptionFallbackAfterKerberos(context, kerberos ? 1 : 0);
    if (!logon.domain.empty()) {
        CopyInto(workgroup, workgroupSize, logon.domain);
    }
    CopyInto(user, userSize, logon.user);
    CopyInto(password, passwordSize, logon.password);
}

std::shared_ptr<SmbContext> MakeContext(const SmbClientSettings& settings) {
    std::shared_ptr<SmbAuthenticator> authenticator = settings.authenticator;
    if (!authenticator) {
        authenticator = std::make_shared<UserSmbAuthenticator>();
    }
    SMBCCTX* context = smbc_new_context();
    if (context == nullptr) {
        return nullptr;
    }
    smbc_setDebug(context, 0);
    smbc_setOptionDebugToStderr(context, 1);  // never into a program's standard output
    smbc_setFunctionAuthDataWithContext(context, AuthenticateCallback);
    smbc_setTimeout(context, settings.timeoutMs);
    smbc_setPort(context, settings.port);
    if (authenticator->UseKerberos()) {
        smbc_setOptionUseKerberos(context, 1);
        smbc_setOptionFallbackAfterKerberos(context, 1);
        smbc_setOptionUseCCache(context, 1);
    }
    if (smbc_init_context(context) == nullptr) {
        const int err = errno;
        smbc_free_context(context, 1);
        errno = err;
        return nullptr;
    }
    auto made = std::make_shared<SmbContext>(context, std::move(authenticator));
    smbc_setOptionUserData(context, made.get());
    return made;
}

struct ThreadContext {
    std::shared_ptr<SmbContext> context;
    uint64_t generation = 0;

    ~ThreadContext() {
        auto lock = LockSmbLibrary();
        context.reset();
    }
};

thread_local ThreadContext t_threadContext;

}  // namespace

SmbContext::SmbContext(SMBCCTX* context, std::shared_ptr<SmbAuthenticator> authenticator)
    : m_context(context), m_authenticator(std::move(authenticator)) {}

SmbContext::~SmbContext() {
    auto lock = LockSmbLibrary();
    smbc_free_context(m_context, 1);
}

SmbLogon SmbContext::LogonFor(std::string_view server, std::string_view share) {
    SmbLogon logon = m_authenticator->LogonFor(server, share);
    m_lastLogonGuest = logon.guest;
    // A logon refused after the check before the call (the file changed in between) has no
    // names; the failure of the connection names the file.
    m_lastRefusal = logon.refusal;
    return logon;
}

ErrorCode SmbContext::FailureCode(std::string_view server, int err) {
    if (!IsSmbRefusal(err)) {
        return Win32CodeFromSmbErrno(err);
    }
    if (m_lastRefusal.Failed()) {
        return m_lastRefusal;
    }
    if (server.empty() || m_loggedOn.count(server) != 0) {
        return kErrorAccessDenied;
    }
    const std::string url = SmbUrlOf("\\\\" + std::string(server));
    SMBCFILE* shares = smbc_getFunctionOpendir(m_context)(m_context, url.c_str());
    if (shares != nullptr) {
        smbc_getFunctionClosedir(m_context)(m_context, shares);
        m_loggedOn.emplace(server);
        return kErrorAccessDenied;
    }
    if (!IsSmbRefusal(errno)) {
        return kErrorAccessDenied;
    }
    if (m_lastRefusal.Failed()) {
        return m_lastRefusal;
    }
    return m_lastLogonGuest ? kErrorGuestLogonBlocked : kErrorLogonFailure;
}

bool IsSmbRefusal(int err) { return err == EACCES || err == EPERM; }

SmbCallContext ThreadSmbCallContext() {
    std::shared_ptr<SmbContext> context = ThreadSmbContext();
    if (!context) {
        return {nullptr, errno == 0 ? kErrorGenFailure : Win32CodeFromSmbErrno(errno)};
    }
    if (const ErrorCode refused = context->authenticator().Refusal(); refused.Failed()) {
        return {nullptr, refused};
    }
    return {std::move(context), kErrorSuccess};
}

std::unique_lock<std::recursive_mutex> LockSmbLibrary() {
    return std::unique_lock<std::recursive_mutex>(LibraryMutex());
}

void ConfigureSmbClient(SmbClientSettings settings) {
    auto lock = LockSmbLibrary();
    State().settings = std::move(settings);
    ++State().generation;
}

void ResetSmbConnections() {
    auto lock = LockSmbLibrary();
    ++State().generation;
}

std::shared_ptr<SmbContext> ThreadSmbContext() {
    ThreadContext& mine = t_threadContext;
    const SharedState& state = State();
    if (!mine.context || mine.generation != state.generation) {
        mine.context.reset();
        mine.context = MakeContext(state.settings);
        mine.generation = state.generation;
    }
    return mine.context;
}

ErrorCode Win32CodeFromSmbErrno(int err) {
    switch (err) {
        case EPERM:  // libsmbclient's answer to a logon the server refused
        case EACCES:
            return kErrorAccessDenied;
        case ENOSPC:
        case EDQUOT:
            return kErrorShareFull;
        default:
            return Win32CodeFromErrno(err);
    }
}

}  // namespace twinfold
