// A program that crashes on purpose, in the way its first argument names, with the crash
// reporter installed as a program installs it. Built without the sanitizers (see
// CMakeLists.txt), so that its faults are the processor's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "diag/crash_reporter.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

struct Inner {
  int depth;
  double ratio;
};

struct Shape {
  int width;
  Inner inner;
  const char* label;
};

volatile int g_zero = 0;
void (*volatile g_nowhere)() = nullptr;

__attribute__((noinline)) void WriteThroughNull(int value, Shape shape) {
  const char* greeting = "hello from the crash";
  const char* nowhere = reinterpret_cast<const char*>(16);
  volatile int* target = nullptr;
  *target = value + shape.width + greeting[0] + (nowhere == nullptr);  // crash: null write
}

__attribute__((noinline)) int Divide(int dividend, int divisor) {
  return dividend / divisor;  // crash: divide
}

// Recurses until the stack runs out (the volatile limit keeps the compiler from calling it endless).
volatile int g_depthLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return depth < g_depthLimit ? Recurse(depth + 1) + frame[0] : 0;
}

[[noreturn]] __attribute__((noinline)) void ThrowUncaught() {
  throw std::runtime_error("disk on fire");  // crash: throw
}

void NullWrite() { WriteThroughNull(42, Shape{3, Inner{2, 0.5}, "crash label"}); }

int Crash(const std::string& mode) {
  if (mode == "null-write") NullWrite();
  if (mode == "divide") return Divide(7, g_zero);
  if (mode == "abort") std::abort();  // crash: abort
  if (mode == "overflow") return Recurse(0);
  if (mode == "throw") ThrowUncaught();
  if (mode == "thread") std::thread(NullWrite).join();
  if (mode == "worker-overflow") platform::StartThread([] { Recurse(0); }).join();
  if (mode == "null-call") g_nowhere();
  std::fprintf(stderr, "crash_child: unknown mode %s\n", mode.c_str());
  return 2;
}

}  // namespace

// crash_child <mode> [--prompt]: --prompt sets a recipient and a mail server.
int main(int argc, char** argv) {
  platform::LoadSystemLibrariesFromSystemFolderOnly();
  diag::CrashReporterOptions options;
  if (argc > 2 && std::strcmp(argv[2], "--prompt") == 0) {
    options.recipient = "developer@example.net";
    options.mailServer = "mail.example.net";
  }
  if (!diag::InstallCrashReporter(argc, argv, options)) return 3;
  return argc > 1 ? Crash(argv[1]) : 2;
}
