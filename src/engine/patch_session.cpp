#include "engine/patch_session.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "engine/game_folder_lock.h"
#include "engine/installed_version.h"
#include "engine/path_guard.h"
#include "engine/session_impl.h"
#include "platform/text.h"

namespace engine {

PatchSession::Impl::Impl(SessionContext& owner)
    : context(owner),
      http(owner.transfer),
      serverPatcherVersion{},
      currentVersion(ReadInstalledVersion(LocalPath(u"curpatchinfo.dat"))) {}

// ---------- reports ----------

void PatchSession::Impl::Stage(std::u16string_view text) {
  if (listener) listener->OnStage(text);
}
void PatchSession::Impl::Status(std::u16string_view text) {
  if (listener) listener->OnStatus(text);
}
void PatchSession::Impl::FileProgress(std::optional<std::u16string_view> text, int current,
                                      int total, bool setBar) {
  if (listener) listener->OnFileProgress(text, current, total, setBar);
}
void PatchSession::Impl::TotalProgress(std::optional<std::u16string_view> text, int current,
                                       int total, bool setBar) {
  if (listener) listener->OnTotalProgress(text, current, total, setBar);
}
void PatchSession::Impl::Finished(std::u16string_view text) {
  if (listener) listener->OnFinished(text);
}
void PatchSession::Impl::Error(unsigned id) {
  if (listener) listener->OnError(id);
}
void PatchSession::Impl::Message(std::u16string_view text) {
  if (display) display->ShowMessage(text);
}

// ---------- helpers ----------

std::u16string_view ErrorText(unsigned id) {
  switch (id) {
    case kErrorUnknown: return u"未知错误!";
    case kErrorNoConnection: return u"无法和更新服务器建立连接";
    case kErrorBadPatchInfo: return u"错误的补丁文件信息";
    case kErrorCannotOpenFile: return u"无法打开文件";
    case kErrorDiskFull: return u"硬盘容量不足";
    case kErrorUpdateRunning: return u"此游戏的更新已在进行中";
    case kErrorReleaseNotSigned: return u"更新服务器上的发布没有有效的发行商签名";
    case kErrorReleaseOutdated: return u"更新服务器上的发布比已安装的发布旧";
    case kErrorReleaseFileChanged: return u"下载的文件与发行商签名不符，已删除";
    default: return u"";
  }
}

std::pair<std::int64_t, std::int64_t> Megabytes(std::uint32_t bytes) {
  const double mb = static_cast<double>(bytes) / 1048576.0;
  return {static_cast<std::int64_t>(mb), static_cast<std::int64_t>(mb * 100) % 100};
}

std::u16string MegabyteText(std::u16string_view format, std::uint32_t done, std::uint32_t total) {
  const auto [doneWhole, doneHundredths] = Megabytes(done);
  const auto [totalWhole, totalHundredths] = Megabytes(total);
  return platform::FormatText(format, {doneWhole, doneHundredths, totalWhole, totalHundredths});
}

void PatchSession::Impl::SetFinished(std::uint32_t value) {
  {
    std::lock_guard<std::mutex> hold(pauseLock);
    finished = value;
  }
  http.SetStopRequest(value);
  pauseWake.notify_all();
}

void PatchSession::Impl::PauseUnlessFinished(std::uint32_t ms) {
  std::unique_lock<std::mutex> hold(pauseLock);
  pauseWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return IsFinished(); });
}

void PatchSession::Impl::SetState(int newState, int newSubState) {
  subState = newSubState;
  state = newState;
}

void PatchSession::Impl::SetPatchServer(std::u16string_view newHost) {
  host = newHost;
  http.SetHost(newHost);
  http.SetServer(newHost);
}

void PatchSession::Impl::SetPatchDirectory(std::u16string_view directory) {
  patchDirectory = directory;
  http.SetPatchDirectory(directory);
}

std::u16string PatchSession::Impl::ServerUrl(std::u16string_view name) const {
  std::u16string url = u"http://" + host + u"/";
  if (!patchDirectory.empty()) url += patchDirectory + u"/";
  return url.append(name);
}

platform::Path PatchSession::Impl::LocalPath(std::u16string_view relative) const {
  return GamePath(context.transfer.startDirectory, relative);
}

bool PatchSession::Impl::FetchSmallFile(std::u16string_view name, const platform::Path& local) {
  const std::u16string localText = platform::PathToWide(local);
  for (int attempt = 0; attempt < 10 && !IsFinished(); ++attempt) {
    std::u16string url = ServerUrl(name);
    if (http.DownloadFile(url, localText)) return true;
  }
  return false;
}

// ---------- session thread and step machine ----------

