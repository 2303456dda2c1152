// How a patch session reports to its owner: IPatchListener for progress, stages and errors, and
// IPatchDisplay for the few things the apply stage shows directly (the unpacking text and the
// message boxes). Both are implemented by the owner (the main window, or patchctl); the session
// calls them on its own threads, so an implementation only stores what it gets or prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine {

// Error ids passed to OnError (texts in the owner's string table, see ErrorText).
enum ErrorId : unsigned {
  kErrorUnknown = 1,           // download worker could not be started
  kErrorNoConnection = 3,      // connection to the patch server failed
  kErrorBadPatchInfo = 5,      // patch version or patch information file not fetched (or unsafe)
  kErrorCannotOpenFile = 13,   // a local probe or downloaded file could not be opened
  kErrorDiskFull = 18,         // not enough free disk space for the plan
  kErrorUpdateRunning = 20,    // another session is updating the same game folder
  kErrorFileRefused = 21,      // the patch server refused a file for the whole retry window
  // Signed releases (only with the publisher's key):
  kErrorReleaseNotSigned = 30,    // release.sig or release.fresh missing, malformed or not signed by a trusted key
  kErrorReleaseOutdated = 31,     // signed earlier than records this install accepted (a replay, a frozen server)
  kErrorReleaseFileChanged = 32,  // a fetched file differs from its signed size and hash
  kErrorPublisherKeyInvalid = 33,  // the program's publisher keys are no keys: nothing is installed
  kErrorReleaseOtherChannel = 34,  // release.sig is signed for another channel's launchers
  kErrorRootRefused = 35,          // a root record fails the walk, or none is signed by the built-in keys
  kErrorReleaseFromFuture = 36,    // signed further after this computer's clock than the allowance
  kErrorReleaseExpired = 37,       // the freshness record has expired (on the standby server too)
  kErrorRootUnfinished = 38,       // more root records than one run walks: the next run goes on
};

// The Chinese text of an error id ("未知错误!" for 1, ...); empty for an unknown id.
std::u16string_view ErrorText(unsigned id);

// A file the download worker fetches, in the order it fetches them.
struct PlannedDownload {
  std::u16string_view name;  // "/" separates folders
  std::uint32_t size = 0;
};

// Where one file of the downloads stands.
struct DownloadedFile {
  std::uint32_t bytes = 0;  // on disk (bytes of an earlier run included)
  bool begun = false;       // a try of it has begun
  bool arrived = false;
};

// Where the downloads stand, in figures rather than the texts of the bars. Several files arrive
// at once; the file line follows the first of them in plan order that has not arrived.
struct DownloadProgress {
  std::size_t file = 0;                // index in the plan of the first file that has not arrived
  std::uint32_t fileBytes = 0;         // of that file on disk (bytes of an earlier run included)
  std::uint64_t planBytesFetched = 0;  // of every file of the plan
  bool complete = false;               // every file has arrived
  std::span<const DownloadedFile> files;  // each file of the plan (valid during the call)
};

class IPatchListener {
 public:
  virtual ~IPatchListener() = default;
  // A stage begins ("下载更新文件", "开始更新文件"); the main window ignores it.
  virtual void OnStage(std::u16string_view text) = 0;
  // Replaces the status line; an empty text clears it.
  virtual void OnStatus(std::u16string_view text) = 0;
  // File bar: with setBar the fraction becomes current/total (0 when total <= 0); a text, when
  // present, replaces the file line.
  virtual void OnFileProgress(std::optional<std::u16string_view> text, int current, int total,
                              bool setBar) = 0;
  // Total bar, same rules.
  virtual void OnTotalProgress(std::optional<std::u16string_view> text, int current, int total,
                               bool setBar) = 0;
  // The session ended with this text; "游戏不需要更新" means the game is current.
  virtual void OnFinished(std::u16string_view text) = 0;
  // A new patcher executable is on disk as "vovUdede.exe.p"; the owner restarts the patcher.
  virtual void OnPatcherDownloaded() = 0;
  virtual void OnError(unsigned id) = 0;
  // The work is held up and asked again: the text says so, why, and the attempt count, and is
  // shown in place of the animated line while it lasts. An empty text: the work goes on again,
  // and the animated line returns (also after an error that the work has got past).
  virtual void OnNotice(std::u16string_view /*text*/) {}
  // The downloads begin: the files with a size, in plan order (views valid during the call).
  virtual void OnDownloadPlan(std::span<const PlannedDownload> /*files*/) {}
  // With every progress report of the downloads, and once when the last file has arrived.
  virtual void OnDownloadProgress(const DownloadProgress& /*progress*/) {}
};

// What the apply and self-update stages show outside the listener.
class IPatchDisplay {
 public:
  virtual ~IPatchDisplay() = default;
  // "正在解压文件... %d / %d": written into every message frame and repainted at once.
  virtual void ShowUnpackText(std::u16string_view text) = 0;
  // A modal message box with a fixed text; returns when the player has closed it.
  virtual void ShowMessage(std::u16string_view text) = 0;
};

}  // namespace engine
