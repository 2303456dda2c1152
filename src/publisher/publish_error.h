// Failures inside the publisher: a message that says what failed and on which file. The steps of
// an operation throw PublishError; the operation's public function catches it (Guarded) and
// returns it as the failure of its Outcome.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "publisher/outcome.h"

namespace publisher {

class PublishError : public std::runtime_error {
 public:
  explicit PublishError(const std::string& message) : std::runtime_error(message) {}
};

// Runs the steps of an operation; what they throw becomes the outcome's failure.
template <typename Steps>
auto Guarded(Steps&& steps) {
  using Value = std::invoke_result_t<Steps>;
  using Result = Outcome<std::conditional_t<std::is_void_v<Value>, Done, Value>>;
  try {
    if constexpr (std::is_void_v<Value>) {
      steps();
      return Result(Done{});
    } else {
      return Result(steps());
    }
  } catch (const std::exception& e) {
    return Result::Failed(e.what());
  }
}

}  // namespace publisher
