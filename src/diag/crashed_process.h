// The crashed process as its reporter sees it from outside (through elfutils on Linux, the
// debug-help library on Windows): its modules, and the faulting thread's stack unwound from the
// registers saved at the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_trap.h"

namespace diag {

// An address as module, section and offset within the section (from the module's ELF section
// headers or PE section table). Section 0, offset 0 and an empty module when no module section holds it.
struct LogicalAddress {
  std::string module;
  unsigned section = 0;
  std::uint64_t offset = 0;
};

struct StackFrame {
  std::uint64_t pc = 0;            // the faulting instruction, then return addresses
  std::uint64_t frameAddress = 0;  // the caller's stack pointer (canonical frame address); 0 unknown
  std::optional<std::string> function;
  std::uint64_t displacement = 0;  // of pc within the function
  LogicalAddress location;
  std::optional<std::string> sourceFile;
  unsigned line = 0;
  std::vector<std::string> variables;  // see FormatFrameVariables
};

class CrashedProcess {
 public:
  // nullptr when the process's modules cannot be read.
  static std::unique_ptr<CrashedProcess> Open(const platform::FaultRecord& record);
  ~CrashedProcess();
  CrashedProcess(const CrashedProcess&) = delete;
  CrashedProcess& operator=(const CrashedProcess&) = delete;

  LogicalAddress Locate(std::uint64_t address) const;
  // The frames from the fault outwards, at most maxFrames; true when the stack went on further.
  bool WalkStack(std::size_t maxFrames, const std::function<void(const StackFrame&)>& visit);

  struct Impl;

 private:
  explicit CrashedProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace diag
