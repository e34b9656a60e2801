// Runs a program as it would run on a kernel older than 5.6, where openat2 does not exist:
// the call fails with ENOSYS, so the code that walks a path name by name is what runs.
//
//   without_openat2 PROGRAM [ARGUMENT...]
//
// The program finds TWINFOLD_TEST_WITHOUT_OPENAT2=1 in its environment, so that a test can
// make sure the call really is missing.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/SeccompFilter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    std::vector<sock_filter> program = twinfold::test::FilterPrologue();
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    if (twinfold::test::InstallFilter(program) < 0) {
        std::fprintf(stderr, "%s: cannot install the filter: %s\n", argv[0], std::strerror(errno));
        return 125;
    }
    if (setenv("TWINFOLD_TEST_WITHOUT_OPENAT2", "1", 1) != 0) return 125;
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 127;
}
