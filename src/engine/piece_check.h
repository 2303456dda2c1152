// Whether ranges of files hold the bytes a record names, checked by their BLAKE2b-256 on every
// core (two threads on a two-core machine: hashing, not reading, is what a check of a game in the
// system's cache waits for). Each range is read once, in pieces of at most 4 MiB, by one thread
// that keeps its last file open; ranges are taken in the order given, so that a file is read
// from front to back. Internal to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/files.h"
#include "signing/field_text.h"

namespace engine {

struct RangeCheck {
  platform::Path file;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  signing::Digest hash{};
  bool good = false;  // set by CheckRanges: the file holds exactly these bytes there
};

// Bytes checked so far; called from the checking threads, at most every few MiB.
using CheckProgress = std::function<void(std::uint64_t bytes)>;

// Sets each range's `good`. A range the file does not reach, or that cannot be read, is not good.
// Ends early (the rest not good) once `stop` is set.
void CheckRanges(std::vector<RangeCheck>& ranges, const CheckProgress& progress, const std::atomic<bool>& stop);

// The threads a check uses: the machine's cores, at least one, at most four.
unsigned CheckThreads();

}  // namespace engine
