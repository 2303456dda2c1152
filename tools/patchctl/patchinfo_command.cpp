// patchctl patchinfo: not built yet.
#include "commands.h"

namespace patchctl {

void AddPatchInfoCommand(CLI::App&, const GlobalOptions&) {}

}  // namespace patchctl
