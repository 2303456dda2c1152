// C++ names as a developer reads them.
#pragma once

#include <string>

namespace diag {

// The readable form of a mangled name; the name itself when it is not mangled.
std::string Demangle(const char* name);

}  // namespace diag
