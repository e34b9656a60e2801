/*
 * Runs throwaway Samba servers as child processes for the tests: a standalone smbd on a loopback
 * port, and an smbd and nmbd pair inside a network namespace, with a second namespace for its
 * clients. Both classes follow one path: a static Start makes a temporary folder, writes an
 * smb.conf that keeps the server's state there, forks the daemons into process groups of their own
 * and returns an owning pointer. The destructor ends those groups first and then deletes what the
 * server wrote. Process handling, waiting and folder making sit in free helpers that the two
 * classes share.
 */
#include "tests/support/SambaServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace twinfold::test {

namespace {

// The lines that keep a server's passwords, state, locks and caches in its own folder.
std::string PrivateFolderSettings(const std::string& r) {
    // These are lines of a [global] section, each ending in a line break, so both smb.conf writers
    // can splice them in between their other settings.
    return "  passdb backend = tdbsam:" + r + "/private/passdb.tdb\n" + "  private dir = " + r +
           "/private\n" + "  state directory = " + r + "/state\n" + "  lock directory = " + r +
           "/lock\n" + "  pid directory = " + r + "/pid\n" + "  cache directory = " + r +
           "/cache\n" + "  ncalrpc dir = " + r + "/state/ncalrpc\n";
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One Unix account serves every run on a machine; the runs stay apart because each server has a
// password database and a random password of its own.
constexpr const char* kTestUser = "tfsmbtest";
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// How RunProgram starts a program: in another network namespace, with another environment.
struct ProgramPlace {
    int networkNamespace = -1;     // an open namespace file; -1: ours
    std::vector<std::string> env;  // the whole environment; empty: ours
};

// Runs a program without a shell, feeding it `input`; its output and errors end up in
// `output`. Returns its exit status, or -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output,
               const ProgramPlace& place = {}) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    // Everything the child needs is prepared before the fork.
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which stay alive until the exec. Building both
    // arrays here keeps memory allocation out of the child, where another thread's lock could be
    // held forever after the fork.
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : place.env) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 leaves close-on-exec off on the copies, so the program keeps these three streams
        // while the original pipe ends, made with O_CLOEXEC, vanish at the exec.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        // The switch happens in the child, so the test process stays in its own network namespace.
        // Status 126 marks a failed switch and 127 a program that could not be started, as in a
        // shell.
        if (place.networkNamespace >= 0 && setns(place.networkNamespace, CLONE_NEWNET) != 0) {
            _exit(126);
        }
        if (place.env.empty()) {
            execvp(args[0], args.data());
        } else {
            execvpe(args[0], args.data(), env.data());
        }
        _exit(127);
    }
    // The parent must drop its copy of the output's write end, or the read loop below would never
    // see the end of the output. A failed fork passes through here too, so the pipes are closed in
    // that case as well.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return -1;
    }
    (void)!write(in[1], input.data(), input.size());
    // Closing the write end is what tells a program reading its standard input that the input is
    // complete.
    close(in[1]);
    char buffer[4096];
    ssize_t n;
    // Output is appended, not replaced, so a caller that reuses a string clears it first. The loop
    // ends when the last holder of the write end has closed it.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit status and gives -1, the same as one that could not
    // be forked.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool UserExists(const std::string& name) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // For an unknown name getpwnam_r also returns 0 and just leaves the result null, so both have
    // to be checked.
    return getpwnam_r(name.c_str(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr;
}

// Meant for a user known to exist: Prepare asks only after EnsureUnixUser has succeeded, since 0
// is also what an unknown name gives.
uid_t UserId(const std::string& name) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    getpwnam_r(name.c_str(), &pw, buffer, sizeof buffer, &found);
    return found != nullptr ? found->pw_uid : 0;
}

