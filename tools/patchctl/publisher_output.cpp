/*
 * Turns publisher events into patchctl output: recovery notes go to standard error prefixed with
 * the tree, warnings go through Warn, and progress is one line redrawn in place. OnPhase,
 * OnProgress and OnPhaseEnd share the label and counters under one mutex, and OnPhaseEnd clears
 * the line only when one was drawn.
 */
#include "publisher_output.h"

#include <cstdio>

#include "output.h"

namespace patchctl {

void PublisherOutput::OnRecovered(const std::string& whatWasDone) {
  std::fprintf(stderr, "patchctl: %s: %s\n", tree_.c_str(), whatWasDone.c_str());
}

void PublisherOutput::OnWarning(const std::string& text) { Warn(text); }

void PublisherOutput::OnPhase(const std::string& label, std::uint64_t totalBytes) {
  std::lock_guard<std::mutex> hold(lock_);
  label_ = label;
  total_ = totalBytes;
  done_ = 0;
}

// Redrawn at most ten times a second.
void PublisherOutput::OnProgress(std::uint64_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  done_ += bytes;
  const auto now = std::chrono::steady_clock::now();
  // done_ grows before this check, so a skipped redraw loses no bytes.
  if (!show_ || now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // Shifting by 20 truncates to whole MiB, so 3,000,000 bytes show as 2 MiB.
  std::string line = label_ + " " + std::to_string(done_ >> 20) + " MiB";
  if (total_ > 0) line += " / " + std::to_string(total_ >> 20) + " MiB";
  std::printf("\r\033[K%s", line.c_str());
  std::fflush(stdout);
  drawn_ = true;
}

void PublisherOutput::OnPhaseEnd() {
  std::lock_guard<std::mutex> hold(lock_);
  if (drawn_) std::printf("\r\033[K");
  drawn_ = false;
}

}  // namespace patchctl
