// patchctl version: not built yet.
#include "commands.h"

namespace patchctl {

void AddVersionCommand(CLI::App&, const GlobalOptions&) {}

}  // namespace patchctl
