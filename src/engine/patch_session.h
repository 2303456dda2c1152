// One patch session: brings the installed game from the version in curpatchinfo.dat to the newest
// version the patch server publishes, or downloads a newer patcher executable. The owner sets the
// server and its listener, starts the session on a thread of its own (Start), watches for its end
// (HasEnded), may stop it (Stop) and waits for its thread (Join). The setters may be called at any
// time from the owner's thread: a session copies them when it starts, so they change the next
// session, never the running one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/patch_listener.h"
#include "engine/session_context.h"
#include "platform/failure.h"
#include "serverdir/server_state.h"
#include "signing/trust_anchor.h"

namespace engine {

struct SessionConfig;

class PatchSession {
 public:
  explicit PatchSession(SessionContext& context);
  ~PatchSession();  // stops the worker and joins every thread of the session
  PatchSession(const PatchSession&) = delete;
  PatchSession& operator=(const PatchSession&) = delete;

  void SetListener(IPatchListener* listener);  // not owned; null skips every report
  void SetDisplay(IPatchDisplay* display);     // not owned; null skips the unpack text and boxes
  void SetPatchServer(std::u16string_view host);  // "host" or "host:port"
  // Port of the connection probe (80 unless set); transfers use the port of the host text.
  void SetPort(std::uint32_t port);
  void SetPatchDirectory(std::u16string_view directory);  // may be empty
  // The chosen server; its standby patch server (may be empty) is the bookkeeping's fallback.
  void SetServer(const serverdir::ServerState& server);
  // The same fallback given directly.
  void SetStandbyPatchServer(std::u16string_view host);
  void SetUseStandby(std::uint32_t use);
  void SetTiming(const SessionTiming& timing);
  // The publisher's keys: every release is then checked against its signed records, under the root
  // of trust the root keys lead to, or under the one release key. None (the default) checks
  // nothing; a malformed one refuses every release.
  void SetTrustAnchor(const signing::TrustAnchor& anchor);
  // How far this computer's clock may be off when a release's signing and expiry times are read.
  void SetClockSkew(std::int64_t seconds);
  // The channel whose releases this program installs ("live" unless set).
  void SetReleaseChannel(std::string_view channel);
  // Whether a file the game folder holds an older version of is fetched as a delta where the
  // server offers one (true unless set); false fetches every file whole.
  void SetUseDeltas(bool use);
  // How many patch files are fetched at once, and a cap on their bytes a second together
  // (DownloadLimits' defaults unless set).
  void SetDownloadLimits(const net::DownloadLimits& limits);
  // Further hosts that serve the patch server's files: a patch file that fails at one host is
  // asked of the next, keeping its bytes. SetServer sets them too, from the server's record.
  void SetPatchMirrors(std::vector<std::u16string> hosts);
  // Holds the downloads of a running session, or lets them go on: their connections stay open
  // and what has arrived stays. Any thread, at any time; it holds until changed.
  void SetPaused(bool paused);
  bool IsPaused() const;

  // The one way to run a session, for every owner (the main window, patchctl, the tests):
  // Start runs SessionThread on a new thread (a new session: an earlier one is waited for and its
  // finished flag cleared first). HasEnded is true once that thread has returned (and before any
  // Start); the download worker and the self-update thread have ended by then too. Stop asks a
  // running session to end and returns at once; Join waits for its thread. Any of them may be
  // called from the owner's thread only; HasEnded from any thread.
  void Start();
  bool HasEnded() const;
  // True once the session's thread has returned, or returns within timeoutMs: an owner that waits
  // for the end wakes when it comes, not at its next look.
  bool WaitForEnd(std::uint32_t timeoutMs) const;
  void Stop() { SetFinished(1); }
  void Join();

  // Stops (1) a running session: the step loop ends after its current step, a transfer after its
  // current chunk. The session itself sets it when it reaches an end.
  void SetFinished(std::uint32_t finished);
  std::uint32_t IsFinished() const;
  // 1 once the thread has connected; the owner reads it to know that a session is under way.
  std::uint32_t IsRunning() const;

  // kNone until the session decides how it ends. A failed self-update decides kFailed while the
  // session idles on (it reports nothing then; the window waits to be closed, a command-line owner
  // stops it). A session stopped after a stage error that it was still repeating ends kFailed.
  SessionResult Result() const;
  // The first failure of the session (what, file, system error), also written as a
  // debugger-output line when it happens; empty when nothing failed.
  std::optional<platform::Failure> FirstFailure() const;
  // The self-update download failed (Result() is kFailed) / a new patcher executable was handed
  // over (Result() is kNewPatcher).
  bool SelfUpdateFailed() const;
  bool PatcherDownloaded() const;

  // Bytes of the plan fetched so far (resumed bytes of earlier runs included) while the download
  // worker runs; nullopt before it starts and once the apply stage or the end has come. An owner
  // that must not wait forever on a file that keeps failing watches it for progress.
  std::optional<std::uint64_t> DownloadedPlanBytes() const;

  // Observers for owners and tests.
  std::uint32_t CurrentVersion() const;
  std::uint32_t TargetVersion() const;
  int State() const;
  int SubState() const;

 private:
  // The thread procedure that Start runs on the configuration it copied: returns 0, or 1 when
  // networking could not be initialised.
  int SessionThread(const SessionConfig& copy);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
