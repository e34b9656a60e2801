#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace twinfold {

// Owns one file descriptor and closes it once.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    void Reset() {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    // Closes now, for a caller that must know whether the close failed (a late write error of
    // a file system shows there): 0, or the errno. The descriptor is gone either way.
    [[nodiscard]] int Close() {
        if (m_fd < 0) return 0;
        return close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
    }

  private:
    int m_fd = -1;
};

}  // namespace twinfold
