// The unhandled-exception filter runs in a process whose heap or locks may be what broke, on a
// thread whose stack may be all but used up, so it only hands the exception to a reporting
// thread started at installation and waits. That thread fills memory prepared at installation,
// starts the reporter with CreateProcessW, hands it the record through a pipe, waits for it,
// and ends the process with the exception's code. A stack overflow is taken by a vectored
// handler, which runs before the system's dispatch has used up the little stack that is left.
// abort() (and so an uncaught C++ exception, whose terminate handler aborts) reaches the filter
// through a SIGABRT handler that raises an exception of its own.
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/fault_trap.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace platform {
namespace {

// Raised by the SIGABRT handler so that abort() reaches the filter like any exception.
constexpr DWORD kAbortRaised = 0xE0000006;
// abort()'s exit code in the C runtime.
constexpr UINT kAbortExitCode = 3;
// The stack the system keeps back for the filter on a thread whose stack overflowed.
constexpr ULONG kFilterStack = 64 * 1024;
constexpr std::size_t kChannelDigits = 24;

// The program and its reporter command line, prepared at installation and never freed, so that
// a fault while static objects are being destroyed still finds them. The command line ends
// with room for the channel's number.
wchar_t* g_program = nullptr;
wchar_t* g_commandLine = nullptr;
std::size_t g_channelAt = 0;

FaultRecord g_record;
volatile LONG g_faultingThread = 0;
EXCEPTION_POINTERS* volatile g_fault = nullptr;
HANDLE g_faultEvent = nullptr;  // set when g_fault is there to report
DWORD g_reportingThread = 0;

wchar_t* Keep(const std::wstring& text, std::size_t room) {
  auto* kept = new wchar_t[text.size() + room + 1]();
  std::copy(text.begin(), text.end(), kept);
  return kept;
}

void PrepareCommand(const std::vector<std::string>& reporterArguments) {
  const std::wstring program = CurrentProgramPath().wstring();
  std::vector<std::string> arguments{PathToUtf8(CurrentProgramPath())};
  arguments.insert(arguments.end(), reporterArguments.begin(), reporterArguments.end());
  const std::u16string joined = JoinCommandLine(arguments);
  std::wstring line(joined.begin(), joined.end());
  line += L" ";
  g_program = Keep(program, 0);
  g_commandLine = Keep(line, kChannelDigits);
  g_channelAt = line.size();
}

void FormatNumber(std::uint64_t value, wchar_t* text) {
  wchar_t digits[kChannelDigits];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value > 0 && count < kChannelDigits - 1);
  for (std::size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = L'\0';
}

// Seconds since 1970 from the system's 100-nanosecond ticks since 1601.
std::int64_t SecondsSinceEpoch() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kEpochTicks = 116444736000000000ULL;
  return static_cast<std::int64_t>((ticks - kEpochTicks) / 10000000ULL);
}

void CaptureRegisters(const CONTEXT& c, FaultRegisters& r) {
  r = FaultRegisters{c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp, c.R8,     c.R9,     c.R10,    c.R11,
                     c.R12, c.R13, c.R14, c.R15, c.Rip, c.EFlags, c.SegCs, c.SegSs, c.SegDs, c.SegEs, c.SegFs, c.SegGs};
}

void CaptureFault(const EXCEPTION_POINTERS& pointers, DWORD thread) {
  const EXCEPTION_RECORD& exception = *pointers.ExceptionRecord;
  const bool aborted = exception.ExceptionCode == kAbortRaised;
  g_record.signal = aborted ? SIGABRT : 0;
  g_record.code = static_cast<int>(exception.ExceptionCode);
  // An access violation names the address it concerns after the kind of access.
  g_record.dataAddress = exception.NumberParameters >= 2 ? exception.ExceptionInformation[1] : 0;
  g_record.processId = static_cast<int>(::GetCurrentProcessId());
  g_record.threadId = static_cast<int>(thread);
  g_record.time = SecondsSinceEpoch();
  g_record.contextAddress = reinterpret_cast<std::uint64_t>(pointers.ContextRecord);
  CaptureRegisters(*pointers.ContextRecord, g_record.registers);
}

// Starts the reporter, hands it the record and waits for it to finish its report.
void RunReporter() {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!::CreatePipe(&reading, &writing, &inherited, sizeof g_record)) return;
  ::SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);  // the reporter sees the end of the record
  FormatNumber(reinterpret_cast<std::uintptr_t>(reading), g_commandLine + g_channelAt);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const bool ok =
      ::CreateProcessW(g_program, g_commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  ::CloseHandle(reading);
  if (ok) {
    DWORD written = 0;
    ::WriteFile(writing, &g_record, sizeof g_record, &written, nullptr);
  }
  ::CloseHandle(writing);
  if (!ok) return;
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  ::CloseHandle(started.hProcess);
}

