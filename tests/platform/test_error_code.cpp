#include "platform/ErrorCode.h"

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/Result.h"

namespace twinfold {
namespace {

// Once an errno went back where a Win32 code was expected, and every file of a run failed
// with "error 20". A plain number never becomes a code by itself; these lines stop compiling
// the moment one does.
static_assert(!std::is_convertible_v<int, ErrorCode>);
static_assert(!std::is_convertible_v<long, ErrorCode>);
static_assert(!std::is_convertible_v<unsigned, ErrorCode>);
static_assert(!std::is_constructible_v<ErrorCode, int>);
static_assert(!std::is_convertible_v<ErrorCode, int>);
static_assert(std::is_convertible_v<Win32Code, ErrorCode>);
static_assert(!std::is_convertible_v<int, Result<std::unique_ptr<int>>>);

TEST(ErrorCode, ErrnoValuesBecomeTheirWin32CodesOnlyThroughTheBridge) {
    const struct {
        int err;
        Win32Code code;
    } cases[] = {
        {0, kErrorSuccess},
        {ENOENT, kErrorFileNotFound},
        {ENOTDIR, kErrorPathNotFound},  // errno 20: "error 20" is no Win32 code we report
        {EACCES, kErrorAccessDenied},
        {EPERM, kErrorAccessDenied},
        {ENOSPC, kErrorDiskFull},
        {EDQUOT, kErrorDiskFull},
        {ENAMETOOLONG, kErrorFilenameTooLong},
        {ELOOP, kErrorCantAccessFile},
        {ECONNRESET, kErrorNoNetwork},
        {EIO, kErrorGenFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32CodeFromErrno(c.err), c.code) << c.err;
    }
}

TEST(ErrorCode, KeepsTheNumbersTheUserSees) {
    EXPECT_EQ(ErrorCode(kErrorAccessDenied).Number(), 5);
    EXPECT_EQ(ErrorCode(kErrorNoNetwork).Number(), 1203);
    EXPECT_EQ(ErrorCode(kErrorSourceChanged).Number(), 0x20000003);
    EXPECT_EQ(ErrorCode::FromNumber(1203), kErrorNoNetwork);
    EXPECT_TRUE(ErrorCode().Succeeded());
    EXPECT_TRUE(ErrorCode(kErrorDiskFull).Failed());
    EXPECT_EQ(FailureReason(kErrorAccessDenied), "permission denied");
    EXPECT_EQ(FailureReason(ErrorCode::FromNumber(20)), "error 20");
}

TEST(Result, HoldsTheValueOrWhyThereIsNone) {
    const Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(*made.value(), 7);
    EXPECT_EQ(made.error(), kErrorSuccess);

    const Result<std::unique_ptr<int>> refused = kErrorAccessDenied;
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.value(), nullptr);  // a failure's value is empty, never undefined
    EXPECT_EQ(refused.error(), kErrorAccessDenied);
    EXPECT_EQ(refused.Reason(), "permission denied");

    // A success code is no value: the caller would read nothing and think it had something.
    const Result<size_t> neither = ErrorCode();
    EXPECT_FALSE(neither.ok());
    EXPECT_EQ(neither.error(), kErrorGenFailure);
}

}  // namespace
}  // namespace twinfold
