/*
 * Keeps the progress window's texts behind one mutex. Each setter changes its part of texts_ and
 * bumps the generation under the lock, and readers copy either the whole struct or just the
 * generation. The window compares generations to decide whether to repaint, so every write must
 * move the generation.
 */
#include "ui/progress/progress_state.h"

namespace ui {
namespace {

// Shared by the file and total reports: the fraction is replaced only when setBar is set, and the
// line only when a text is given, so a report may change either, both or neither.
void Report(std::u16string& line, double& fraction, std::optional<std::u16string_view> text, int current,
            int total, bool setBar) {
  if (setBar) fraction = BarFraction(current, total);
  if (text) line = *text;
}

}  // namespace

ProgressTexts DefaultProgressTexts() {
  ProgressTexts texts;
  texts.frames = {u"正在下载补丁", u"正在下载补丁 .", u"正在下载补丁 ..", u"正在下载补丁 ..."};
  return texts;
}

double BarFraction(int current, int total) {
  // A total of 0 or less gives 0 instead of dividing by zero; 3 of 4 gives 0.75. The result is not
  // clamped, so current above total gives more than 1.
  return total <= 0 ? 0.0 : static_cast<double>(current) / static_cast<double>(total);
}

void ProgressState::SetAllFrames(std::u16string_view text) {
  const std::u16string frame(text);
  // One text in all four slots keeps the animated line the same while the frame index turns.
  SetFrames({frame, frame, frame, frame});
}

void ProgressState::SetFrames(const std::array<std::u16string, 4>& frames) {
  std::lock_guard<std::mutex> hold(lock_);
  texts_.frames = frames;
  ++texts_.generation;
}

void ProgressState::SetFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) {
  std::lock_guard<std::mutex> hold(lock_);
  Report(texts_.fileLine, texts_.fileFraction, text, current, total, setBar);
  // The generation moves even when Report changed nothing (no text, setBar false), so the window
  // refreshes once more.
  ++texts_.generation;
}

void ProgressState::SetTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) {
  std::lock_guard<std::mutex> hold(lock_);
  Report(texts_.totalLine, texts_.totalFraction, text, current, total, setBar);
  ++texts_.generation;
}

ProgressTexts ProgressState::Snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  return texts_;
}

std::uint64_t ProgressState::Generation() const {
  std::lock_guard<std::mutex> hold(lock_);
  return texts_.generation;
}

}  // namespace ui
