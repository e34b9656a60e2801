/*
 * Starts a program, gathers its standard output and standard error through one pipe, and reaps it.
 * The read loop ends at end of file, at an error or at the deadline, and the child is waited for
 * after that. Arguments and environment are laid out beforehand as null-terminated arrays of
 * pointers into local strings. When the program cannot be started, the result comes back as it was
 * first made.
 */
#include "schedule/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "schedule/ScheduledStarts.h"

extern char** environ;

namespace twinfold::schedule {

namespace {

// The output kept of a helper; what it says beyond this is read and dropped.
constexpr size_t kMaxOutput = 1 << 20;

// Returns the exit code, or -1 when a signal ended the child or the wait failed. A wait
// interrupted by a signal is taken up again.
int WaitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandOutput RunHelper(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment, int seconds) {
    CommandOutput result;
    if (argv.empty()) return result;
    // The spawn call takes pointers to non-const characters, hence the copy. The strings must
    // neither move nor change once their pointers are in `args`.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    // The environment: ours, with each given name replaced.
    std::vector<std::string> entries = environment;
    std::vector<char*> env;
    for (std::string& entry : entries) env.push_back(entry.data());
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        const char* equals = std::strchr(*inherited, '=');
        const size_t nameLength =
            equals == nullptr ? std::strlen(*inherited) : static_cast<size_t>(equals - *inherited);
        bool replaced = false;
        for (const std::string& entry : environment) {
            // Asking for "=" right after the name compares whole names: a given "LANG=C" replaces
            // an inherited "LANG=de" but leaves "LANGUAGE=de" alone.
            replaced = replaced || (entry.size() > nameLength && entry[nameLength] == '=' &&
                                    entry.compare(0, nameLength, *inherited, nameLength) == 0);
        }
        if (!replaced) env.push_back(*inherited);
    }
    env.push_back(nullptr);

    int pipeEnds[2];
    // Close-on-exec keeps the two pipe ends themselves out of the child; the copies that dup2
    // makes for its output do not carry the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    pid_t child = -1;
    const int err =
        posix_spawnp(&child, words[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // Our writing end has to go before the loop, or the read would never come to end of file.
    close(pipeEnds[1]);
    if (err != 0) {
        close(pipeEnds[0]);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // Worked out anew on each pass, so that neither steady output nor interrupted calls extend
        // the time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd watch{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // every writer has gone
        // With the limit reached, room is 0 and nothing is kept, but the reading goes on: a full
        // pipe would block the program.
        const size_t room = kMaxOutput - std::min(kMaxOutput, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<size_t>(got)));
    }
    close(pipeEnds[0]);
    // The wait below has no limit of its own, so a child that overran the deadline is killed
    // first.
    if (timedOut) kill(child, SIGKILL);
    const int status = WaitFor(child);
    // A timeout reports -1 even when the child managed to exit with a code just before the kill.
    result.status = timedOut ? -1 : status;
    return result;
}

}  // namespace twinfold::schedule
