// PatchSession: what the owner sets and reads, and the session thread with its step machine. The
// owner's settings are copied when a session starts; the stages of one session (version
// discovery, download plan, applying, self-update) live on its thread and own their state.
#include "engine/patch_session.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/apply_stage.h"
#include "engine/download_plan.h"
#include "engine/game_folder_lock.h"
#include "engine/installed_version.h"
#include "engine/release_check.h"
#include "engine/resume_file.h"
#include "engine/self_update.h"
#include "engine/session_run.h"
#include "engine/session_state.h"
#include "engine/version_stage.h"
#include "platform/name_case_cache.h"
#include "platform/path_guard.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace engine {
namespace {

// The stages of one session, made fresh when it starts.
struct Stages {
  explicit Stages(SessionRun& run) : release(run), version(run, release), plan(run, release), selfUpdate(run, release) {}
  ReleaseCheck release;
  VersionStage version;
  DownloadPlan plan;
  SelfUpdate selfUpdate;
};

// One step of the machine at its current position.
void StepSession(SessionRun& run, Stages& stages) {
  const int state = run.progress().state;
  const int subState = run.progress().subState;
  const bool connected = run.Connected();
  if (connected && state == kStatePatchVersion && subState == 0) {
    if (run.progress().running != 1) return;
    if (stages.version.OffersNewPatcher()) {
      stages.selfUpdate.Start(stages.version.PatcherExecutableName());
    } else {
      stages.version.FetchPatchInfo();
    }
  } else if (connected && state == kStatePatch && subState == kSubStatePlan) {
    stages.plan.Build(stages.version.PatchInfo());
  } else if (connected && state == kStatePatch && subState == kSubStateSelfUpdate) {
    stages.selfUpdate.Wait();
  } else if (connected && state == kStatePatch && subState == kSubStateDownload) {
    // A cancelled worker also ends; only a plan fetched to the end is applied.
    if (stages.plan.Watch() && !run.IsFinished()) ApplyStage(run, stages.plan.Items(), stages.plan.FromDeltas(), stages.release).Run();
  } else {
    run.PauseUnlessFinished(20);  // nothing to do in this position; do not spin
  }
}

int RunSession(SessionRun& run) {
  ClearFinishedUpdate(run.progress().currentVersion, run.context().transfer);
  run.SetConnected(run.http().ProbeAndConnect(run.Host(), run.config().port) != 0);
  if (!run.Connected()) {
    run.Fail({"cannot connect to", platform::WideToUtf8(run.Host()), "", {}});
    run.Decide(SessionResult::kNoConnection);
    run.Error(kErrorNoConnection);
    return 0;
  }
  run.progress().running = 1;
  Stages stages(run);
  if (stages.release.Accept() && stages.version.FetchPatchVersion()) {
    while (!run.IsFinished()) StepSession(run, stages);
  }
  const SessionResult result = run.progress().result;
  if (result == SessionResult::kCurrent || result == SessionResult::kUpdated) stages.release.RecordAccepted();
  // When the thread returns, nothing of the session touches the game directory any more.
  stages.selfUpdate.Join();
  run.http().StopDownloadThread();
  run.progress().downloading = false;
  return 0;
}

// Another session is updating this game folder: this one ends at once and says so.
void RefuseBusyGameFolder(SessionRun& run) {
  run.Fail({"an update of this game folder is already running", run.Shown(run.context().transfer.startDirectory), "", {}});
  run.Decide(SessionResult::kFailed);
  run.Error(kErrorUpdateRunning);
}

// Nothing leaves the thread: a session that failed this way ends, and says why.
void EndUnexpectedly(SessionRun& run, std::string what) {
  run.Fail({std::move(what), "", "", {}});
  run.Decide(SessionResult::kFailed);
  run.Finish();
  run.CloseTransfers();
}

}  // namespace

