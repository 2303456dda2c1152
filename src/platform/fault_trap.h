// Catching the faults that would kill the process (fatal signals on Linux, unhandled exceptions on
// Windows) and handing each to a reporter program that examines the dead-to-be process from
// outside. The fault handler itself only does what is safe there: the heap or a lock may be
// what broke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The faulting thread's registers (x86-64), as the kernel saved them at the fault.
struct FaultRegisters {
  std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip, flags;
  std::uint16_t cs, ss, ds, es, fs, gs;
};

struct FaultRecord {
  int signal;                 // the signal; on Windows SIGABRT for abort(), else 0
  int code;                   // the signal's si_code (what kind of fault); on Windows the exception code
  std::uint64_t dataAddress;  // the signal's si_addr (the address the fault concerns)
  int processId;
  int threadId;
  std::int64_t time;  // seconds since the epoch, taken at the fault
  FaultRegisters registers;
  // Windows: where the crashed process keeps the faulting thread's whole machine context, which
  // the stack walk starts from; 0 elsewhere.
  std::uint64_t contextAddress;
  char note[1024];  // what the program said about the fault before raising it, or empty
};

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGABRT, on an alternate
// stack of the calling thread so that a stack overflow there is caught too. On a fault, this
// program is started again with reporterArguments followed by the number of a descriptor that
// carries the FaultRecord (ReceiveFaultRecord); the reporter is allowed to read this process,
// the faulting thread waits for it, then the process dies of its signal with the default action
// (and a core dump where the system makes one). False when the handlers cannot be installed.
// On Windows: the unhandled-exception filter (every thread's) and a SIGABRT handler; the channel
// is a pipe handle the reporter inherits, and the process ends with the exception's code (3, the
// C runtime's, after abort()).
bool InstallFaultTrap(const std::vector<std::string>& reporterArguments);

// A text the reporter receives with the next fault (an uncaught exception's type and message),
// cut to fit the record. Not safe against a concurrent fault on another thread.
void SetFaultNote(std::string_view note);

// In the reporter: the record from the descriptor named on its command line.
std::optional<FaultRecord> ReceiveFaultRecord(int channel);

// Reads another process's memory (a reporter may read the process that started it). False when
// any of the bytes cannot be read.
bool ReadProcessMemory(int processId, std::uint64_t address, void* buffer, std::size_t size);

// The system's text for a signal ("Aborted").
std::string SignalName(int signal);

}  // namespace platform
