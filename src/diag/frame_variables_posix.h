// The parameters and locals of one stack frame, as the report lists them, from the frame's
// DWARF scopes and the values in the crashed process's memory.
#pragma once

#include <elfutils/libdwfl.h>

#include <string>
#include <vector>

#include "diag/frame_registers.h"
#include "diag/value_format.h"

namespace diag {

// One text per variable in scope at pc (a frame's own address, or its return address minus
// one): "Parameter 'name'(size) = value" or "Local ...", a structure followed by one line per
// member, indented one tab deeper per level. Variables without a location the frame can
// resolve (held in a register, optimised away) and variables larger than 200 bytes are left out.
std::vector<std::string> FormatFrameVariables(Dwfl_Module* module, Dwarf_Addr pc, const FrameRegisters& registers,
                                              const MemoryReader& read);

}  // namespace diag
