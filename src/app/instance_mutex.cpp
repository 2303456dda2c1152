#include "app/instance_mutex.h"

namespace app {

bool InstanceMutex::Acquire() {
  if (handle_) return true;  // a second handle would see the first and give both up
  bool alreadyExisted = false;
  handle_ = platform::NamedMutex::Create(kInstanceMutexName, &alreadyExisted);
  if (!alreadyExisted) return true;
  handle_.reset();
  return false;
}

}  // namespace app
