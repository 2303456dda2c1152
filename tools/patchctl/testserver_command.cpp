// patchctl testserver: not built yet.
#include "commands.h"

namespace patchctl {

void AddTestServerCommand(CLI::App&, const GlobalOptions&) {}

}  // namespace patchctl
