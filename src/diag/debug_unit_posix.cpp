/*
 * Finds the compilation unit whose code covers an address in a module.
 */
#include "diag/debug_unit_posix.h"

#include <elfutils/libdw.h>

namespace diag {

Dwarf_Die* UnitAt(Dwfl_Module* module, Dwarf_Addr pc, Dwarf_Addr* bias) {
  if (Dwarf_Die* unit = dwfl_module_addrdie(module, pc, bias)) return unit;
  Dwarf_Die* unit = nullptr;
  while ((unit = dwfl_module_nextcu(module, unit, bias)) != nullptr) {
    // dwarf_haspc takes a debug-relative address, so the bias is taken off first.
    if (dwarf_haspc(unit, pc - *bias) == 1) return unit;
  }
  return nullptr;
}

}  // namespace diag
