// The registers of one stack frame in DWARF numbering (x86-64: rax, rdx, rcx, rbx, rsi, rdi,
// rbp, rsp, r8-r15, rip) and its canonical frame address (the stack pointer of its caller).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace diag {

struct FrameRegisters {
  static constexpr unsigned kCount = 17;
  static constexpr unsigned kStackPointer = 7;

  std::array<std::uint64_t, kCount> value{};
  std::bitset<kCount> known;
  std::optional<std::uint64_t> frameAddress;

  std::optional<std::uint64_t> Get(unsigned regno) const {
    if (regno >= kCount || !known[regno]) return std::nullopt;
    return value[regno];
  }
  void Set(unsigned regno, std::uint64_t v) {
    value[regno] = v;
    known.set(regno);
  }
};

}  // namespace diag
