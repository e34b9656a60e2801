#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

// Small builders for seccomp filters in classic BPF, for tests that make the kernel behave as
// an older or stricter one would (a system call that is missing, or one that is held until
// the test has done something).

namespace twinfold::test {

#if defined(__x86_64__)
inline constexpr unsigned kNativeAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kNativeAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "name the audit architecture of this processor"
#endif

// The filter's opening: system calls of another ABI (x32, 32-bit compat) pass untouched,
// since their numbers mean other calls; then the call's number is loaded.
inline std::vector<sock_filter> FilterPrologue() {
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    // x32 calls share the architecture and carry a bit in their number.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
#endif
    return program;
}

// Installs the program for the calling thread and the threads and processes it starts
// later; the caller may not regain privileges (no set-id program gets them back). Returns
// the listener descriptor with SECCOMP_FILTER_FLAG_NEW_LISTENER, else 0; -1 with errno set
// on failure.
inline int InstallFilter(const std::vector<sock_filter>& program, unsigned flags = 0) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    sock_fprog fprog{};
    fprog.len = static_cast<unsigned short>(program.size());
    fprog.filter = const_cast<sock_filter*>(program.data());
    return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &fprog));
}

}  // namespace twinfold::test
