// Work posted to one window (Dialog::Post), decided on the UI thread: held until the window is
// up, run in order of posting while it is up, dropped once it has closed. Only the window's own
// backend says when it came up and when it closed; the rest holds for every backend.
#pragma once

#include <deque>
#include <functional>

namespace uikit {

class WindowPosts {
 public:
  // UI thread, for each posted work as it arrives there.
  void Deliver(std::function<void()> work);
  // The window is up: RunWaiting (posted by the backend) then runs what waited.
  void Open() { state_ = State::kOpen; }
  // The window has closed: what waits is dropped, and so is everything delivered later.
  void Close();
  // Runs what waits, in order, while the window stays up (a work may close it).
  void RunWaiting();

 private:
  enum class State { kNotYet, kOpen, kClosed };
  State state_ = State::kNotYet;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace uikit
