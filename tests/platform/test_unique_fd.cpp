/*
 * Checks that a descriptor has one owner which closes it once: a move hands it over and empties
 * the source, and Close() returns 0 or the errno value, leaving the owner empty either way.
 */
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace twinfold {
namespace {

// F_GETFD changes nothing and fails for a closed number; the answer holds only until another open
// reuses that number.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsOwnerEnds) {
    int raw = -1;
    {
        UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        raw = fd.get();
        UniqueFd moved(std::move(fd));
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueFd, CloseTellsTheOutcomeAndLeavesNothingToCloseAgain) {
    UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = fd.get();
    EXPECT_EQ(fd.Close(), 0);
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_EQ(fd.Close(), 0);

    // A descriptor that is no longer open fails to close, and says so.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    close(pipeEnds[1]);
    UniqueFd stale(pipeEnds[0]);
    ASSERT_EQ(close(pipeEnds[0]), 0);
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale.valid());
}

}  // namespace
}  // namespace twinfold
