// patchctl update: not built yet.
#include "commands.h"

namespace patchctl {

void AddUpdateCommand(CLI::App&, const GlobalOptions&) {}

}  // namespace patchctl
