// The two kinds of state a patch session shares with its owner's thread, kept apart so that who
// writes what is plain: the configuration the owner sets (copied when a session starts, so later
// calls change the next session, never the running one) and the progress that the owner reads
// while the session thread writes it (atomics only). Internal to the engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/patch_listener.h"
#include "engine/session_context.h"
#include "serverdir/server_state.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"

namespace engine {

// Written by the owner through PatchSession's setters, under the session's configuration lock.
struct SessionConfig {
  IPatchListener* listener = nullptr;
  IPatchDisplay* display = nullptr;
  std::u16string host;  // "host" or "host:port"
  std::uint32_t port = 80;
  std::u16string patchDirectory;
  serverdir::ServerState server;
  std::u16string standbyHost;
  std::uint32_t useStandby = 0;
  SessionTiming timing;
  signing::TrustAnchor trustAnchor;  // none: releases are not checked
  std::int64_t clockSkew = signing::kDefaultClockSkew;  // seconds either way
  std::string releaseChannel = signing::kLiveChannel;
  bool useDeltas = true;  // fetch deltas in place of whole files where the server offers them
  net::DownloadLimits downloads;
  std::vector<std::u16string> mirrors;  // further hosts with the patch server's files
};

// Written by the session's threads, read by anyone.
struct SessionProgress {
  std::atomic<std::uint32_t> running{0};
  std::atomic<int> state{-1};
  std::atomic<int> subState{-1};
  std::atomic<std::uint32_t> currentVersion{0};
  std::atomic<std::uint32_t> targetVersion{0};
  // True from the start of the download worker until the apply stage or the end of the session.
  std::atomic<bool> downloading{false};
  // Bytes of the plan fetched so far as the last watch step saw them (64-bit: no wrap).
  std::atomic<std::uint64_t> planBytesFetched{0};
  std::atomic<SessionResult> result{SessionResult::kNone};
  std::atomic<bool> selfUpdateFailed{false};

  // Fresh values for a session that starts.
  void Reset(std::uint32_t installedVersion);
};

// The finished flag: set by the owner (a stop) or by the session (an end), and the pause of a
// stage that waits before it runs again, which ends at once when the flag is set.
class FinishFlag {
 public:
  void Set(std::uint32_t value);
  std::uint32_t Get() const { return value_; }
  // Sleeps up to ms, waking at once when the flag is set.
  void PauseUnlessSet(std::uint32_t ms);

 private:
  std::atomic<std::uint32_t> value_{0};
  std::mutex lock_;
  std::condition_variable wake_;
};

}  // namespace engine