int PatchSession::Impl::Run() {
  std::lock_guard<std::mutex> session(context.sessionLock);
  std::unique_ptr<platform::DirectoryLock> gameFolder;  // held until the thread leaves
  if (!TakeGameFolder(context.transfer.startDirectory, &gameFolder)) {
    Error(kErrorUpdateRunning);  // before anything is touched: the other session goes on undisturbed
    return 0;
  }
  try {
    return RunLocked();
  } catch (...) {
    // Nothing leaves the thread: a session that failed this way simply ends.
    SetFinished(1);
    CloseTransfers();
    if (selfUpdateThread.joinable()) selfUpdateThread.join();
    return 0;
  }
}

int PatchSession::Impl::RunLocked() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  connected = http.ProbeAndConnect(host, port) ? 1 : 0;
  if (!connected) {
    Error(kErrorNoConnection);
    return 0;
  }
  running = 1;
  if (AcceptSignedRelease() && FetchPatchVersion()) {
    while (!IsFinished()) StepSession();
  }
  // When the thread returns, nothing of the session touches the game directory any more.
  if (selfUpdateThread.joinable()) selfUpdateThread.join();
  http.StopDownloadThread();
  downloading = false;
  return 0;
}

void PatchSession::Impl::StepSession() {
  const int s = state;
  const int sub = subState;
  if (connected == 1 && s == kStatePatchVersion && sub == 0) {
    CheckPatcherVersion();
  } else if (connected == 1 && s == kStatePatch && sub == kSubStatePlan) {
    BuildDownloadPlan();
  } else if (connected == 1 && s == kStatePatch && sub == kSubStateSelfUpdate) {
    WaitPatcherDownload();
  } else if (connected == 1 && s == kStatePatch && sub == kSubStateDownload) {
    WatchDownloads();
    // A cancelled worker also ends; only a plan fetched to the end is applied.
    if (downloadsComplete == 1 && !IsFinished()) ApplyPatches();
  } else {
    PauseUnlessFinished(20);  // nothing to do in this position; do not spin
  }
}

void PatchSession::Impl::CloseTransfers() {
  http.StopDownloadThread();
  connected = 0;
  running = 0;
  currentFileSize = 0;
  downloadsComplete = 0;
  downloading = false;
}

// ---------- PatchSession ----------

PatchSession::PatchSession(SessionContext& context) : impl_(std::make_unique<Impl>(context)) {}

PatchSession::~PatchSession() {
  impl_->SetFinished(1);
  Join();
  if (impl_->selfUpdateThread.joinable()) impl_->selfUpdateThread.join();
  impl_->http.StopDownloadThread();
  impl_->connected = 0;
  impl_->running = 0;
}

void PatchSession::SetListener(IPatchListener* listener) { impl_->listener = listener; }
void PatchSession::SetDisplay(IPatchDisplay* display) { impl_->display = display; }
void PatchSession::SetPatchServer(std::u16string_view host) { impl_->SetPatchServer(host); }
void PatchSession::SetPort(std::uint32_t port) { impl_->port = port; }
void PatchSession::SetPatchDirectory(std::u16string_view directory) {
  impl_->SetPatchDirectory(directory);
}
void PatchSession::SetServer(const serverdir::ServerState& server) {
  impl_->server = server;
  impl_->standbyHost = server.standbyPatchServer;
}
void PatchSession::SetStandbyPatchServer(std::u16string_view host) { impl_->standbyHost = host; }
void PatchSession::SetUseStandby(std::uint32_t use) { impl_->useStandby = use; }
void PatchSession::SetPublisherKey(const std::optional<signing::PublicKey>& key) { impl_->publisherKey = key; }
void PatchSession::SetTiming(const SessionTiming& timing) {
  impl_->timing = timing;
  impl_->http.SetTiming(timing.transfer);
}
void PatchSession::SetFinished(std::uint32_t finished) { impl_->SetFinished(finished); }
std::uint32_t PatchSession::IsFinished() const { return impl_->finished; }
std::uint32_t PatchSession::IsRunning() const { return impl_->running; }

int PatchSession::SessionThread() { return impl_->Run(); }

void PatchSession::Start() {
  Join();
  impl_->sessionThread = std::thread([this] { impl_->Run(); });
}

void PatchSession::Join() {
  if (impl_->sessionThread.joinable()) impl_->sessionThread.join();
}

bool PatchSession::SelfUpdateFailed() const { return impl_->selfUpdateFailed; }
bool PatchSession::PatcherDownloaded() const { return impl_->patcherDownloaded; }
std::optional<std::uint64_t> PatchSession::DownloadedPlanBytes() const {
  if (!impl_->downloading) return std::nullopt;
  return impl_->planBytesFetched.load();
}
std::uint32_t PatchSession::CurrentVersion() const { return impl_->currentVersion; }
std::uint32_t PatchSession::TargetVersion() const { return impl_->targetVersion; }
int PatchSession::State() const { return impl_->state; }
int PatchSession::SubState() const { return impl_->subState; }

}  // namespace engine
