#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "schedule/ScheduleTaskUnit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold::test {

// No user manager: every "systemctl --user" call fails, as it does without one.
inline schedule::CommandOutput NoManager(const std::vector<std::string>&) { return {1, {}}; }

// A machine without systemd-analyze: nothing says whether units load, so nothing is refused.
// For tests of other things than loading, whose programs need not exist.
inline schedule::CommandOutput NobodyVerifies(const std::vector<std::string>&) {
    return {-1, {}};
}

// A user's configuration in a temporary folder, and no user manager to reach: every unit a
// test writes lands here, and "systemctl --user" finds nothing to talk to, whatever manager
// the machine runs.
class ScheduleSandbox {
  public:
    ScheduleSandbox()
        : m_config(m_dir / "config"),
          m_configEnv("XDG_CONFIG_HOME", m_config),
          m_runtimeEnv("XDG_RUNTIME_DIR", m_dir.path()),
          m_busEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_dir / "no-bus")),
          m_timeZone("TZ", "UTC") {
        tzset();
    }
    ~ScheduleSandbox() { tzset(); }

    [[nodiscard]] const TempDir& dir() const { return m_dir; }
    [[nodiscard]] std::string UnitFolder() const { return m_config + "/systemd/user"; }

  private:
    TempDir m_dir;
    std::string m_config;
    ScopedEnv m_configEnv;
    ScopedEnv m_runtimeEnv;
    ScopedEnv m_busEnv;
    ScopedEnv m_timeZone;
};

struct ProcessResult {
    int status = -1;  // the exit status, or -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs the program (looked up on PATH) with the arguments in the test's environment; its
// output goes to files in `scratch`.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const TempDir& scratch) {
    const std::string outPath = scratch / "process.out";
    const std::string errPath = scratch / "process.err";
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace twinfold::test