std::u16string_view ErrorText(unsigned id) {
  switch (id) {
    case kErrorUnknown: return u"未知错误!";
    case kErrorNoConnection: return u"无法和更新服务器建立连接";
    case kErrorBadPatchInfo: return u"错误的补丁文件信息";
    case kErrorCannotOpenFile: return u"无法打开文件";
    case kErrorDiskFull: return u"硬盘容量不足";
    case kErrorUpdateRunning: return u"此游戏的更新已在进行中";
    case kErrorFileRefused: return u"无法从更新服务器获取更新文件";
    case kErrorReleaseNotSigned: return u"更新服务器上的发布没有有效的发行商签名";
    case kErrorReleaseOutdated: return u"更新服务器上的发布比已安装的发布旧";
    case kErrorReleaseFileChanged: return u"下载的文件与发行商签名不符，已删除";
    case kErrorPublisherKeyInvalid: return u"此程序内置的发行商公钥无效，无法验证任何更新";
    case kErrorReleaseOtherChannel: return u"更新服务器上的发布属于另一个发布渠道";
    case kErrorRootRefused: return u"更新服务器上的信任根记录无效，无法验证任何更新";
    case kErrorReleaseFromFuture: return u"更新服务器上的发布签名时间晚于本机时间，请检查电脑的日期和时间";
    case kErrorReleaseExpired: return u"更新服务器上的发布已过期，请稍后再试，或检查电脑的日期和时间";
    case kErrorRootUnfinished: return u"更新服务器上的信任根记录较多，本次只验证了一部分，请再次运行更新以继续";
    default: return u"";
  }
}

struct PatchSession::Impl {
  explicit Impl(SessionContext& owner) : context(owner), http(owner.transfer) {}

  platform::Path InstalledVersionFile() const {
    return platform::GamePath(context.transfer.startDirectory, u"curpatchinfo.dat");
  }
  template <typename T>
  void Set(T SessionConfig::*field, T value) {
    std::lock_guard<std::mutex> hold(configLock);
    config.*field = std::move(value);
  }
  SessionConfig CopyConfig() {
    std::lock_guard<std::mutex> hold(configLock);
    return config;
  }
  // Fresh progress and no failure for a session that starts.
  void Reset() {
    progress.Reset(ReadInstalledVersion(InstalledVersionFile()));
    failure.Clear();
  }
  int Run(const SessionConfig& copy);

  SessionContext& context;
  // Set by the owner's thread; a session works on its own copy.
  std::mutex configLock;
  SessionConfig config;
  // Written by the session's threads, read by the owner.
  SessionProgress progress;
  FinishFlag finished;
  platform::FailureSlot failure;
  // Used by the session's threads; the owner only asks it to stop.
  net::CHttp http;
  std::thread sessionThread;
  std::atomic<bool> threadRunning{false};  // from Start until the thread procedure has returned
  std::mutex endLock;                      // with endWake: the thread's end for WaitForEnd
  std::condition_variable endWake;
};

int PatchSession::Impl::Run(const SessionConfig& copy) {
  std::lock_guard<std::mutex> session(context.sessionLock);
  // Every folder of the game is listed once for the whole session, however many names it resolves.
  platform::NameCaseScope folderNames;
  Reset();
  SessionRun run(copy, {context, http, progress, finished, failure});
  int code = 0;
  std::unique_ptr<platform::DirectoryLock> gameFolder;  // held until the thread leaves
  if (!TakeGameFolder(context.transfer.startDirectory, &gameFolder)) {
    RefuseBusyGameFolder(run);  // before anything is touched: the other session goes on undisturbed
    return 0;
  }
  try {
    code = RunSession(run);
  } catch (const std::exception& error) {
    EndUnexpectedly(run, std::string("unexpected error: ") + error.what());
  } catch (...) {
    EndUnexpectedly(run, "unexpected error");
  }
  run.DecideAtExit();
  return code;
}

// ---------- PatchSession ----------

PatchSession::PatchSession(SessionContext& context) : impl_(std::make_unique<Impl>(context)) {
  impl_->progress.currentVersion = ReadInstalledVersion(impl_->InstalledVersionFile());
}

PatchSession::~PatchSession() {
  SetFinished(1);
  Join();
  impl_->http.StopDownloadThread();
  impl_->progress.running = 0;
}

