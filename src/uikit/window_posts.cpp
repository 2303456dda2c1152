#include "uikit/window_posts.h"

#include <memory>
#include <utility>

#include "uikit/dialog.h"
#include "uikit/ui_thread.h"

namespace uikit {

void WindowPosts::Deliver(std::function<void()> work) {
  if (state_ == State::kClosed) return;
  waiting_.push_back(std::move(work));
  if (state_ == State::kOpen) RunWaiting();
}

void WindowPosts::Close() {
  state_ = State::kClosed;
  waiting_.clear();
}

// A work may run a nested loop; posts that arrive there run in it, after what waited before them.
void WindowPosts::RunWaiting() {
  while (state_ == State::kOpen && !waiting_.empty()) {
    std::function<void()> work = std::move(waiting_.front());
    waiting_.pop_front();
    work();
  }
}

// The posts live as long as the window object: a post that reaches the UI thread after the object
// has gone finds nothing and is dropped there.
void Dialog::Post(std::function<void()> work) {
  PostToUi([posts = std::weak_ptr<WindowPosts>(posts_), work = std::move(work)]() mutable {
    if (const std::shared_ptr<WindowPosts> alive = posts.lock()) alive->Deliver(std::move(work));
  });
}

void Dialog::RunPostsWhenUp() {
  posts_->Open();
  PostToUi([posts = std::weak_ptr<WindowPosts>(posts_)] {
    if (const std::shared_ptr<WindowPosts> alive = posts.lock()) alive->RunWaiting();
  });
}

}  // namespace uikit
