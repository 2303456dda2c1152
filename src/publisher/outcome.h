// What an operation of the publisher gives back: its value, or one line that says what failed and
// on which file. The library prints nothing and lets no exception out; the tool that runs it
// decides how a failure is shown.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace publisher {

// The value of an operation that only succeeds or fails.
struct Done {};

template <typename T = Done>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // a value is a success
  static Outcome Failed(std::string message) {
    Outcome failed;
    failed.error_ = std::move(message);
    return failed;
  }

  explicit operator bool() const { return value_.has_value(); }
  const std::string& error() const { return error_; }  // empty on success
  T& value() { return *value_; }
  const T& value() const { return *value_; }

 private:
  Outcome() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace publisher
