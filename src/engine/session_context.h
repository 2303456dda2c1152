// What a patch session shares with its owner besides the session object: the process-wide
// values they both hold (SessionContext), the waits a session keeps (SessionTiming) and how it
// ended (SessionResult). A header of its own so that the session's stages, which PatchSession
// drives, reach these without reaching back up to patch_session.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/download_record.h"
#include "net/http_client.h"

namespace engine {

// How a session ended. Owners branch on it (start the game, show an error, hand over to the new
// patcher), never on the texts the session shows.
enum class SessionResult {
  kNone,          // running, or not started
  kCurrent,       // the game was already current ("游戏不需要更新")
  kUpdated,       // the update was applied ("更新结束")
  kTooOld,        // the installed version is older than every patch offered
  kNewPatcher,    // a new patcher executable is on disk as vovUdede.exe.p
  kNoConnection,  // the patch server could not be reached
  kFailed,        // a stage failed; FirstFailure says what and where
  kStopped,       // the owner stopped it before it reached an end
};

// Process-wide values shared by the session, its owner and the transfer client. The owner makes
// one (tests make a fresh one each) and keeps it alive longer than every session using it.
struct SessionContext {
  // Held by SessionThread from its first to its last instruction; the owner takes and releases
  // it after SetFinished(1) to wait until the thread has left.
  std::mutex sessionLock;
  // Set when the session reached an end after which the game may start (current, updated, or the
  // apply stage failed). The owner clears it before a session.
  std::atomic<bool> sessionCompleted{false};
  // Download record table, worker-finished flag and the start directory (every local file of
  // the session lies below it).
  net::TransferContext transfer;
};

// Waits of the session; tests shorten them.
struct SessionTiming {
  std::uint32_t repeatPauseMs = 1000;  // before a failed stage runs again
  // Longest wait for news of the downloads: with none, the figures are shown again after it.
  std::uint32_t watchWaitMs = 1000;
  net::TransferTiming transfer;
};

}  // namespace engine
