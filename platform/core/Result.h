// Result<T>: the value of an operation that can fail in an expected way (a missing file, a
// refused request, bad input). It holds either a T or an Error: a message for people and a code
// that callers decide by (never by the message's text). Programmer mistakes are asserts, not
// Results.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace gh {

// The kinds of failure are listed where they are decided on, with the board's error codes
// (platform/board/ErrorCode.h). An Error made without one holds the first, Internal.
enum class ErrorCode : uint8_t;

struct Error {
  std::string message;
  ErrorCode code{};
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // value() and error() assert that the Result holds that side.
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  const std::string& message() const { return error().message; }
  ErrorCode code() const { return error().code; }

 private:
  std::variant<T, Error> state_;
};

// Status: a Result without a value.
struct Done {};
using Status = Result<Done>;
inline Status Ok() { return Done{}; }

}  // namespace gh
