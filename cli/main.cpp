// twinfold-cli: analyse and synchronise folder pairs, or the jobs of a task list, without a
// window.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"

int main(int argc, char* argv[]) {
    using namespace twinfold::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "twinfold-cli: %s\n\n%s", parsed.error.c_str(), UsageText());
        return kExitBadInput;
    }
    return RunCommand(parsed.options);
}
