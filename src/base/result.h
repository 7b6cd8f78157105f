#pragma once
// Result of an operation that can fail: a value, or the French message that the caller
// logs and turns into a visible outcome.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kbase {

struct Error {
  std::string message;  // UTF-8, French, ready for the launch log
};

// A failed system call: its name and code, as the log lines show them.
[[nodiscard]] inline Error system_error(std::string_view call, DWORD code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " (code %lu)", static_cast<unsigned long>(code));
  return Error{std::string(call) + " a échoué" + buf};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] T& value() & { return checked_value(); }
  [[nodiscard]] const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  [[nodiscard]] T&& value() && { return std::move(checked_value()); }
  T* operator->() { return &checked_value(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked_value(); }
  T& operator*() & { return checked_value(); }

  [[nodiscard]] const Error& error() const {
    if (ok()) contract_failure("Result::error() on a value");
    return std::get<1>(v_);
  }
  [[nodiscard]] const std::string& message() const { return error().message; }

 private:
  [[noreturn]] static void contract_failure(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
  T& checked_value() {
    if (!ok()) contract_failure("Result::value() on an error");
    return std::get<0>(v_);
  }
  std::variant<T, Error> v_;
};

struct Ok {};

// Result of an operation with no value.
using Status = Result<Ok>;
inline Status success() { return Ok{}; }

}  // namespace kbase
