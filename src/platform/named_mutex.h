// Machine-wide named mutexes for one user. Creating one tells whether another open handle of
// the same name exists, in this process or another; a process that ends, even killed, releases
// its handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

class NamedMutex {
 public:
  // nullptr when the mutex cannot be created at all; *alreadyExisted says whether another
  // handle of that name was open at the moment of creation.
  static std::unique_ptr<NamedMutex> Create(std::u16string_view name, bool* alreadyExisted);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 private:
  explicit NamedMutex(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's handle of the mutex
};

}  // namespace platform
