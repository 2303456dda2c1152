// A console program's arguments and standard streams, the same on every system: arguments as
// UTF-8 text (on Windows from the wide command line, which holds every name, not the narrow
// arguments, which hold only the ANSI code page's), and standard output and error written
// byte for byte (no "\r" added before "\n").
#pragma once

#include <string>
#include <vector>

namespace platform {

// argv as main received it; on Windows the arguments are taken from the wide command line.
std::vector<std::string> ProgramArguments(int argc, char** argv);

void UseBinaryStandardStreams();

}  // namespace platform
