// Every thread the program starts begins here: each gets an alternate signal stack of its own
// while it runs, so that a stack overflow on it reaches the fault trap (a handler cannot run on
// the stack that overflowed) and leaves a report like any other fault.
#pragma once

#include <thread>
#include <utility>

namespace platform {

// The calling thread's alternate signal stack for as long as the object lives; the stack it had
// before (a sanitizer's, say) is put back at the end.
class ThreadFaultStack {
 public:
  ThreadFaultStack();
  ~ThreadFaultStack();
  ThreadFaultStack(const ThreadFaultStack&) = delete;
  ThreadFaultStack& operator=(const ThreadFaultStack&) = delete;

 private:
  [[maybe_unused]] void* memory_ = nullptr;  // (POSIX) the previous stack's description, then the new stack
};

template <typename Body>
std::thread StartThread(Body&& body) {
  return std::thread([body = std::forward<Body>(body)]() mutable {
    const ThreadFaultStack stack;
    body();
  });
}

}  // namespace platform
