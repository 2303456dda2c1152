// The exception code and name a crash report gives a fault: the codes of the system's original
// platform, so that a report reads the same whichever platform it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fault_trap.h"

namespace diag {

// A C++ exception that nothing caught (the code the original platform raises for one).
inline constexpr std::uint32_t kUncaughtCppException = 0xE06D7363;

struct FaultName {
  std::uint32_t code = 0;
  std::string name;
};

// The name of a code in the table, or nullptr.
const char* ExceptionCodeName(std::uint32_t code);

// The code of a fault (in each system's own file): on Windows the one the system raised; on Linux
// the one its signal and cause stand for, 0 when they stand for none.
std::uint32_t ExceptionCodeOf(const platform::FaultRecord& record);
// The system's own name for a code outside the table: on Windows its message text (empty where
// the system has none); nullopt on Linux, where the fault keeps its signal's name.
std::optional<std::string> SystemExceptionName(std::uint32_t code);

// The code and name of a fault. A signal the table has no code for keeps its number as the code
// and the system's text for it as the name; on Windows an exception code outside the table is
// named by the system's message text for it, and abort() is SIGABRT as on Linux. An uncaught
// exception is named by its note.
FaultName DescribeFault(const platform::FaultRecord& record);

}  // namespace diag
