// When an operation on a file that another program holds is tried again. A virus scanner, an
// indexer or the game closing its files holds a file for a moment; the game itself, or a tool
// the player left open, may hold it for good. The file is tried again after a pause that grows
// to a cap, for about ten seconds in all, and then the operation fails, naming the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

struct HeldFileTiming {
  std::uint32_t firstPauseMs = 50;  // after the first attempt that found the file held, doubling...
  std::uint32_t maxPauseMs = 1000;  // ...up to this
  std::uint32_t giveUpAfterMs = 10000;  // from the first attempt; the last one falls on this moment
};

// The attempts at one operation on held files.
class HeldFileRetry {
 public:
  using Clock = std::chrono::steady_clock;

  HeldFileRetry(const HeldFileTiming& timing, Clock::time_point start) : timing_(timing), start_(start) {}

  // After an attempt that found a file held: the pause before the next, or nullopt once the time
  // is up.
  std::optional<std::uint32_t> AfterHeld(Clock::time_point now);

 private:
  HeldFileTiming timing_;
  Clock::time_point start_;
  std::uint32_t pauses_ = 0;
};

}  // namespace platform