UINT ExitCodeOf(const EXCEPTION_POINTERS& pointers) {
  const DWORD code = pointers.ExceptionRecord->ExceptionCode;
  return code == kAbortRaised ? kAbortExitCode : code;
}

DWORD WINAPI ReportFault(void*) {
  ::WaitForSingleObject(g_faultEvent, INFINITE);
  CaptureFault(*g_fault, static_cast<DWORD>(g_faultingThread));
  RunReporter();
  ::TerminateProcess(::GetCurrentProcess(), ExitCodeOf(*g_fault));
  return 0;
}

// The first fault goes to the reporting thread, and its thread waits until the process ends.
// Another thread's fault meanwhile waits too. A second fault on the faulting thread itself (in
// the handing over), or a fault of the reporting thread (a heap too broken to start the
// reporter), ends the process at once with the first fault's code.
LONG HandOver(EXCEPTION_POINTERS* pointers) {
  const DWORD thread = ::GetCurrentThreadId();
  const LONG first = ::InterlockedCompareExchange(&g_faultingThread, static_cast<LONG>(thread), 0);
  if (first == static_cast<LONG>(thread) || (first != 0 && thread == g_reportingThread)) {
    ::TerminateProcess(::GetCurrentProcess(), ExitCodeOf(g_fault ? *g_fault : *pointers));
  }
  if (first == 0) {
    g_fault = pointers;
    ::SetEvent(g_faultEvent);
  }
  for (;;) ::Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) { return HandOver(pointers); }

LONG WINAPI OnStackOverflow(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
  return HandOver(pointers);
}

void OnAbort(int) { ::RaiseException(kAbortRaised, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

}  // namespace

// A thread whose stack overflows keeps enough of it for the filter.
ThreadFaultStack::ThreadFaultStack() {
  ULONG size = kFilterStack;
  ::SetThreadStackGuarantee(&size);
}
ThreadFaultStack::~ThreadFaultStack() = default;

bool InstallFaultTrap(const std::vector<std::string>& reporterArguments) {
  PrepareCommand(reporterArguments);
  g_faultEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE reporting =
      g_faultEvent ? ::CreateThread(nullptr, 0, ReportFault, nullptr, 0, &g_reportingThread) : nullptr;
  if (reporting == nullptr) return false;
  ::CloseHandle(reporting);
  ULONG size = kFilterStack;
  ::SetThreadStackGuarantee(&size);
  ::AddVectoredExceptionHandler(1, OnStackOverflow);
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  return std::signal(SIGABRT, OnAbort) != SIG_ERR;
}

void SetFaultNote(std::string_view note) {
  const std::size_t length = std::min(note.size(), sizeof g_record.note - 1);
  std::memcpy(g_record.note, note.data(), length);
  g_record.note[length] = '\0';
}

std::optional<FaultRecord> ReceiveFaultRecord(int channel) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(channel));
  FaultRecord record{};
  std::size_t done = 0;
  char* bytes = reinterpret_cast<char*>(&record);
  while (done < sizeof record) {
    DWORD n = 0;
    if (!::ReadFile(pipe, bytes + done, static_cast<DWORD>(sizeof record - done), &n, nullptr) || n == 0) break;
    done += n;
  }
  ::CloseHandle(pipe);
  if (done != sizeof record) return std::nullopt;
  record.note[sizeof record.note - 1] = '\0';
  return record;
}

bool ReadProcessMemory(int processId, std::uint64_t address, void* buffer, std::size_t size) {
  const HANDLE process = ::OpenProcess(PROCESS_VM_READ, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return false;
  SIZE_T read = 0;
  const bool ok = ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), buffer, size, &read) &&
                  read == size;
  ::CloseHandle(process);
  return ok;
}

std::string SignalName(int signal) { return signal == SIGABRT ? "Aborted" : "signal " + std::to_string(signal); }

}  // namespace platform
