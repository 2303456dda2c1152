#include "app/instance_mutex.h"

namespace app {

bool InstanceMutex::Acquire() {
  bool alreadyExisted = false;
  handle_ = platform::NamedMutex::Create(kInstanceMutexName, &alreadyExisted);
  if (!alreadyExisted) return true;
  handle_.reset();
  return false;
}

}  // namespace app
