// Faults are not caught on Windows yet: the program dies as the system lets it, without a report.
#include <string>

#include "platform/fault_trap.h"
#include "platform/thread.h"

namespace platform {

ThreadFaultStack::ThreadFaultStack() = default;
ThreadFaultStack::~ThreadFaultStack() = default;

bool InstallFaultTrap(const std::vector<std::string>&) { return false; }

void SetFaultNote(std::string_view) {}

std::optional<FaultRecord> ReceiveFaultRecord(int) { return std::nullopt; }

bool ReadProcessMemory(int, std::uint64_t, void*, std::size_t) { return false; }

std::string SignalName(int signal) { return "signal " + std::to_string(signal); }

}  // namespace platform
