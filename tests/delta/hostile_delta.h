// Delta files made by hand, for what no maker writes: a zstd frame of blocks that each repeat one
// zero byte, behind the delta's header, whose window, named size and made size are chosen apart.
// A few bytes of frame make megabytes (a 98 KB frame makes 3 GiB), so a hostile server can send
// one cheaply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "delta/delta_file.h"

namespace deltatest {

struct ZeroFrame {
  int windowLog = 10;                        // the window the frame asks for, 2^windowLog bytes
  std::optional<std::uint64_t> namedSize;    // the content size its header names; none when nullopt
  std::uint64_t zeros = 0;                   // the zero bytes its blocks make
};
std::string FrameBytes(const ZeroFrame& frame);

// The delta's header (as delta files carry it) followed by the frame.
std::string DeltaBytes(const delta::DeltaHeader& header, std::string_view frame);

// Size and BLAKE2b-256 of that many zero bytes.
delta::Content ZerosContent(std::uint64_t size);

// The attack: a 98 KB delta whose frame asks for a 2 GiB window and names, as its header and its
// index line do, a result of 3 GiB of zeros (the hash is of no bytes: a refusal comes first).
inline constexpr std::uint64_t kAttackResultBytes = 3ull << 30;
std::string AttackDelta(const delta::Content& base);

}  // namespace deltatest