// smbd maps every Samba user onto a Unix user; made once per machine, as a system account
// without a home or a login shell.
bool EnsureUnixUser(const std::string& name, std::string& error) {
    if (UserExists(name)) {
        return true;
    }
    std::string output;
    // The exit status is ignored because the lookup that follows decides; the output is kept for
    // the error message.
    RunProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name},
               "", output);
    if (UserExists(name)) {  // made by us, or by a test run beside us
        return true;
    }
    error = "cannot add the Unix user " + name + " (the Samba tests run as root): " + output;
    return false;
}

// Gives two digits for each byte, the high half first: the byte 0xa7 becomes "a7", and 16 bytes
// become 32 characters.
std::string RandomHex(size_t bytes) {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string text;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned char>(random.get());
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xf]);
    }
    return text;
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back. The
// socket is closed before the return, so the port is not reserved, which is why Start tries more
// than once. 0 means that none was found.
uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Only a TCP connection is tried and dropped at once, with no SMB exchange. The host has to be a
// numeric IPv4 address, as no name is looked up.
bool Answers(const std::string& host, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Used to put the end of a log into an error message: of a 5000-byte file with a limit of 2000,
// the bytes from offset 3000 on. A file that cannot be opened gives an empty text.
std::string Tail(const std::string& path, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

// The mode is set by a separate chmod because the umask would otherwise take bits away from it. A
// folder that exists already is accepted and gets the mode too.
bool MakeFolder(const std::string& path, mode_t mode, std::string& error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || chmod(path.c_str(), mode) != 0) {
        error = "cannot make " + path;
        return false;
    }
    return true;
}

// Whether a process still runs (a zombie that nobody reaps counts as ended).
bool IsRunning(pid_t pid) {
    // Signal 0 delivers nothing; the call just tells whether the process exists. A zombie still
    // exists in that sense, so its state is read from /proc afterwards.
    if (kill(pid, 0) != 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state != "Z";
}

// The arguments come separated by null bytes, which are kept; searching the text for a path still
// works, because a path lies within one argument. A process that is gone gives an empty text.
std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ends a daemon started in a process group of its own, with everything in that group.
void StopGroup(pid_t& pid) {
    // This guard matters because the id is negated below: 0 would signal our own group, and -1
    // would turn into process 1.
    if (pid <= 0) {
        return;
    }
    kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + kStopTimeout;
    int status = 0;
    // waitpid gives 0 while the daemon runs and its id once it has been collected, so this loop
    // ends either with the daemon reaped or at the deadline.
    while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the loop already collected the daemon, this call fails with -1 instead of giving 0, and
    // the SIGKILL is skipped. Only a daemon that outlasted the deadline is killed and then waited
    // for without a limit.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The caller's variable is reset, so a second stop does nothing and cannot signal a process
    // that has since been given the same id.
    pid = -1;
}

// smbd starts its RPC helpers on demand in a session of their own; they are ours to end,
// recognised by our configuration on their command line.
void StopRpcHelpers(const std::string& pidFolder, const std::string& config) {
    // A pid file can outlive its process and the number may by then belong to another, so the
    // process is signalled only if it runs and names our configuration.
    std::ifstream pidFile(pidFolder + "/samba-dcerpcd.pid");
    pid_t helper = -1;
    if (pidFile >> helper && helper > 1 && IsRunning(helper) &&
        CommandLineOf(helper).find(config) != std::string::npos) {
        // A helper that leads its own group is signalled together with that group, otherwise
        // alone. It is smbd's descendant and not our child, so its end is watched through
        // IsRunning instead of waitpid.
        kill(getpgid(helper) == helper ? -helper : helper, SIGTERM);
        const auto deadline = Clock::now() + kStopTimeout;
        while (IsRunning(helper) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

// Prepare runs once and makes what does not depend on the port; Launch then gets up to three
// ports. When all three fail, the error is that of the last attempt, and leaving the function
// destroys the server object, which cleans up.
std::unique_ptr<SambaServer> SambaServer::Start(const Options& options, std::string& error) {
    std::unique_ptr<SambaServer> server(new SambaServer());
    if (!server->Prepare(options, error)) {
        return nullptr;
    }
    // A port found free may be taken before smbd binds it; then try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        server->m_port = FreeLoopbackPort();
        if (server->m_port == 0) {
            error = "no free port on 127.0.0.1";
            return nullptr;
        }
        if (server->Launch(error)) {
            return server;
        }
    }
    return nullptr;
}

// Membership is decided by process group: Launch makes smbd the leader of a new group, so the
// group's id equals m_pid. The main smbd is in the result as well; without a running server the
// set is empty.
std::set<pid_t> SambaServer::Processes() const {
    std::set<pid_t> found;
    if (m_pid <= 0) return found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, up to its last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        long group = 0;
        // Only smbd and its client processes ("smbd[127.0.0.1]"); helpers such as
        // smbd-notifyd or samba-dcerpcd come and go on their own. A zombie has ended.
        const size_t open = line.find('(');
        // The name is what lies between the first '(' and the last ')': "4242 (smbd[client]) S 1
        // 4200" gives "smbd[client]", and the fields read after it give state S, parent 1 and
        // group 4200.
        const std::string command =
            open == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
        const bool client = command == "smbd" || command.starts_with("smbd[");
        if (rest >> state >> parent >> group && group == m_pid && client && state != "Z") {
            found.insert(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// Meant for a set taken from Processes earlier: it waits until the processes that came later have
// ended. Members of the set that have ended meanwhile do not matter, and a stopped server gives
// true at once. False means that a later process was still there after ten seconds.
bool SambaServer::WaitForProcessesBeyond(const std::set<pid_t>& kept) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool beyond = false;
        for (const pid_t pid : Processes()) beyond = beyond || kept.count(pid) == 0;
        if (!beyond) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Ends the server abruptly, with no chance to tidy up, and leaves its folder, configuration and
// port number in place so that Restart can launch it again.
void SambaServer::Kill() {
    if (m_pid <= 0) {
        return;
    }
    const pid_t group = m_pid;
    kill(-group, SIGKILL);
    int status = 0;
    waitpid(group, &status, 0);
    m_pid = -1;
    // The group's last members may still be on their way out; the port must be free.
    const auto deadline = Clock::now() + kStopTimeout;
    // The leader is already reaped, so this probe succeeds only while some other member of the
    // group remains.
    while (kill(-group, 0) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool SambaServer::Restart(std::string& error) {
    Kill();
    // The port stays the same, so that clients find the server where it was.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Launch can fail while the old port is still being released, so it is tried up to 50
        // times with 100 ms between, about five seconds of pauses on top of the time the launches
        // take.
        if (Launch(error)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The daemons are stopped before anything is deleted, since a running one could still write into
// the folder. Errors go into an error code, as a destructor must not throw.
SambaServer::~SambaServer() {
    Stop();
    std::error_code ec;
    if (!m_ownsGuestShareFolder) {
        // Leave the caller's share folder alone; only the server's own files go.
        for (const char* part : {"config", "private", "state", "lock", "pid", "cache", "log",
                                 "protected", "spool", "smb.conf"}) {
            fs::remove_all(m_root + "/" + part, ec);
        }
        // Plain remove deletes the folder only if it is empty, so anything else that was put there
        // survives.
        fs::remove(m_root, ec);
        return;
    }
    fs::remove_all(m_root, ec);
}

// Builds a Windows network path: the share and path "docs\a" becomes two backslashes, the host,
// one backslash and then "docs\a".
std::string SambaServer::Unc(std::string_view shareAndPath) const {
    return "\\\\" + m_host + "\\" + std::string(shareAndPath);
}

// Makes what lasts over restarts: the folder tree, the Unix user and the password. It stops at the
// first failure with the reason in error.
bool SambaServer::Prepare(const Options& options, std::string& error) {
    if (geteuid() != 0) {
        error = "the Samba test server needs root (it adds a Unix user and runs smbd)";
        return false;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/twinfold-smbd-XXXXXX";
    // mkdtemp replaces the six X characters inside the string itself, so afterwards pattern holds
    // the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "mkdtemp failed for " + pattern;
        return false;
    }
    m_root = pattern;
    // The guest (nobody) and the share user must be able to pass through to the shares.
    if (chmod(m_root.c_str(), 0755) != 0) {
        error = "cannot open up " + m_root;
        return false;
    }
    // An empty option means that the server makes the guest share inside its own folder; otherwise
    // the caller's folder is used, and the destructor spares it.
    m_ownsGuestShareFolder = options.guestShareFolder.empty();
    m_guestShareBytes = options.guestShareBytes;
    m_refuseGuests = options.refuseGuests;
    m_refuseAnonymous = options.refuseAnonymous;
    m_guestShareFolder =
        m_ownsGuestShareFolder ? m_root + "/share" : fs::path(options.guestShareFolder).string();
    m_userShareFolder = m_root + "/protected";
    m_config = m_root + "/smb.conf";
    for (const char* folder : {"state", "lock", "pid", "cache", "log"}) {
        if (!MakeFolder(m_root + "/" + folder, 0755, error)) {
            return false;
        }
    }
    // Passwords are kept in a folder closed to other users. The print spool is writable for
    // everyone, with the sticky bit so that users cannot delete each other's files.
    if (!MakeFolder(m_root + "/private", 0700, error) ||
        !MakeFolder(m_root + "/spool", 01777, error) ||
        !MakeFolder(m_userShareFolder, 0755, error)) {
        return false;
    }
    if (m_ownsGuestShareFolder && !MakeFolder(m_guestShareFolder, 0777, error)) {
        return false;
    }
    m_userName = kTestUser;
    if (!EnsureUnixUser(m_userName, error)) {
        return false;
    }
    // The user share is writable through its owner alone, hence the change of owner; a group of -1
    // leaves the group as it is. The user must exist by now.
    if (chown(m_userShareFolder.c_str(), UserId(m_userName), static_cast<gid_t>(-1)) != 0) {
        error = "cannot give " + m_userShareFolder + " to " + m_userName;
        return false;
    }
    m_userPassword = RandomHex(16);
    return true;
}

// Writes the configuration anew each time, since the port may have changed, then adds the Samba
// user if needed, starts smbd and waits until it accepts connections. After a failure no smbd is
// left running and m_pid is -1.
bool SambaServer::Launch(std::string& error) {
    const std::string& r = m_root;
    std::ofstream config(m_config, std::ios::trunc);
    config << "[global]\n"
           << "  netbios name = TWINFOLDTEST\n"
           << "  workgroup = TWINFOLD\n"
           << "  server string = Twinfold test server\n"
           << "  server role = standalone server\n"
           << "  interfaces = " << m_host << "\n"
           << "  bind interfaces only = yes\n"
           << "  smb ports = " << m_port << "\n"
           << "  disable netbios = yes\n"
           << (m_refuseGuests ? "  map to guest = Never\n" : "  map to guest = Bad User\n")
           << (m_refuseAnonymous ? "  restrict anonymous = 2\n" : "")
           << "  guest account = nobody\n"
           << PrivateFolderSettings(r) << "  log file = " << r << "/log/smbd.log\n"
           << "  log level = 1\n"
           << "  usershare path =\n"
           << "  host msdfs = no\n"
           << "  load printers = no\n"
           << "  printing = bsd\n"
           << "  printcap name = /dev/null\n"
           << "\n[" << kGuestShare << "]\n"
           << "  path = " << m_guestShareFolder << "\n"
           << "  read only = no\n"
           << "  guest ok = " << (m_refuseAnonymous ? "no" : "yes") << "\n"
           << "\n[" << kUserShare << "]\n"
           << "  path = " << m_userShareFolder << "\n"
           << "  read only = no\n"
           << "  valid users = " << m_userName << "\n"
           << "\n[" << kPrinterShare << "]\n"
           << "  path = " << r << "/spool\n"
           << "  printable = yes\n"
           << "  guest ok = yes\n"
           << "  print command = /bin/true\n";
    // Closing flushes the file, so the check below also catches a failed write, and pdbedit and
    // smbd find it complete.
    config.close();
    if (!config) {
        error = "cannot write " + m_config;
        return false;
    }

    // The password goes through a pipe, never on a command line.
    std::string output;
    const std::string passwordTwice = m_userPassword + "\n" + m_userPassword + "\n";
    // The configuration is passed so that the user lands in this server's own password database.
    // The -t option makes pdbedit read the password from its standard input, where it expects it
    // twice. A restart skips this, as the database is still there.
    if (!m_userAdded && RunProgram({"pdbedit", "-s", m_config, "-a", "-u", m_userName, "-t"},
                                   passwordTwice, output) != 0) {
        error = "pdbedit could not add " + m_userName + ": " + output;
        return false;
    }
    m_userAdded = true;

    const std::string logPath = m_root + "/log/smbd.out";
    // Mount options for a guest share of limited size: 1048576 bytes give
    // "size=1048576,mode=0777". They are used only if the size is above 0, and are built before
    // the fork like the log path.
    const std::string size = "size=" + std::to_string(m_guestShareBytes) + ",mode=0777";
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);  // smbd and its children: one group, stopped together
        // Asks the kernel to end smbd when its parent goes away, so a crashed test run leaves no
        // server behind. Parent here means the thread that called fork, so that thread has to
        // outlive the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Opened for appending, so the output of earlier launches is kept over a restart.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // The order counts: first a mount namespace of its own, then all mounts made private so
        // that nothing spreads back to the machine, then the tmpfs. Seen from the test process,
        // the folder therefore does not show what smbd's clients store in it.
        if (m_guestShareBytes > 0) {
            // The small file system exists only in smbd's namespace and goes with it.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", m_guestShareFolder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
                std::perror("cannot make the small share's file system");
                _exit(126);
            }
        }
        // Both switches keep smbd in the process and group made here: it neither detaches from
        // m_pid nor opens another group, on which StopGroup, Kill and Processes rely.
        execlp("smbd", "smbd", "--foreground", "--no-process-group", "-s", m_config.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        int status = 0;
        // The end of smbd is checked before the port, so that a foreign program holding the port
        // is less easily taken for our server. The id is reset because the process has just been
        // reaped.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            error = "smbd ended at start:\n" + Tail(logPath, 2000) +
                    Tail(m_root + "/log/smbd.log", 2000);
            return false;
        }
        if (Answers(m_host, m_port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "smbd did not answer on port " + std::to_string(m_port);
    Stop();
    return false;
}

// The smbd group goes first, so that it cannot start a new RPC helper after the old one was ended.
void SambaServer::Stop() {
    StopGroup(m_pid);
    StopRpcHelpers(m_root + "/pid", m_config);
}

namespace {

// Both ends lie in the same subnet, as browsing relies on broadcasts that do not cross a router.
constexpr const char* kBrowseServerAddress = "10.231.0.1/24";
constexpr const char* kBrowseClientAddress = "10.231.0.2/24";
constexpr auto kElectionTimeout = std::chrono::seconds(120);

std::string NamespaceFile(const std::string& name) { return "/run/netns/" + name; }

}  // namespace

// Builds the folder, the two linked namespaces and the configuration, then starts both daemons. It
// does not wait for the browser election, so a test that needs the browse list calls
// WaitForMasterBrowser next.
std::unique_ptr<SambaBrowseNetwork> SambaBrowseNetwork::Start(std::string& error) {
    if (geteuid() != 0) {
        error = "the browse network needs root (network namespaces, nmbd)";
        return nullptr;
    }
    // The object exists before anything is made and its names are filled in along the way, so an
    // early return lets the destructor undo what was done so far.
    std::unique_ptr<SambaBrowseNetwork> network(new SambaBrowseNetwork());
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/twinfold-browse-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "mkdtemp failed for " + pattern;
        return nullptr;
    }
    network->m_root = pattern;
    const std::string& r = network->m_root;
    if (chmod(r.c_str(), 0755) != 0) {
        error = "cannot open up " + r;
        return nullptr;
    }
    for (const char* folder : {"state", "lock", "pid", "cache", "log", "config", "home/.smb"}) {
        if (!MakeFolder(r + "/" + folder, 0755, error)) {
            return nullptr;
        }
    }
    if (!MakeFolder(r + "/private", 0700, error) || !MakeFolder(r + "/share", 0777, error)) {
        return nullptr;
    }

    // Names of this run only, so that runs side by side do not meet.
    const std::string id = std::to_string(getpid());
    network->m_serverNamespace = "twinfold-bs-" + id;
    network->m_clientNamespace = "twinfold-bc-" + id;
    // Linux allows interface names of at most 15 characters, which is why these prefixes are
    // shorter than those of the namespaces: four letters and a process id of seven digits make 11.
    const std::string serverLink = "tfbs" + id;
    const std::string clientLink = "tfbc" + id;
    const std::string& sns = network->m_serverNamespace;
    const std::string& cns = network->m_clientNamespace;
    // The steps depend on their order: the link is made as a pair, each end is moved into its
    // namespace, and only then gets its address, because a move drops addresses. The "brd +"
    // derives the broadcast address from the subnet.
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", sns},
        {"ip", "netns", "add", cns},
        {"ip", "link", "add", serverLink, "type", "veth", "peer", "name", clientLink},
        {"ip", "link", "set", serverLink, "netns", sns},
        {"ip", "link", "set", clientLink, "netns", cns},
        {"ip", "-n", sns, "addr", "add", kBrowseServerAddress, "brd", "+", "dev", serverLink},
        {"ip", "-n", cns, "addr", "add", kBrowseClientAddress, "brd", "+", "dev", clientLink},
        {"ip", "-n", sns, "link", "set", "lo", "up"},
        {"ip", "-n", cns, "link", "set", "lo", "up"},
        {"ip", "-n", sns, "link", "set", serverLink, "up"},
        {"ip", "-n", cns, "link", "set", clientLink, "up"},
    };
    for (const auto& step : steps) {
        std::string output;
        if (RunProgram(step, "", output) != 0) {
            error = "cannot set up the browse network (" + step[1] + " " + step[2] + "): " + output;
            std::string ignored;
            RunProgram({"ip", "link", "del", serverLink}, "", ignored);  // if never moved
            return nullptr;
        }
    }

    network->m_config = r + "/smb.conf";
    std::ofstream config(network->m_config, std::ios::trunc);
    // The master settings make nmbd call for an election at its start and enter it with a high
    // rank, so that this server becomes the workgroup's master browser.
    config << "[global]\n"
           << "  netbios name = " << kServerName << "\n"
           << "  workgroup = " << kWorkgroup << "\n"
           << "  server role = standalone server\n"
           << "  interfaces = " << serverLink << "\n"
           << "  bind interfaces only = yes\n"
           // Browse lists travel over SMB1 only; this server speaks it for that.
           << "  server min protocol = NT1\n"
           << "  local master = yes\n"
           << "  preferred master = yes\n"
           << "  os level = 65\n"
           << "  domain master = no\n"
           << "  map to guest = Bad User\n"
           << "  guest account = nobody\n"
           << PrivateFolderSettings(r) << "  log file = " << r << "/log/%m.log\n"
           << "  log level = 1\n"
           << "  usershare path =\n"
           << "  load printers = no\n"
           << "  printcap name = /dev/null\n"
           << "\n[share]\n"
           << "  path = " << r << "/share\n"
           << "  guest ok = yes\n";
    config.close();
    // Samba's client library reads .smb/smb.conf below HOME, and RunOnClientSide points HOME here,
    // so programs run there speak SMB1 without touching the user's own settings.
    std::ofstream client(r + "/home/.smb/smb.conf", std::ios::trunc);
    client << "[global]\n"
           << "  client min protocol = NT1\n"
           << "  client max protocol = NT1\n";
    client.close();
    if (!config || !client) {
        error = "cannot write the browse network's configuration";
        return nullptr;
    }
    if (!network->Launch("smbd", network->m_smbd, error) ||
        !network->Launch("nmbd", network->m_nmbd, error)) {
        return nullptr;
    }
    return network;
}

// The daemons stop before their namespaces are deleted, and the folder goes last because the pid
// file in it is needed to find the RPC helper.
SambaBrowseNetwork::~SambaBrowseNetwork() {
    StopGroup(m_nmbd);
    StopGroup(m_smbd);
    if (!m_root.empty()) {
        StopRpcHelpers(m_root + "/pid", m_config);
    }
    std::string ignored;
    for (const std::string& name : {m_clientNamespace, m_serverNamespace}) {
        if (!name.empty()) {
            RunProgram({"ip", "netns", "del", name}, "", ignored);  // takes its link along
        }
    }
    std::error_code ec;
    if (!m_root.empty()) {
        fs::remove_all(m_root, ec);
    }
}

// True means that the process was forked, not that the daemon is ready; its output goes to a log
// named after the program.
bool SambaBrowseNetwork::Launch(const char* program, pid_t& pid, std::string& error) {
    const int ns = open(NamespaceFile(m_serverNamespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) {
        error = "cannot open the namespace " + m_serverNamespace;
        return false;
    }
    const std::string logPath = m_root + "/log/" + program + ".out";
    pid = fork();
    if (pid == 0) {
        // Joining the namespace comes before the exec, so the daemon sees only that side's
        // interfaces from its first moment.
        if (setns(ns, CLONE_NEWNET) != 0) {
            _exit(126);
        }
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execlp(program, program, "--foreground", "--no-process-group", "-s", m_config.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The child has its own copy of the descriptor, which closes at the exec, so the parent can
    // let go of it whether or not the fork worked.
    close(ns);
    if (pid < 0) {
        error = std::string("cannot start ") + program;
        return false;
    }
    return true;
}

// Runs a program as a client of the browse server and gives its exit status, or -1 if the
// namespace cannot be opened or the program cannot be run.
int SambaBrowseNetwork::RunOnClientSide(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env,
                                        std::string& output) const {
    ProgramPlace place;
    place.networkNamespace = open(NamespaceFile(m_clientNamespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (place.networkNamespace < 0) {
        return -1;
    }
    // The inherited HOME is left out because a lookup finds the first entry of a name, which would
    // hide the one added below.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("HOME=")) {
            place.env.emplace_back(text);
        }
    }
    place.env.push_back("HOME=" + m_root + "/home");
    place.env.insert(place.env.end(), env.begin(), env.end());
    const int status = RunProgram(argv, "", output, place);
    close(place.networkNamespace);
    return status;
}

bool SambaBrowseNetwork::WaitForMasterBrowser(std::string& error) const {
    const auto deadline = Clock::now() + kElectionTimeout;
    std::string output;
    while (Clock::now() < deadline) {
        // RunProgram appends, so each try starts empty; the last try's output stays for the error
        // message.
        output.clear();
        // A zero status is not enough: the answer must also show the <1d> name, which a master
        // browser registers for its workgroup.
        if (RunOnClientSide({"nmblookup", "-M", "--", std::string(kWorkgroup)}, {}, output) == 0 &&
            output.find("<1d>") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    error = "no master browser for " + std::string(kWorkgroup) + ": " + output +
            Tail(m_root + "/log/nmbd.log", 2000);
    return false;
}

}  // namespace twinfold::test
