/*
 * Formats a failure as one sentence, and keeps one failure behind a mutex for the threads that
 * share a slot.
 */
#include "platform/failure.h"

namespace platform {

std::string Failure::Text() const {
  std::string text = what;
  if (!file.empty()) text += (text.empty() ? "" : " ") + file;
  if (!target.empty()) text += " to " + target;
  // Only one cause is added: a held file first, else the error code, else the reason in words.
  if (!heldFile.empty()) {
    text += ": another program is using " + heldFile;
  } else if (error) {
    text += ": " + ErrorText(error);
  } else if (!reason.empty()) {
    text += ": " + reason;
  }
  return text;
}

bool FailureSlot::KeepFirst(Failure failure) {
  std::lock_guard hold(lock_);
  // A failure already kept wins, and the new one is dropped.
  if (failure_) return false;
  failure_ = std::move(failure);
  return true;
}

void FailureSlot::Replace(Failure failure) {
  std::lock_guard hold(lock_);
  failure_ = std::move(failure);
}

void FailureSlot::Clear() {
  std::lock_guard hold(lock_);
  failure_.reset();
}

std::optional<Failure> FailureSlot::Get() const {
  std::lock_guard hold(lock_);
  return failure_;
}

}  // namespace platform
