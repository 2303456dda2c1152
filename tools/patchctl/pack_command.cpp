// patchctl pack: not built yet.
#include "commands.h"

namespace patchctl {

void AddPackCommand(CLI::App&, const GlobalOptions&) {}

}  // namespace patchctl
