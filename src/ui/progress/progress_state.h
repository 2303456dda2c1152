// What the progress window shows, written by the session's threads and read by the window when
// it paints: the four frames of the animated line, the file and total lines and the two bar
// fractions. Every access holds one lock; the window repaints only when the generation moved.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct ProgressTexts {
  std::array<std::u16string, 4> frames;
  std::u16string fileLine;
  std::u16string totalLine;
  double fileFraction = 0.0;
  double totalFraction = 0.0;
  std::uint64_t generation = 0;  // moves with every change
};

// "正在下载补丁" with none to three dots.
ProgressTexts DefaultProgressTexts();

// current / total, 0 when total <= 0.
double BarFraction(int current, int total);

class ProgressState {
 public:
  ProgressState() : texts_(DefaultProgressTexts()) {}

  void SetAllFrames(std::u16string_view text);
  void SetFrames(const std::array<std::u16string, 4>& frames);
  // A listener's file or total report: with setBar the fraction becomes current/total; a text,
  // when present, replaces the line.
  void SetFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar);
  void SetTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar);
  ProgressTexts Snapshot() const;
  std::uint64_t Generation() const;

 private:
  mutable std::mutex lock_;
  ProgressTexts texts_;
};

}  // namespace ui
