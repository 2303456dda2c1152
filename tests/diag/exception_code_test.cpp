#include "diag/exception_code.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr std::uint64_t kStackPointer = 0x7ffc00100000;

struct FaultCase {
  int signal;
  int code;
  std::uint64_t dataAddress;
  const char* note;
  std::uint32_t expectedCode;
  const char* expectedName;
};

platform::FaultRecord Record(const FaultCase& c) {
  platform::FaultRecord record{};
  record.signal = c.signal;
  record.code = c.code;
  record.dataAddress = c.dataAddress;
  record.registers.rsp = kStackPointer;
  std::strcpy(record.note, c.note);
  return record;
}

#ifdef _WIN32
// On Windows the record carries the system's exception code; abort() comes as SIGABRT.
TEST(DescribeFaultTest, NamesExceptionCodesByTheTableElseBySystemText) {
  const FaultCase cases[] = {
      {0, static_cast<int>(0xC0000005), 0, "", 0xC0000005, "ACCESS_VIOLATION"},
      {0, static_cast<int>(0xC00000FD), 0, "", 0xC00000FD, "STACK_OVERFLOW"},
      {0, static_cast<int>(0xC0000094), 0, "", 0xC0000094, "INT_DIVIDE_BY_ZERO"},
      {SIGABRT, static_cast<int>(0xE0000006), 0, "", SIGABRT, "Aborted"},
      {SIGABRT, static_cast<int>(0xE0000006), 0, "C++ exception std::logic_error: no", 0xE06D7363,
       "C++ exception std::logic_error: no"},
      {0, static_cast<int>(0xC0000005), 0, "C++ exception int", 0xC0000005, "ACCESS_VIOLATION"},
  };
  for (const FaultCase& c : cases) {
    const diag::FaultName name = diag::DescribeFault(Record(c));
    EXPECT_EQ(name.code, c.expectedCode) << std::hex << c.code;
    EXPECT_EQ(name.name, c.expectedName) << std::hex << c.code;
  }
}

// A code outside the table keeps its number and is named by the system's message for it, on
// one line (the message table's texts end with a line end of their own). Wine's NTDLL has no
// message table, so there the name is empty; the text itself needs a real Windows.
TEST(DescribeFaultTest, CodeOutsideTheTableIsNamedBySystemTextOnOneLine) {
  const FaultCase unknown{0, static_cast<int>(0xC0000135), 0, "", 0xC0000135, ""};
  const diag::FaultName name = diag::DescribeFault(Record(unknown));
  EXPECT_EQ(name.code, 0xC0000135u);
  EXPECT_EQ(name.name.find_first_of("\r\n"), std::string::npos) << name.name;
  EXPECT_FALSE(name.name.ends_with(" ")) << name.name;
}
#else
TEST(DescribeFaultTest, MapsSignalsToTheTablesCodesAndNames) {
  const FaultCase cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0, "", 0xC0000005, "ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_ACCERR, 0x401000, "", 0xC0000005, "ACCESS_VIOLATION"},
      // A fault just below the stack pointer is the stack's guard page.
      {SIGSEGV, SEGV_MAPERR, kStackPointer - 8, "", 0xC00000FD, "STACK_OVERFLOW"},
      {SIGSEGV, SEGV_ACCERR, kStackPointer - 4096, "", 0xC00000FD, "STACK_OVERFLOW"},
      // Sent by another program: whatever its address field holds, it is no overflow.
      {SIGSEGV, SI_USER, kStackPointer - 8, "", 0xC0000005, "ACCESS_VIOLATION"},
      {SIGFPE, FPE_INTDIV, 0, "", 0xC0000094, "INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, 0, "", 0xC0000095, "INT_OVERFLOW"},
      {SIGFPE, FPE_FLTDIV, 0, "", 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTINV, 0, "", 0xC0000090, "FLT_INVALID_OPERATION"},
      {SIGILL, ILL_ILLOPC, 0, "", 0xC000001D, "ILLEGAL_INSTRUCTION"},
      {SIGILL, ILL_PRVOPC, 0, "", 0xC0000096, "PRIV_INSTRUCTION"},
      {SIGBUS, BUS_ADRALN, 0, "", 0x80000002, "DATATYPE_MISALIGNMENT"},
      {SIGBUS, BUS_ADRERR, 0, "", 0xC0000006, "IN_PAGE_ERROR"},
      {SIGTRAP, SI_KERNEL, 0, "", 0x80000003, "BREAKPOINT"},
      {SIGTRAP, TRAP_TRACE, 0, "", 0x80000004, "SINGLE_STEP"},
      // No code in the table: the signal's number and the system's text.
      {SIGABRT, SI_TKILL, 0, "", SIGABRT, "Aborted"},
      {SIGFPE, 0, 0, "", SIGFPE, "Floating point exception"},
      // An uncaught exception aborts with its description as the note.
      {SIGABRT, SI_TKILL, 0, "C++ exception std::logic_error: no", 0xE06D7363, "C++ exception std::logic_error: no"},
      // A note does not rename a fault that is not the abort it was meant for.
      {SIGSEGV, SEGV_MAPERR, 0, "C++ exception int", 0xC0000005, "ACCESS_VIOLATION"},
  };
  for (const FaultCase& c : cases) {
    const diag::FaultName name = diag::DescribeFault(Record(c));
    EXPECT_EQ(name.code, c.expectedCode) << c.signal << "/" << c.code;
    EXPECT_EQ(name.name, c.expectedName) << c.signal << "/" << c.code;
  }
}

#endif

TEST(ExceptionCodeNameTest, KnowsTheTableOnly) {
  EXPECT_STREQ(diag::ExceptionCodeName(0xC00000FD), "STACK_OVERFLOW");
  EXPECT_STREQ(diag::ExceptionCodeName(0x80000001), "GUARD_PAGE");
  EXPECT_EQ(diag::ExceptionCodeName(0xC0000007), nullptr);
  EXPECT_EQ(diag::ExceptionCodeName(6), nullptr);
}

}  // namespace
