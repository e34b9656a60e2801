// twinfold-cli: analyse and synchronise folder pairs, or the jobs of a task list, without a
// window.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliPublish.h"
#include "cli/CliSchedule.h"

namespace {

// Puts /dev/null on a standard descriptor that was closed, so that no file the program
// opens later takes its number and receives its output. True when it was closed.
bool FillClosedDescriptor(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}

// Every byte of standard output must have reached its file: output that went nowhere is a
// failure of the command, whatever the run did. Returns the error, or 0.
int FlushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace twinfold::cli;
    FillClosedDescriptor(STDIN_FILENO);
    const bool stdoutClosed = FillClosedDescriptor(STDOUT_FILENO);
    FillClosedDescriptor(STDERR_FILENO);
    // A reader that went away shows up as a write error below, after the run has finished
    // its files, instead of killing the process half way.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed;
    int status = kExitBadInput;
    if (IsPublishCommand(args)) {
        status = RunPublish(args);
    } else if (IsScheduleCommand(args)) {
        status = RunSchedule(args);
    } else if (parsed = ParseCommandLine(args); !parsed.ok) {
        std::fprintf(stderr, "twinfold-cli: %s\n\n%s", parsed.error.c_str(), UsageText());
    } else {
        status = RunCommand(parsed.options);
    }

    const int outputError = stdoutClosed ? EBADF : FlushStandardOutput();
    if (outputError != 0) {
        std::fprintf(stderr, "twinfold-cli: cannot write the standard output: %s\n",
                     std::strerror(outputError));
        if (status == kExitDone) status = kExitSomeFailed;
    }
    return status;
}
