#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SeccompFilter.h"

// Lets a test act at the very moment the code under test makes a system call, without
// sleeps: the call waits in the kernel until the test's handler has run, and then goes on as
// it would have. Built on seccomp's user notifications (Linux 5.5 and later).

namespace twinfold::test {

// A system call to hold, optionally only when its second argument (an ioctl's request)
// has a given value.
struct WatchedCall {
    long number;
    std::optional<uint32_t> secondArgument;
};

// What the handler is told about a held call.
struct HeldCall {
    pid_t thread;  // the calling thread, as /proc knows it
    long number;
    uint64_t arguments[6];
};

// The path a descriptor of a thread stands for, or "" when it cannot be read.
inline std::string PathOfDescriptor(pid_t thread, uint64_t fd) {
    const std::string link = "/proc/" + std::to_string(thread) + "/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Runs `body` on a thread of its own. Each watched call that this thread, or a thread it
// starts, makes waits until `onCall` has returned on the calling thread of RunIntercepted,
// then proceeds unchanged. The filter ends with the body's thread; the caller's thread never
// has it. Throws when the kernel cannot hold calls.
inline void RunIntercepted(const std::vector<WatchedCall>& watched,
                           const std::function<void(const HeldCall&)>& onCall,
                           const std::function<void()>& body) {
    std::vector<sock_filter> program = FilterPrologue();
    for (const WatchedCall& call : watched) {
        // if (nr == number [&& args[1] == value]) notify; else go on to the next call.
        const auto number = static_cast<uint32_t>(call.number);
        if (call.secondArgument) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 4));
            program.push_back(
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));  // low half
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *call.secondArgument, 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        } else {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    int installed[2];  // the listener (or -errno) goes from the body's thread to this one
    int done[2];       // closed when the body has ended
    if (pipe(installed) != 0 || pipe(done) != 0) throw std::runtime_error("pipe");
    std::thread worker([&] {
        const int listener = InstallFilter(program, SECCOMP_FILTER_FLAG_NEW_LISTENER);
        const int sent = listener >= 0 ? listener : -errno;
        (void)!write(installed[1], &sent, sizeof sent);
        if (listener >= 0) body();
        close(done[1]);
    });
    int listener = -1;
    const bool got = read(installed[0], &listener, sizeof listener) == sizeof listener;
    close(installed[0]);
    close(installed[1]);
    if (!got || listener < 0) {
        worker.join();
        close(done[0]);
        throw std::runtime_error(std::string("cannot hold system calls: ") +
                                 std::strerror(got ? -listener : EIO));
    }

    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        sizes.seccomp_notif = sizeof(seccomp_notif);
        sizes.seccomp_notif_resp = sizeof(seccomp_notif_resp);
    }
    std::vector<char> requestBuffer(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> responseBuffer(
        std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {done[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            std::fill(requestBuffer.begin(), requestBuffer.end(), 0);
            auto* request = reinterpret_cast<seccomp_notif*>(requestBuffer.data());
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) continue;  // gone
            HeldCall call{};
            call.thread = static_cast<pid_t>(request->pid);
            call.number = request->data.nr;
            std::memcpy(call.arguments, request->data.args, sizeof call.arguments);
            onCall(call);
            std::fill(responseBuffer.begin(), responseBuffer.end(), 0);
            auto* response = reinterpret_cast<seccomp_notif_resp*>(responseBuffer.data());
            response->id = request->id;
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
            continue;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) break;
    }
    worker.join();
    close(listener);
    close(done[0]);
}

}  // namespace twinfold::test
