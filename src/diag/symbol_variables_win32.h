// The parameters and locals of one stack frame, as the report lists them, from the symbol
// engine's scope at the frame's address and the values in the crashed process's memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diag/value_format.h"

namespace diag {

// One text per variable in scope at pc (a frame's own address, or its return address minus
// one): "Parameter 'name'(size) = value" or "Local ...", a structure followed by one line per
// member, indented one tab deeper per level. Variables held in a register and variables larger
// than 200 bytes are left out. context holds the frame's registers, frameAddress the frame
// address the stack walk gave it.
std::vector<std::string> SymbolVariables(HANDLE process, std::uint64_t pc, std::uint64_t frameAddress,
                                         const CONTEXT& context, const MemoryReader& read);

}  // namespace diag
