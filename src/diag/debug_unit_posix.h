// The compilation unit of the debug information that holds an address.
#pragma once

#include <elfutils/libdwfl.h>

namespace diag {

// The unit of module that covers pc, and the module's bias; nullptr when none does. Works
// without an address index (.debug_aranges), which clang does not write by default.
Dwarf_Die* UnitAt(Dwfl_Module* module, Dwarf_Addr pc, Dwarf_Addr* bias);

}  // namespace diag
