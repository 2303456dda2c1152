/*
 * Holds the one process-wide debug-output switch, atomic so that any thread may set or read it.
 */
#include "platform/debug_output.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> enabled{false};
}

void EnableDebugOutput(bool on) { enabled = on; }

bool IsDebugOutputEnabled() { return enabled; }

}  // namespace platform