void PatchSession::SetListener(IPatchListener* listener) { impl_->Set(&SessionConfig::listener, listener); }
void PatchSession::SetDisplay(IPatchDisplay* display) { impl_->Set(&SessionConfig::display, display); }
void PatchSession::SetPatchServer(std::u16string_view host) {
  impl_->Set(&SessionConfig::host, std::u16string(host));
}
void PatchSession::SetPort(std::uint32_t port) { impl_->Set(&SessionConfig::port, port); }
void PatchSession::SetPatchDirectory(std::u16string_view directory) {
  impl_->Set(&SessionConfig::patchDirectory, std::u16string(directory));
}
void PatchSession::SetServer(const serverdir::ServerState& server) {
  impl_->Set(&SessionConfig::server, server);
  impl_->Set(&SessionConfig::standbyHost, server.standbyPatchServer);
  impl_->Set(&SessionConfig::mirrors, server.patchMirrors);
}
void PatchSession::SetStandbyPatchServer(std::u16string_view host) {
  impl_->Set(&SessionConfig::standbyHost, std::u16string(host));
}
void PatchSession::SetUseStandby(std::uint32_t use) { impl_->Set(&SessionConfig::useStandby, use); }
void PatchSession::SetTiming(const SessionTiming& timing) { impl_->Set(&SessionConfig::timing, timing); }
void PatchSession::SetTrustAnchor(const signing::TrustAnchor& anchor) {
  impl_->Set(&SessionConfig::trustAnchor, anchor);
}
void PatchSession::SetClockSkew(std::int64_t seconds) { impl_->Set(&SessionConfig::clockSkew, seconds); }
void PatchSession::SetReleaseChannel(std::string_view channel) {
  impl_->Set(&SessionConfig::releaseChannel, std::string(channel));
}
void PatchSession::SetUseDeltas(bool use) { impl_->Set(&SessionConfig::useDeltas, use); }
void PatchSession::SetDownloadLimits(const net::DownloadLimits& limits) {
  impl_->Set(&SessionConfig::downloads, limits);
}
void PatchSession::SetPatchMirrors(std::vector<std::u16string> hosts) {
  impl_->Set(&SessionConfig::mirrors, std::move(hosts));
}
void PatchSession::SetPaused(bool paused) { impl_->http.SetPaused(paused); }
bool PatchSession::IsPaused() const { return impl_->http.IsPaused(); }

void PatchSession::SetFinished(std::uint32_t finished) {
  impl_->finished.Set(finished);
  impl_->http.SetStopRequest(finished);
}
std::uint32_t PatchSession::IsFinished() const { return impl_->finished.Get(); }
std::uint32_t PatchSession::IsRunning() const { return impl_->progress.running; }

int PatchSession::SessionThread(const SessionConfig& copy) { return impl_->Run(copy); }

void PatchSession::Start() {
  Join();
  SetFinished(0);  // an earlier session's end is no stop of this one
  impl_->Reset();  // nor is its result the new one's, even before the thread has begun
  // The configuration is taken here, on the owner's thread: a setter called after Start returns
  // belongs to the next session, however late the new thread begins.
  impl_->threadRunning = true;
  impl_->sessionThread = platform::StartThread([this, copy = impl_->CopyConfig()] {
    SessionThread(copy);
    {
      std::lock_guard<std::mutex> hold(impl_->endLock);
      impl_->threadRunning = false;
    }
    impl_->endWake.notify_all();
  });
}

bool PatchSession::HasEnded() const { return !impl_->threadRunning; }

bool PatchSession::WaitForEnd(std::uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(impl_->endLock);
  return impl_->endWake.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return !impl_->threadRunning; });
}

void PatchSession::Join() {
  if (impl_->sessionThread.joinable()) impl_->sessionThread.join();
}

SessionResult PatchSession::Result() const { return impl_->progress.result; }
std::optional<platform::Failure> PatchSession::FirstFailure() const { return impl_->failure.Get(); }
bool PatchSession::SelfUpdateFailed() const { return impl_->progress.selfUpdateFailed; }
bool PatchSession::PatcherDownloaded() const { return impl_->progress.result == SessionResult::kNewPatcher; }
std::optional<std::uint64_t> PatchSession::DownloadedPlanBytes() const {
  if (!impl_->progress.downloading) return std::nullopt;
  return impl_->progress.planBytesFetched.load();
}
std::uint32_t PatchSession::CurrentVersion() const { return impl_->progress.currentVersion; }
std::uint32_t PatchSession::TargetVersion() const { return impl_->progress.targetVersion; }
int PatchSession::State() const { return impl_->progress.state; }
int PatchSession::SubState() const { return impl_->progress.subState; }

}  // namespace engine
