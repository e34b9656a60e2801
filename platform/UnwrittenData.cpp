#include "platform/UnwrittenData.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "platform/UniqueFd.h"

namespace twinfold {

namespace {

// With 2 GiB of another program's data pending, 2 000 small files took 16 times as long
// through one flush of the file system as each alone.
constexpr int64_t kForeignUnwrittenLimit = 64LL * 1024 * 1024;

// The value of one "Name:   123 kB" line in bytes; -1 when the line is missing or malformed.
int64_t KilobyteLine(std::string_view text, std::string_view name) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
            continue;
        }
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        int64_t kilobytes = -1;
        const auto [rest, error] =
            std::from_chars(line.data(), line.data() + line.size(), kilobytes);
        const std::string_view unit(rest, static_cast<size_t>(line.data() + line.size() - rest));
        if (error != std::errc() || kilobytes < 0 || unit != " kB") return -1;
        return kilobytes * 1024;
    }
    return -1;
}

}  // namespace

int64_t UnwrittenBytesOfMeminfo(std::string_view meminfo) {
    const int64_t dirty = KilobyteLine(meminfo, "Dirty");
    const int64_t writeback = KilobyteLine(meminfo, "Writeback");
    if (dirty < 0 || writeback < 0) return -1;
    return dirty + writeback;
}

int64_t SystemUnwrittenBytes() {
    const UniqueFd fd(open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return -1;
    // The whole file is a few kilobytes; the lines asked for come early.
    char buffer[8192];
    size_t length = 0;
    for (;;) {
        const ssize_t n = read(fd.get(), buffer + length, sizeof buffer - length);
        if (n < 0) return -1;
        if (n == 0) break;
        length += static_cast<size_t>(n);
        if (length == sizeof buffer) break;
    }
    return UnwrittenBytesOfMeminfo(std::string_view(buffer, length));
}

FlushWay ChooseFlush(int64_t unwritten, int64_t bytes) {
    if (unwritten < 0) return FlushWay::kEachFile;
    return unwritten - bytes <= kForeignUnwrittenLimit ? FlushWay::kWholeFileSystem
                                                       : FlushWay::kEachFile;
}

}  // namespace twinfold
