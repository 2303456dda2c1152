// How the publisher's operations report while they work: what they did to the tree besides their
// result (an interrupted release finished first), what the publisher should know (a deleted file
// no patch can remove), and the progress of a release's long steps. The tool that runs them
// implements it and prints; the library prints nothing.
#pragma once

#include <cstdint>
#include <string>

namespace publisher {

class IPublisherListener {
 public:
  virtual ~IPublisherListener() = default;
  // The tree held an interrupted release, dealt with before anything else ("finished an
  // interrupted release: 3 files put in place").
  virtual void OnRecovered(const std::string& whatWasDone) = 0;
  // Something the publisher should know; the operation goes on.
  virtual void OnWarning(const std::string& text) = 0;
  // A long step begins ("comparing", "compressing", "making deltas") with the bytes it will read,
  // 0 when not known.
  virtual void OnPhase(const std::string& /*label*/, std::uint64_t /*totalBytes*/) {}
  // Bytes of the current step done; called from the compressing threads too.
  virtual void OnProgress(std::uint64_t /*bytes*/) {}
  virtual void OnPhaseEnd() {}
};

}  // namespace publisher
