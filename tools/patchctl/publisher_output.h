// What the publisher library reports while it works, shown as patchctl shows it: what was done
// about an interrupted release and warnings on standard error, a progress line on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "publisher/publisher_listener.h"

namespace patchctl {

class PublisherOutput : public publisher::IPublisherListener {
 public:
  // `tree` names the server tree in what is said about it; progress is drawn when `showProgress`.
  PublisherOutput(std::string tree, bool showProgress) : tree_(std::move(tree)), show_(showProgress) {}
  ~PublisherOutput() override { OnPhaseEnd(); }

  void OnRecovered(const std::string& whatWasDone) override;
  void OnWarning(const std::string& text) override;
  void OnPhase(const std::string& label, std::uint64_t totalBytes) override;
  void OnProgress(std::uint64_t bytes) override;
  void OnPhaseEnd() override;

 private:
  std::string tree_;
  std::mutex lock_;
  bool show_;
  bool drawn_ = false;
  std::string label_;
  std::uint64_t total_ = 0, done_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace patchctl
