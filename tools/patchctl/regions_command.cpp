// patchctl regions: not built yet.
#include "commands.h"

namespace patchctl {

void AddRegionsCommand(CLI::App&, const GlobalOptions&) {}

}  // namespace patchctl
