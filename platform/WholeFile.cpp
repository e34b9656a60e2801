/*
 * Reads a file through one descriptor: the type is checked on the opened file and not on the path,
 * so the check and the reads concern the same file.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace twinfold {

int ReadWholeFile(const std::string& path, std::string& bytes, mode_t* mode) {
    // Opened without blocking: opening a named pipe would otherwise wait for a writer.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
        return kNotRegularFile;
    }
    // From here on the outputs change: a read that fails later leaves `mode` set and `bytes` with
    // what came before the failure.
    if (mode != nullptr) {
        *mode = info.st_mode & 0777;
    }
    bytes.clear();
    // The size only spares reallocations; the loop goes on to end of file, so a file that has
    // grown since is still read whole.
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace twinfold
