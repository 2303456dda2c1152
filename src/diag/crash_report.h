// One crash report: the framing lines, the fault, the registers, and the faulting thread's stack
// with each frame's function, module, source line, parameters and locals.
#pragma once

#include <string>

#include "diag/report_writer.h"
#include "platform/fault_trap.h"

namespace diag {

// Writes the report of a fault, reading the stack from the crashed process; returns the
// "Crash address" line, which the prompt repeats.
std::string WriteCrashReport(ReportWriter& out, const platform::FaultRecord& record);

}  // namespace diag
