#include "platform/console.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Streams carry bytes unchanged here.
void UseBinaryStandardStreams() {}

}  // namespace platform
