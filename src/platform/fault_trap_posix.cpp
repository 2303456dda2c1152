// The fault handler runs in a process that may have a broken heap, a held lock or no stack left,
// so it only calls async-signal-safe system calls on memory prepared at installation. It does
// not use fork(): glibc's fork runs the atfork handlers and takes the allocator's locks, which
// the faulting thread may hold; a raw clone copies the process without touching either.
#include "platform/fault_trap.h"
#include "platform/thread.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#if !defined(__x86_64__)
#error "the fault trap reads x86-64 registers; add the registers of this machine"
#endif

extern char** environ;

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::size_t kAlternateStackSize = 64 * 1024;

// The reporter's command line, prepared at installation and never freed, so that a fault while
// the program's static objects are being destroyed still finds it.
struct ReporterCommand {
  std::vector<std::string> arguments;
  std::vector<char*> argv;
};
ReporterCommand* g_command = nullptr;
char g_programPath[PATH_MAX];
char g_channelText[24];

FaultRecord g_record;
std::atomic<int> g_faultingThread{0};

void FormatDescriptor(int fd, char* text) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0 && count < 15);
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
}

std::uint16_t SegmentRegister(int which) {
  std::uint16_t value = 0;
  if (which == 0) asm volatile("mov %%ss, %0" : "=r"(value));
  if (which == 1) asm volatile("mov %%ds, %0" : "=r"(value));
  if (which == 2) asm volatile("mov %%es, %0" : "=r"(value));
  return value;
}

void CaptureRegisters(const ucontext_t& context, FaultRegisters& r) {
  const greg_t* g = context.uc_mcontext.gregs;
  auto reg = [g](int index) { return static_cast<std::uint64_t>(g[index]); };
  r = FaultRegisters{reg(REG_RAX), reg(REG_RBX), reg(REG_RCX), reg(REG_RDX), reg(REG_RSI), reg(REG_RDI),
                     reg(REG_RBP), reg(REG_RSP), reg(REG_R8),  reg(REG_R9),  reg(REG_R10), reg(REG_R11),
                     reg(REG_R12), reg(REG_R13), reg(REG_R14), reg(REG_R15), reg(REG_RIP), reg(REG_EFL),
                     0,            0,            0,            0,            0,            0};
  // The kernel packs cs, gs and fs into one slot; ss, ds and es are the same for every user
  // thread, so their current values are the values at the fault.
  const std::uint64_t csgsfs = reg(REG_CSGSFS);
  r.cs = static_cast<std::uint16_t>(csgsfs);
  r.gs = static_cast<std::uint16_t>(csgsfs >> 16);
  r.fs = static_cast<std::uint16_t>(csgsfs >> 32);
  r.ss = SegmentRegister(0);
  r.ds = SegmentRegister(1);
  r.es = SegmentRegister(2);
}

