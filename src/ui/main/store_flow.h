// The launcher's work with the content store of a patch server: a check and repair of the
// installed game (修复游戏, or the offer of the quick check at start) and the install into a folder
// without a game. Each task runs on the engine's thread while a progress window of its own shows
// the stage, the bytes checked and the bytes fetched; it ends with a box saying what came of it,
// then the window closes and the main window goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/store_session.h"
#include "platform/files.h"
#include "signing/trust_anchor.h"
#include "ui/main/progress_port.h"

namespace uikit {
class Dialog;
}

namespace ui {

struct StoreFlowSetup {
  platform::Path folder;  // the game folder
  signing::TrustAnchor trustAnchor;
  std::string releaseChannel;
  std::function<std::unique_ptr<IProgressWindow>()> makeProgressWindow;
};

class StoreFlow : private engine::IStoreListener {
 public:
  explicit StoreFlow(StoreFlowSetup setup);
  ~StoreFlow() override;  // stops a task still running and waits for its thread

  // UI thread: runs the task against the patch server `host` ("host" or "host:port") with the
  // progress window modal over owner; returns how it ended once the window has closed.
  engine::StoreResult Run(engine::StoreTask task, const std::u16string& host, uikit::Dialog* owner);
  // UI thread: starts asking what an install from `host` would fetch and returns at once.
  // `measured` hears it on the task's thread (nullopt: the server offers no install, no content
  // store or no connection), unless the task was stopped first.
  void MeasureInstall(const std::u16string& host, std::function<void(std::optional<std::uint64_t>)> measured);
  // Any thread: the task stops after its current piece (the launcher is closing).
  void Stop();
  // UI thread: a task still running (the measure) is stopped and its end waited for, the windows
  // answering, so that the folder is free for the patch session.
  void Abandon();

 private:
  engine::StoreRequest RequestFor(engine::StoreTask task, const std::u16string& host) const;
  void OnStage(engine::StoreStage stage) override;
  void OnProgress(engine::StoreStage stage, std::uint64_t done, std::uint64_t total) override;
  void OnEnded(engine::StoreResult result) override;

  StoreFlowSetup setup_;
  engine::StoreTask task_ = engine::StoreTask::kVerify;
  std::unique_ptr<IProgressWindow> window_;  // while a task runs
  std::function<void(std::optional<std::uint64_t>)> measured_;  // while an install is measured
  std::atomic<bool> leaving_{false};         // the window has closed: the end shows no box
  engine::StoreSession session_;
};

// After a session that started at fromVersion: when it brought the folder to another version, the
// quick check's record of the files follows it (nothing when there was no record of fromVersion).
void RecordUpdatedInstall(const platform::Path& folder, std::optional<std::uint32_t> fromVersion);

// The version the folder holds (curpatchinfo.dat), nullopt when it holds none.
std::optional<std::uint32_t> InstalledVersionOf(const platform::Path& folder);

}  // namespace ui
