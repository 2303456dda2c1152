/*
 * Makes mangled C++ names readable, returning the input when demangling fails.
 */
#include "diag/demangle.h"

#include <cxxabi.h>

#include <cstdlib>

namespace diag {

std::string Demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && readable != nullptr ? readable : name;
  // The demangler's buffer comes from malloc; freeing null is harmless.
  std::free(readable);
  return text;
}

}  // namespace diag
