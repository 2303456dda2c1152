#include "ui/main/store_flow.h"

#include <algorithm>
#include <utility>

#include "engine/install_state.h"
#include "engine/installed_version.h"
#include "ui/main/store_texts.h"
#include "uikit/ui_thread.h"

namespace ui {
namespace {

// The bars move in thousandths: the byte counts of a game do not fit the bars' integers.
constexpr int kBarSteps = 1000;

int Steps(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return kBarSteps;
  return static_cast<int>(std::min<std::uint64_t>(done, total) * kBarSteps / total);
}

}  // namespace

StoreFlow::StoreFlow(StoreFlowSetup setup) : setup_(std::move(setup)) {}

StoreFlow::~StoreFlow() {
  Stop();
  session_.Join();
}

void StoreFlow::Stop() {
  leaving_ = true;
  session_.Stop();
}

engine::StoreResult StoreFlow::Run(engine::StoreTask task, const std::u16string& host, uikit::Dialog* owner) {
  Abandon();
  if (!setup_.makeProgressWindow || !(window_ = setup_.makeProgressWindow())) return engine::StoreResult::kNone;
  task_ = task;
  leaving_ = false;
  window_->SetAllFrames(StoreStageText(task, engine::StoreStage::kConnecting));
  session_.Start(RequestFor(task, host), this);
  window_->RunModal(owner);
  // Closed before the end only when the launcher is quitting: the task stops where it is.
  Stop();
  session_.Join();
  window_.reset();
  return session_.Result();
}

void StoreFlow::MeasureInstall(const std::u16string& host,
                               std::function<void(std::optional<std::uint64_t>)> measured) {
  Abandon();
  engine::StoreRequest request = RequestFor(engine::StoreTask::kInstall, host);
  request.dryRun = true;
  measured_ = std::move(measured);
  leaving_ = false;
  session_.Start(request, this);
}

void StoreFlow::Abandon() {
  Stop();
  while (!uikit::PumpUntil([this] { return session_.HasEnded(); }, 1000)) {
  }
  session_.Join();
  measured_ = nullptr;
}

engine::StoreRequest StoreFlow::RequestFor(engine::StoreTask task, const std::u16string& host) const {
  engine::StoreRequest request;
  request.task = task;
  request.folder = setup_.folder;
  request.host = host;
  request.anchor = setup_.trustAnchor;
  request.channel = setup_.releaseChannel;
  return request;
}

void StoreFlow::OnStage(engine::StoreStage stage) {
  if (window_) window_->SetAllFrames(StoreStageText(task_, stage));
}

// Checked bytes on the file line and its bar, fetched bytes on the total line and its bar.
void StoreFlow::OnProgress(engine::StoreStage stage, std::uint64_t done, std::uint64_t total) {
  if (!window_) return;
  const std::u16string line = StoreProgressLine(stage, done, total);
  if (stage == engine::StoreStage::kFetching) {
    window_->SetTotalProgress(line, Steps(done, total), kBarSteps, true);
  } else if (stage == engine::StoreStage::kChecking || stage == engine::StoreStage::kCheckingResult) {
    window_->SetFileProgress(line, Steps(done, total), kBarSteps, true);
  }
}

void StoreFlow::OnEnded(engine::StoreResult result) {
  if (leaving_) return;
  if (measured_) {
    measured_(result == engine::StoreResult::kPlanned ? std::optional(session_.Report().bytesToFetch) : std::nullopt);
  } else if (window_) {
    window_->EndWithMessage(StoreEndMessage(task_, result, session_.Report()));
  }
}

void RecordUpdatedInstall(const platform::Path& folder, std::optional<std::uint32_t> fromVersion) {
  const std::optional<std::uint32_t> now = InstalledVersionOf(folder);
  // Only a new version: the files of a game found current are no baseline (they may be damaged).
  if (fromVersion && now && *now != *fromVersion) engine::RefreshInstallState(folder, *fromVersion, *now);
}

std::optional<std::uint32_t> InstalledVersionOf(const platform::Path& folder) {
  return engine::ReadInstalledVersionIfPresent(folder / engine::kInstalledVersionFile);
}

}  // namespace ui
