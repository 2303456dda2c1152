// The patcher's self-update: a newer patcher executable is fetched as "vovUdede.exe.p" on a thread
// of its own while the step machine watches the transfer.
#include <system_error>

#include "engine/session_impl.h"
#include "platform/text.h"

namespace engine {
namespace {

void ReportSelfUpdateProgress(void* context, std::uint32_t done, std::uint32_t total) {
  auto* session = static_cast<PatchSession::Impl*>(context);
  const std::u16string text = MegabyteText(u"正在更新补丁程序，%d.%dM / %d.%dM", done, total);
  session->FileProgress(text, static_cast<int>(done), static_cast<int>(total), true);
}

// The transfer client offers the size of the patcher download to the progress display only under
// its plain name, which names the same file when the start directory is the current one.
std::u16string PatcherDownloadPath(const platform::Path& local) {
  std::error_code error;
  if (std::filesystem::equivalent(local.parent_path(), platform::CurrentDirectory(), error)) {
    return u"vovUdede.exe.p";
  }
  return platform::PathToWide(local);
}

}  // namespace

void PatchSession::Impl::StartSelfUpdate() {
  try {
    selfUpdateThread = std::thread([this] { SelfUpdateThread(); });
  } catch (const std::system_error&) {
    selfUpdateFailed = true;  // no thread: the session idles like after a failed download
    selfUpdateDone = true;
  }
  SetState(kStatePatch, kSubStateSelfUpdate);
}

void PatchSession::Impl::SelfUpdateThread() {
  try {
    DownloadNewPatcher();
  } catch (...) {
    http.SetProgressCallback(nullptr, nullptr);
    selfUpdateFailed = true;
    selfUpdateDone = true;
  }
}

void PatchSession::Impl::DownloadNewPatcher() {
  const platform::Path local = LocalPath(u"vovUdede.exe.p");
  const bool probed = platform::File::Open(local, platform::File::Mode::Create).has_value();
  if (!probed) {
    Message(u"vovUdede.exe.p文件无法创建，请确保磁盘有足够的空间，或者没有其他进程在使用该文件");
  }
  std::u16string url = ServerUrl(patcherExecutableName);
  http.SetProgressCallback(&ReportSelfUpdateProgress, this);
  const bool fetched = http.DownloadFile(url, PatcherDownloadPath(local)) == 1;
  http.SetProgressCallback(nullptr, nullptr);
  // An empty or short file is no executable; left in place, the next start would install it.
  const std::uint64_t length = platform::FileLength(local).value_or(0);
  const std::uint32_t expected = http.GetProgressTotal();
  if (!fetched || length == 0 || length < expected) {
    if (probed) platform::DeleteFile(local);  // a file this session did not make stays
    selfUpdateFailed = true;
    selfUpdateDone = true;
    return;
  }
  if (!CheckSignedFile(patcherExecutableName, local)) {  // never handed over
    selfUpdateFailed = true;
    selfUpdateDone = true;
    return;
  }
  FileProgress(u"自动补丁更新完成", 0, 0, true);
  patcherDownloaded = true;
  selfUpdateDone = true;
  if (listener) listener->OnPatcherDownloaded();
}

void PatchSession::Impl::WaitPatcherDownload() {
  currentFileSize = http.GetProgressTotal();
  if (selfUpdateDone || currentFileSize == 0) {
    PauseUnlessFinished(20);  // nothing to watch (yet, or any more)
    return;
  }
  http.WaitForProgress(20);
  currentFileBytes = http.GetDownloadedBytes();
  if (currentFileBytes != currentFileSize) return;
  currentFileBytes = 0;
  currentFileSize = 0;
  downloadsComplete = 1;
  PauseUnlessFinished(20);
}

}  // namespace engine
