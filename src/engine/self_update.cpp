// The patcher's self-update: a newer patcher executable is fetched as "vovUdede.exe.p" on a thread
// of its own while the step machine watches the transfer.
#include "engine/self_update.h"

#include <system_error>

#include "platform/text.h"
#include "platform/thread.h"

namespace engine {
namespace {

void ReportSelfUpdateProgress(void* context, std::uint32_t done, std::uint32_t total) {
  auto* run = static_cast<SessionRun*>(context);
  const std::u16string text = MegabyteText(u"正在更新补丁程序，%d.%dM / %d.%dM", done, total);
  run->FileProgress(text, static_cast<int>(done), static_cast<int>(total), true);
}

// The transfer client offers the size of the patcher download to the progress display only under
// its plain name, which names the same file when the start directory is the current one.
// A patcher executable is a few megabytes; this bounds what a broken server can make it write.
constexpr std::uint64_t kPatcherMaxBytes = 512u << 20;

std::u16string PatcherDownloadPath(const platform::Path& local) {
  std::error_code error;
  if (std::filesystem::equivalent(local.parent_path(), platform::CurrentDirectory(), error)) {
    return net::kNewPatcherFileName;
  }
  return platform::PathToWide(local);
}

}  // namespace

void SelfUpdate::Start(const std::u16string& executableName) {
  executableName_ = executableName;
  try {
    thread_ = platform::StartThread([this] { Thread(); });
  } catch (const std::system_error& error) {
    // No thread: the session idles like after a failed download.
    End(false, {"cannot start the self-update thread", "", "", error.code()});
  }
  run_.SetState(kStatePatch, kSubStateSelfUpdate);
}

void SelfUpdate::Join() {
  if (thread_.joinable()) thread_.join();
}

void SelfUpdate::Thread() {
  try {
    Download();
  } catch (const std::exception& error) {
    run_.http().SetProgressCallback(nullptr, nullptr);
    End(false, {std::string("unexpected error: ") + error.what(), "", "", {}});
  } catch (...) {
    run_.http().SetProgressCallback(nullptr, nullptr);
    End(false, {"unexpected error", "", "", {}});
  }
}

void SelfUpdate::End(bool downloaded, platform::Failure failure) {
  if (!downloaded) {
    run_.Fail(std::move(failure));
    run_.progress().selfUpdateFailed = true;
  }
  run_.Decide(downloaded ? SessionResult::kNewPatcher : SessionResult::kFailed);
  done_ = true;
}

void SelfUpdate::Download() {
  const platform::Path local = run_.LocalPath(net::kNewPatcherFileName);
  const bool probed = platform::File::Open(local, platform::File::Mode::Create).has_value();
  if (!probed) {
    run_.Fail({"cannot create", run_.Shown(local), "", platform::LastSystemError()});
    run_.Message(u"vovUdede.exe.p文件无法创建，请确保磁盘有足够的空间，或者没有其他进程在使用该文件");
  }
  net::CHttp& http = run_.http();
  http.SetProgressCallback(&ReportSelfUpdateProgress, &run_);
  const bool fetched =
      run_.FetchSmallFile(executableName_, platform::PathFromWide(PatcherDownloadPath(local)), {kPatcherMaxBytes});
  http.SetProgressCallback(nullptr, nullptr);
  // An empty or short file is no executable; left in place, the next start would install it.
  const std::uint64_t length = platform::FileLength(local).value_or(0);
  const std::uint32_t expected = http.GetProgressTotal();
  if (!fetched || length == 0 || length < expected) {
    if (probed) platform::EraseFile(local);  // a file this session did not make stays
    const std::string address = platform::WideToUtf8(run_.ServerUrl(executableName_));
    End(false, {"an empty or incomplete patcher from", address, "", {}});
    return;
  }
  if (!release_.CheckFile(executableName_, local)) {  // never handed over
    End(false, {});
    return;
  }
  run_.FileProgress(u"自动补丁更新完成", 0, 0, true);
  End(true, {});
  run_.PatcherDownloaded();
}

void SelfUpdate::Wait() {
  currentFileSize_ = run_.http().GetProgressTotal();
  if (done_ || currentFileSize_ == 0) {
    run_.PauseUnlessFinished(20);  // nothing to watch (yet, or any more)
    return;
  }
  run_.http().WaitForProgress(20);
  currentFileBytes_ = run_.http().GetDownloadedBytes();
  if (currentFileBytes_ != currentFileSize_) return;
  currentFileBytes_ = 0;
  currentFileSize_ = 0;
  run_.PauseUnlessFinished(20);
}

}  // namespace engine
