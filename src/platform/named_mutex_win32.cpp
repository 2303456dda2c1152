// Named mutexes are the system's own here: the name is the mutex's, and the system closes the
// handles of a process that ends in any way.
#include <windows.h>

#include <string>

#include "platform/named_mutex.h"

namespace platform {

std::unique_ptr<NamedMutex> NamedMutex::Create(std::u16string_view name, bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  const std::wstring wide(name.begin(), name.end());
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!handle) return nullptr;
  if (alreadyExisted) *alreadyExisted = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return std::unique_ptr<NamedMutex>(new NamedMutex(reinterpret_cast<std::intptr_t>(handle)));
}

NamedMutex::~NamedMutex() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace platform
