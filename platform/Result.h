#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "platform/ErrorCode.h"

// The answer of an operation that makes something: the thing, or the code of why it could
// not be made. Like std::expected, which C++20 lacks; a failure's value is T's empty default
// (a null pointer, no bytes), so that reading it by mistake finds nothing rather than
// undefined memory.

namespace twinfold {

template <typename T>
class Result;

// What a Result<T> may be made from as its value: anything T is made from, but never a code
// (which makes a failure) or another Result (which is copied or moved).
template <typename U, typename T>
concept ResultValueFor =
    std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, ErrorCode> &&
    !std::is_same_v<std::remove_cvref_t<U>, Win32Code> &&
    !std::is_same_v<std::remove_cvref_t<U>, Result<T>>;

template <typename T>
class [[nodiscard]] Result {
    static_assert(std::is_default_constructible_v<T>, "a failure holds T's default");

  public:
    // Success with T's default (no bytes read: the end of a file).
    Result() = default;
    // Success with its value (or with what converts to it: a pointer to a derived class).
    template <ResultValueFor<T> U = T>
    Result(U&& value) : m_value(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)
    // A failure. A success code without a value would be neither, so it counts as a general
    // failure rather than as a value that is not there.
    Result(ErrorCode error)  // NOLINT(google-explicit-constructor)
        : m_error(error.Failed() ? error : ErrorCode(kErrorGenFailure)) {}
    Result(Win32Code error) : Result(ErrorCode(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return m_error.Succeeded(); }
    explicit operator bool() const { return ok(); }

    // The value; T's default for a failure.
    [[nodiscard]] T& value() & { return m_value; }
    [[nodiscard]] const T& value() const& { return m_value; }
    [[nodiscard]] T&& value() && { return std::move(m_value); }

    // kErrorSuccess with a value, else why there is none.
    [[nodiscard]] ErrorCode error() const { return m_error; }
    // The failure in a few words (FailureReason); "no error" with a value.
    [[nodiscard]] std::string Reason() const { return FailureReason(m_error); }

  private:
    T m_value{};
    ErrorCode m_error;
};

}  // namespace twinfold