void CaptureFault(int signal, const siginfo_t& info, const ucontext_t& context, int thread) {
  g_record.signal = signal;
  g_record.code = info.si_code;
  g_record.dataAddress = reinterpret_cast<std::uint64_t>(info.si_addr);
  g_record.processId = static_cast<int>(getpid());
  g_record.threadId = thread;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  g_record.time = now.tv_sec;
  CaptureRegisters(context, g_record.registers);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// In the copy of the process: become the reporter. Only the channel's read end stays open
// across exec; the handler's blocked signals are unblocked for the new program.
[[noreturn]] void BecomeReporter(const int channel[2]) {
  close(channel[1]);
  fcntl(channel[0], F_SETFD, 0);
  FormatDescriptor(channel[0], g_channelText);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The running program's file, even when its path now names a replaced file.
  execve("/proc/self/exe", g_command->argv.data(), environ);
  execve(g_programPath, g_command->argv.data(), environ);
  _exit(127);
}

void RunReporter() {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return;
  const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) BecomeReporter(channel);
  close(channel[0]);
  if (child > 0) {
    // Where the system restricts who may read a process, the reporter is named as allowed.
    prctl(PR_SET_PTRACER, child, 0, 0, 0);
    WriteAll(channel[1], &g_record, sizeof g_record);
  }
  close(channel[1]);
  if (child > 0) {
    while (waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// The signal stays pending until the handler returns and then kills the process with the
// default action, at the faulting instruction, as if there had been no handler.
void RaiseWithDefaultAction(int signal, int thread) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  syscall(SYS_tgkill, getpid(), thread, signal);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const int thread = static_cast<int>(syscall(SYS_gettid));
  int expected = 0;
  if (!g_faultingThread.compare_exchange_strong(expected, thread)) {
    // Another thread is reporting its fault; the process ends when it has done so.
    for (;;) pause();
  }
  CaptureFault(signal, *info, *static_cast<const ucontext_t*>(context), thread);
  RunReporter();
  RaiseWithDefaultAction(signal, thread);
}

// Mapped rather than static: a sanitizer runtime unmaps a thread's alternate stack when the
// thread ends, and must not unmap part of the program's data with it.
bool InstallAlternateStack() {
  void* memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackSize;
  if (sigaltstack(&stack, nullptr) == 0) return true;
  munmap(memory, kAlternateStackSize);
  return false;
}

void PrepareArguments(const std::vector<std::string>& reporterArguments) {
  ssize_t length = readlink("/proc/self/exe", g_programPath, sizeof g_programPath - 1);
  g_programPath[length > 0 ? length : 0] = '\0';
  auto* command = new ReporterCommand{reporterArguments, {}};
  command->argv.push_back(g_programPath);
  for (std::string& argument : command->arguments) command->argv.push_back(argument.data());
  command->argv.push_back(g_channelText);
  command->argv.push_back(nullptr);
  g_command = command;
}

// A thread's alternate stack: one page that keeps the stack in place before, then the stack.
constexpr std::size_t kSavedPage = 4096;

}  // namespace

ThreadFaultStack::ThreadFaultStack() {
  void* memory = mmap(nullptr, kSavedPage + kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  if (memory == MAP_FAILED) return;  // the thread runs on; only its stack overflow goes unreported
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + kSavedPage;
  stack.ss_size = kAlternateStackSize;
  if (sigaltstack(&stack, static_cast<stack_t*>(memory)) != 0) {
    munmap(memory, kSavedPage + kAlternateStackSize);
    return;
  }
  memory_ = memory;
}

ThreadFaultStack::~ThreadFaultStack() {
  if (!memory_) return;
  // The stack in place before comes back (or none), so nobody unmaps this one a second time.
  const stack_t* previous = static_cast<const stack_t*>(memory_);
  stack_t restore = *previous;
  if (restore.ss_flags & SS_ONSTACK) restore.ss_flags &= ~SS_ONSTACK;
  if (restore.ss_sp == nullptr || restore.ss_size == 0) restore = stack_t{nullptr, SS_DISABLE, 0};
  if (sigaltstack(&restore, nullptr) == 0) munmap(memory_, kSavedPage + kAlternateStackSize);
}

bool InstallFaultTrap(const std::vector<std::string>& reporterArguments) {
  PrepareArguments(reporterArguments);
  if (!InstallAlternateStack()) return false;
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kFatalSignals) {
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

void SetFaultNote(std::string_view note) {
  const std::size_t length = std::min(note.size(), sizeof g_record.note - 1);
  std::memcpy(g_record.note, note.data(), length);
  g_record.note[length] = '\0';
}

std::optional<FaultRecord> ReceiveFaultRecord(int channel) {
  FaultRecord record{};
  std::size_t done = 0;
  char* bytes = reinterpret_cast<char*>(&record);
  while (done < sizeof record) {
    ssize_t n = read(channel, bytes + done, sizeof record - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(channel);
  if (done != sizeof record) return std::nullopt;
  record.note[sizeof record.note - 1] = '\0';
  return record;
}

bool ReadProcessMemory(int processId, std::uint64_t address, void* buffer, std::size_t size) {
  iovec local{buffer, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(processId, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::string SignalName(int signal) {
  const char* name = strsignal(signal);
  return name ? name : "";
}

}  // namespace platform
