// Delta files: the change from a base file (the file a player holds) to a new file, as a zstd
// "patch-from" frame that refers to the base as its prefix, made with the long-distance matcher
// and a window that reaches across the base. A skippable frame in front names the base and the
// result (size and BLAKE2b-256), so a delta checks its own result and a plain zstd reader still
// decodes it. Both directions stream: the inputs are mapped, never copied whole; a delta goes to
// its file chunk by chunk, and a result is decoded in place into its file, made with the size the
// delta names, so that applying takes the same small memory whatever the frame asks for and never
// writes more than the delta names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/path_text.h"
#include "signing/release_manifest.h"

namespace delta {

// Size and BLAKE2b-256 of a file's content.
struct Content {
  std::uint64_t size = 0;
  signing::Digest hash{};
  bool operator==(const Content&) const = default;
};

// What a delta says about itself: the base it needs and the file it makes.
struct DeltaHeader {
  Content base;
  Content result;
};

// Bytes of the new file (making) or of the result (applying) done so far, and their total.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct MakeSettings {
  int level = 3;  // zstd's level: higher ones cost far more time and gained nothing on our bench data
  // The window as a power of two; 0 picks one that covers the base and the new file. Smaller
  // windows give larger deltas; tests use them to stand for bases larger than any window.
  int windowLog = 0;
};

// Why a delta could not be made or applied. A player falls back to the whole file on any of them.
enum class Failure {
  kNone,
  kUnreadableInput,  // the base, the new file or the delta cannot be read
  kNotADelta,        // the delta's own header is missing or damaged
  kWrongBase,        // the base is not the size the delta was made from
  kDamaged,          // the frame does not decode, or asks for a larger window than base and result need
  kWrongResult,      // the result (as the frame names or makes it) differs from the size or hash the delta names
  kWriteFailed,      // the output cannot be written
  kImplausible,      // the results an index declares cannot come from the item the deltas stand in for
};

struct Outcome {
  Failure failure = Failure::kNone;
  std::string message;  // says what failed and on which file; empty on success
  DeltaHeader header;   // of the delta made or applied
  std::uint64_t deltaSize = 0;
  explicit operator bool() const { return failure == Failure::kNone; }
};

// Writes the delta from base to target into out. On failure nothing is left at out.
Outcome MakeDelta(const platform::Path& base, const platform::Path& target, const platform::Path& out,
                  const MakeSettings& settings = {}, const Progress& progress = {});

// Decodes the delta against base into out and checks the result against the delta's header and,
// when given, against what the caller expects (a delta index's entry). The header, the caller's
// expectation and the frame's own header must agree before anything is decoded. The result is
// written beside out and renamed into place only once it checks; on failure out is left as it was.
Outcome ApplyDelta(const platform::Path& base, const platform::Path& delta, const platform::Path& out,
                   const std::optional<Content>& expected = std::nullopt, const Progress& progress = {});

// A base already in memory (a data pack entry inside the mapped pack), and its name for messages.
struct BaseBytes {
  std::span<const std::uint8_t> bytes;
  std::string name;
};
Outcome ApplyDelta(const BaseBytes& base, const platform::Path& delta, const platform::Path& out,
                   const std::optional<Content>& expected = std::nullopt, const Progress& progress = {});

// The header of a delta file; nullopt when it cannot be read or is not a delta's.
std::optional<DeltaHeader> ReadDeltaHeader(const platform::Path& delta);

// The content hash of no bytes at all. A delta made from this base is its part whole, compressed:
// the publisher writes one for a pack entry that some earlier game lacks, so that a player
// without a base for that entry still takes the rest of its archive as deltas.
const signing::Digest& NoBaseHash();

// The window (a power of two) that lets matches reach from anywhere in a file of resultSize bytes
// back to the start of a base of baseSize bytes.
int WindowLogFor(std::uint64_t baseSize, std::uint64_t resultSize);

}  // namespace delta
