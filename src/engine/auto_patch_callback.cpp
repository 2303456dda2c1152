/*
 * Passes the data pack tool's ANSI text callbacks to a patch listener. An error report (ok = 0) is
 * kept as LastError and shown through OnStage. A successful OnBegin resets an entry counter that
 * each OnProgress advances and displays. With a null listener nothing is forwarded, but the error
 * text and the counts are still kept.
 */
#include "engine/auto_patch_callback.h"

#include <optional>
#include <string>

#include "platform/text.h"

namespace engine {
namespace {

// A null text becomes nullopt so OnBegin can pass no label; the other callers turn it into an
// empty string.
std::optional<std::u16string> Wide(const char* text) {
  if (!text) return std::nullopt;
  return platform::AnsiToWide(text);
}

std::optional<std::u16string_view> View(const std::optional<std::u16string>& text) {
  if (!text) return std::nullopt;
  return std::u16string_view(*text);
}

}  // namespace

void CAutoPatchCallback::ForwardError(const char* text, int ok) {
  if (ok != 0) return;
  // Only the latest error is kept, and a null text clears it to empty.
  lastError_ = text ? text : "";
  if (!listener_) return;
  listener_->OnStage(Wide(text).value_or(u""));
}

void CAutoPatchCallback::OnStatus(const char* text, int ok) { ForwardError(text, ok); }

void CAutoPatchCallback::OnBegin(const char* text, int ok, int count) {
  // A failed begin is reported as an error and leaves the counters of the earlier run as they
  // were.
  if (ok == 0) {
    ForwardError(text, ok);
    return;
  }
  total_ = count;
  done_ = 0;
  if (listener_) listener_->OnFileProgress(View(Wide(text)), 0, total_, true);
}

void CAutoPatchCallback::OnFile(const char* text) {
  if (listener_) listener_->OnStatus(Wide(text).value_or(u""));
}

void CAutoPatchCallback::OnProgress(std::uint32_t) {
  // The byte count is ignored; each call counts as one finished entry.
  done_ += 1;
  if (!listener_) return;
  const std::u16string text = platform::FormatText(
      u"更新进度 %d/%d", {std::int64_t{done_}, std::int64_t{total_}});
  listener_->OnFileProgress(text, done_, total_, true);
}

void CAutoPatchCallback::OnEnd(const char* text, int ok) { ForwardError(text, ok); }

}  // namespace engine
