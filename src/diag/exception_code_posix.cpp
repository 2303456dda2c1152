#include "diag/exception_code.h"

#include <signal.h>

namespace diag {
namespace {

constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;

// A fault this close to the stack pointer is the stack running into its guard page: a call or
// a new frame wrote just below the stack's end.
constexpr std::uint64_t kStackReach = 64 * 1024;

bool IsStackOverflow(const platform::FaultRecord& record) {
  if (record.code <= 0) return false;  // sent by a program, not raised by the processor
  const std::uint64_t sp = record.registers.rsp;
  const std::uint64_t low = sp > kStackReach ? sp - kStackReach : 0;
  return record.dataAddress >= low && record.dataAddress < sp + kStackReach;
}

std::uint32_t SegvCode(const platform::FaultRecord& record) {
  return IsStackOverflow(record) ? kStackOverflow : kAccessViolation;
}

std::uint32_t BusCode(int code) { return code == BUS_ADRALN ? 0x80000002 : 0xC0000006; }

std::uint32_t IllCode(int code) { return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D; }

std::uint32_t FpeCode(int code) {
  switch (code) {
    case FPE_INTDIV: return 0xC0000094;
    case FPE_INTOVF: return 0xC0000095;
    case FPE_FLTDIV: return 0xC000008E;
    case FPE_FLTOVF: return 0xC0000091;
    case FPE_FLTUND: return 0xC0000093;
    case FPE_FLTRES: return 0xC000008F;
    case FPE_FLTINV: return 0xC0000090;
    case FPE_FLTSUB: return 0xC000008C;
    default: return 0;
  }
}

// int3 reports SI_KERNEL on x86; a single step reports TRAP_TRACE.
std::uint32_t TrapCode(int code) { return code == TRAP_TRACE ? 0x80000004 : 0x80000003; }

}  // namespace

std::uint32_t ExceptionCodeOf(const platform::FaultRecord& record) {
  switch (record.signal) {
    case SIGSEGV: return SegvCode(record);
    case SIGBUS: return BusCode(record.code);
    case SIGILL: return IllCode(record.code);
    case SIGFPE: return FpeCode(record.code);
    case SIGTRAP: return TrapCode(record.code);
    default: return 0;
  }
}

// A signal's own name says more than a code it was mapped to for want of one.
std::optional<std::string> SystemExceptionName(std::uint32_t) { return std::nullopt; }

}  // namespace diag
