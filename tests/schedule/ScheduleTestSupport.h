#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "schedule/ScheduledStarts.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold::test {

// No user manager: every "systemctl --user" call fails, as it does without one.
inline schedule::CommandOutput NoManager(const std::vector<std::string>&) { return {1, {}}; }

// A machine without systemd-analyze: nothing says whether units load, so nothing is refused.
// For tests of other things than loading, whose programs need not exist.
inline schedule::CommandOutput NobodyVerifies(const std::vector<std::string>&) { return {-1, {}}; }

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
          m_timeZone("TZ", "UTC"),
          m_data("TWINFOLD_HOME", m_dir / "data"),
          m_wayland("WAYLAND_DISPLAY", nullptr),
          m_x11("DISPLAY", nullptr) {
        tzset();
    }
    ~ScheduleSandbox() { tzset(); }

    [[nodiscard]] const TempDir& dir() const { return m_dir; }
    [[nodiscard]] std::string UnitFolder() const { return m_config + "/systemd/user"; }
    // The program's own task list, in the data folder of this sandbox.
    [[nodiscard]] std::string TaskList() const { return m_dir / "data/tasklist.tnd"; }

  private:
    TempDir m_dir;
    std::string m_config;
    ScopedEnv m_configEnv;
    ScopedEnv m_runtimeEnv;
    ScopedEnv m_busEnv;
    ScopedEnv m_timeZone;
    ScopedEnv m_data;
    // No display answers unless a test opens one.
    ScopedEnv m_wayland;
    ScopedEnv m_x11;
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

namespace twinfold::test {

// What systemd makes of a service unit, read from the dump "systemd-analyze verify" writes at
// debug level: the argument list of each ExecCondition= and ExecStart= and the working folder.
struct SystemdReading {
    int status = -1;  // of the verify
    std::string log;
    std::string workingDirectory;  // empty when the unit sets none
    std::vector<std::vector<std::string>> conditions;
    std::vector<std::vector<std::string>> starts;
};

// One "Command Line:" of the dump: words quoted the way systemd quotes them for a shell.
inline std::vector<std::string> DumpedWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ') word += line[i++];
            words.push_back(word);
            continue;
        }
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                word += line[i];
                continue;
            }
            const char c = line[++i];
            if (c >= '0' && c <= '7') {
                word += static_cast<char>(std::stoi(line.substr(i, 3), nullptr, 8));
                i += 2;
            } else if (c == 'x') {
                word += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                static const std::string kLetters = "abfnrtv";
                static const std::string kControls = "\a\b\f\n\r\t\v";
                const size_t letter = kLetters.find(c);
                word += letter == std::string::npos ? c : kControls[letter];
            }
        }
        ++i;
        words.push_back(word);
    }
    return words;
}

inline SystemdReading ReadAsSystemd(const std::string& unitFile, const TempDir& scratch) {
    const ScopedEnv debug("SYSTEMD_LOG_LEVEL", "debug");
    const ProcessResult run = RunProcess(
        {"systemd-analyze", "--user", "verify", "--man=no", "--generators=no", unitFile}, scratch);
    SystemdReading reading;
    reading.status = run.status;
    reading.log = run.out + run.err;
    std::vector<std::vector<std::string>>* section = nullptr;
    size_t start = 0;
    while (start < reading.log.size()) {
        size_t end = reading.log.find('\n', start);
        if (end == std::string::npos) end = reading.log.size();
        std::string line = reading.log.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of('\t'));
        if (line.starts_with("-> ")) {
            section = line == "-> ExecStart:"       ? &reading.starts
                      : line == "-> ExecCondition:" ? &reading.conditions
                                                    : nullptr;
        } else if (line.starts_with("Command Line: ") && section != nullptr) {
            section->push_back(DumpedWords(line.substr(14)));
        } else if (line.starts_with("WorkingDirectory: ")) {
            reading.workingDirectory = line.substr(18);
        }
    }
    return reading;
}

// The arguments as systemd hands them over at the start: unless the command line's program
// is marked with ':', it first replaces "$$" by "$", "${NAME}" by the variable's value, and a
// word "$NAME" by the words of the value. The program's path itself is never touched.
inline std::vector<std::string> SubstitutedAtStart(const std::vector<std::string>& argv,
                                                   bool marked) {
    if (marked || argv.empty()) return argv;
    const auto value = [](const std::string& name) {
        const char* found = std::getenv(name.c_str());
        return found == nullptr ? std::string() : std::string(found);
    };
    std::vector<std::string> out = {argv.front()};
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& word = argv[k];
        if (word.size() > 1 && word[0] == '$' && word[1] != '$' && word[1] != '{') {
            std::string words = value(word.substr(1));
            size_t start = 0;
            while ((start = words.find_first_not_of(" \t\n", start)) != std::string::npos) {
                const size_t end = words.find_first_of(" \t\n", start);
                out.push_back(words.substr(start, end - start));
                start = end;
            }
            continue;
        }
        std::string replaced;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '$' && i + 1 < word.size() && word[i + 1] == '$') {
                replaced += '$';
                ++i;
            } else if (word[i] == '$' && i + 1 < word.size() && word[i + 1] == '{' &&
                       word.find('}', i) != std::string::npos) {
                const size_t close = word.find('}', i);
                replaced += value(word.substr(i + 2, close - i - 2));
                i = close;
            } else {
                replaced += word[i];
            }
        }
        out.push_back(replaced);
    }
    return out;
}

// Whether the unit's first "Key=" line's command is marked with ':' (no substitution).
inline bool MarkedWithoutVariables(const std::string& unitText, const std::string& key) {
    const size_t at = unitText.find("\n" + key + "=");
    return at != std::string::npos && unitText.compare(at + key.size() + 2, 1, ":") == 0;
}

// Runs the argument list in the folder, as systemd's exec step does; the program's output goes
// nowhere. Returns the exit status, or -1.
inline int RunInFolder(const std::vector<std::string>& argv, const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        if (chdir(folder.c_str()) != 0) _exit(200);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(203);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A program that writes where it runs, its $0 and its arguments into $TWINFOLD_TEST_OUT, each
// ended by a zero byte.
inline void WriteRecordingProgram(const std::string& path) {
    WriteFile(path,
              "#!/bin/sh\n{ printf '%s\\0' \"$(pwd -P)\" \"$0\" \"$@\"; } > "
              "\"$TWINFOLD_TEST_OUT\"\n");
    chmod(path.c_str(), 0755);
}

// What such a program wrote: the folder first, then $0 and the arguments.
inline std::vector<std::string> RecordedWords(const std::string& path) {
    std::vector<std::string> words;
    const std::string text = ReadFile(path);
    size_t start = 0;
    for (size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace twinfold::test
