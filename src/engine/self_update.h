// The patcher's self-update: a newer patcher executable is fetched as "vovUdede.exe.p" on a thread
// of its own while the step machine watches the transfer. Internal to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/release_check.h"
#include "engine/session_run.h"
#include "platform/failure.h"

namespace engine {

class SelfUpdate {
 public:
  SelfUpdate(SessionRun& run, ReleaseCheck& release) : run_(run), release_(release) {}
  ~SelfUpdate() { Join(); }
  SelfUpdate(const SelfUpdate&) = delete;
  SelfUpdate& operator=(const SelfUpdate&) = delete;

  // Starts the download of the named executable and moves the step machine to (6, 4), where it
  // stays until the session is stopped.
  void Start(const std::u16string& executableName);
  // (6, 4): watches the transfer.
  void Wait();
  void Join();

 private:
  void Thread();
  void Download();
  // Decides the session's result; a failure is kept as the session's failure.
  void End(bool downloaded, platform::Failure failure);

  SessionRun& run_;
  ReleaseCheck& release_;
  std::u16string executableName_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  // Used by the step machine only.
  std::uint32_t currentFileSize_ = 0;
  std::uint32_t currentFileBytes_ = 0;
};

}  // namespace engine
