// The single-instance mutex "HolvetIsGenius": held from start-up until the process ends or
// hands over to another patcher (LaunchProcess releases it first).
#pragma once

#include <memory>

#include "platform/named_mutex.h"

namespace app {

inline constexpr char16_t kInstanceMutexName[] = u"HolvetIsGenius";

class InstanceMutex {
 public:
  // False when another patcher holds the mutex. A mutex that cannot be created at all does not
  // stop the start.
  bool Acquire();
  void Release() { handle_.reset(); }
  bool held() const { return handle_ != nullptr; }

 private:
  std::unique_ptr<platform::NamedMutex> handle_;
};

}  // namespace app
