#include "diag/exception_code.h"

#include <signal.h>

#include <iterator>

#ifdef _WIN32
#include <windows.h>

#include "platform/text.h"
#endif

namespace diag {
namespace {

struct NamedCode {
  std::uint32_t code;
  const char* name;
};

constexpr NamedCode kNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

#ifdef _WIN32
// On Windows the record carries the exception code the system raised.
std::uint32_t CodeOf(const platform::FaultRecord& record) { return static_cast<std::uint32_t>(record.code); }

// The system's text for an exception code, from the message table of the module that defines
// the codes; empty when it has none. One line: its line ends become blanks.
std::string SystemExceptionText(std::uint32_t code) {
  constexpr DWORD kMaxText = 2048;
  wchar_t text[kMaxText];
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, ::GetModuleHandleW(L"NTDLL.DLL"),
                       code, 0, text, kMaxText, nullptr);
  std::u16string wide(text, text + length);
  while (!wide.empty() && (wide.back() == u'\r' || wide.back() == u'\n' || wide.back() == u' ')) wide.pop_back();
  for (char16_t& c : wide) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return platform::WideToUtf8(wide);
}
#else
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

std::uint32_t CodeOf(const platform::FaultRecord& record) {
  switch (record.signal) {
    case SIGSEGV: return SegvCode(record);
    case SIGBUS: return BusCode(record.code);
    case SIGILL: return IllCode(record.code);
    case SIGFPE: return FpeCode(record.code);
    case SIGTRAP: return TrapCode(record.code);
    default: return 0;
  }
}

#endif

}  // namespace

const char* ExceptionCodeName(std::uint32_t code) {
  for (const NamedCode& entry : kNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

FaultName DescribeFault(const platform::FaultRecord& record) {
  if (record.signal == SIGABRT && record.note[0] != '\0') return {kUncaughtCppException, record.note};
  const std::uint32_t code = CodeOf(record);
  if (const char* name = ExceptionCodeName(code)) return {code, name};
#ifdef _WIN32
  if (record.signal != SIGABRT) return {code, SystemExceptionText(code)};
#endif
  return {static_cast<std::uint32_t>(record.signal), platform::SignalName(record.signal)};
}

}  // namespace diag
