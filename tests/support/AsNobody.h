#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

// Running a part of a test as an ordinary user. Tests run as root in CI, and root lists and
// reads every folder whatever its permissions; folders that cannot be listed exist only for
// an ordinary user. The child process drops to user and group nobody for good.

namespace twinfold::test {

inline constexpr uid_t kNobodyId = 65534;

// Drops this process to user and group nobody, with no supplementary groups.
inline bool DropToNobody() {
    return setgroups(0, nullptr) == 0 && setresgid(kNobodyId, kNobodyId, kNobodyId) == 0 &&
           setresuid(kNobodyId, kNobodyId, kNobodyId) == 0;
}

// Runs `body` in a forked child as nobody and returns the text it returned. A child that
// could not drop its rights or that did not end normally gives a text saying so, which no
// test expects.
inline std::string RunAsNobody(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        close(fds[0]);
        const std::string text = DropToNobody() ? body() : "cannot become nobody";
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(3);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += "\n(the child did not end normally: status " + std::to_string(status) + ")";
    }
    return text;
}

// Whether nobody can reach a path's folder: every folder above it must be searchable by
// others, or a test as nobody fails for a reason of its own.
inline bool SearchableByOthers(std::string_view path) {
    std::string folder(path);
    while (!folder.empty() && folder != "/") {
        const size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

}  // namespace twinfold::test
