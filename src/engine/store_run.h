// One task of a StoreSession on its thread: verify, repair or install, step by step, with its
// report and its first failure. Internal to the engine.
#pragma once

#include <atomic>
#include <optional>

#include "engine/store_session.h"

namespace engine {

struct StoreOutcome {
  StoreResult result = StoreResult::kNone;
  StoreReport report;
  std::optional<platform::Failure> failure;
};

// Runs the task to its end (or the stop); never throws.
StoreOutcome RunStoreTask(const StoreRequest& request, IStoreListener* listener, const std::atomic<bool>& stop);

}  // namespace engine
