// A patch session against the in-process HTTP server, with every report recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/patch_info.h"
#include "engine/patch_listener.h"
#include "engine/patch_session.h"
#include "net/download_record.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace enginetest {

// One report of the session, in the order received.
struct Event {
  // "stage", "status", "file", "total", "finished", "patcher", "error", "notice", "unpack", "message"
  std::string kind;
  std::u16string text;
  bool hasText = true;
  int current = 0;
  int total = 0;
  bool setBar = false;
  unsigned id = 0;
};

class RecordingListener : public engine::IPatchListener, public engine::IPatchDisplay {
 public:
  void OnStage(std::u16string_view text) override { Add({"stage", std::u16string(text)}); }
  void OnStatus(std::u16string_view text) override { Add({"status", std::u16string(text)}); }
  void OnFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override {
    Add({"file", std::u16string(text.value_or(u"")), text.has_value(), current, total, setBar});
  }
  void OnTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override {
    Add({"total", std::u16string(text.value_or(u"")), text.has_value(), current, total, setBar});
  }
  void OnFinished(std::u16string_view text) override {
    if (onFinished) onFinished();
    Add({"finished", std::u16string(text)});
  }
  void OnPatcherDownloaded() override { Add({"patcher", u""}); }
  void OnError(unsigned id) override {
    Event event{"error", u""};
    event.id = id;
    Add(event);
  }
  void OnNotice(std::u16string_view text) override { Add({"notice", std::u16string(text)}); }
  void OnDownloadProgress(const engine::DownloadProgress& progress) override {
    std::lock_guard<std::mutex> hold(lock_);
    downloads_.push_back({progress.file, progress.fileBytes, progress.planBytesFetched, progress.complete,
                          std::vector<engine::DownloadedFile>(progress.files.begin(), progress.files.end())});
  }
  void ShowUnpackText(std::u16string_view text) override { Add({"unpack", std::u16string(text)}); }
  void ShowMessage(std::u16string_view text) override { Add({"message", std::u16string(text)}); }

  // One OnDownloadProgress, its files copied.
  struct Downloading {
    std::size_t file;
    std::uint32_t fileBytes;
    std::uint64_t planBytesFetched;
    bool complete;
    std::vector<engine::DownloadedFile> files;
  };

  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
    downloads_.clear();
  }
  std::vector<Downloading> Downloads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return downloads_;
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<Event> Of(const std::string& kind) const;
  std::vector<unsigned> Errors() const;
  std::vector<std::u16string> Texts(const std::string& kind) const;

  std::function<void()> onFinished;  // runs on the session thread before OnFinished is recorded

 private:
  void Add(Event event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex lock_;
  std::vector<Event> events_;
  std::vector<Downloading> downloads_;
};

// Bytes of a patchinfo.pfo for records of (version, items of (name, size)).
struct ItemSpec {
  std::string name;
  std::uint32_t size;
};
std::string PatchInfoBytes(const std::vector<std::pair<std::uint32_t, std::vector<ItemSpec>>>& records);

std::string PatchVersionIni(const std::string& version, const std::string& executable);

class SessionTest : public testsupport::Sandbox {
 protected:
  void SetUp() override;

  // Serves a file below the patch directory ("" for none).
  void Serve(const std::string& name, std::string bytes, const std::string& directory = "");
  // A session configured for the server (host, patch directory, short pauses).
  std::unique_ptr<engine::PatchSession> MakeSession(const std::u16string& directory = u"");
  // The timing MakeSession gives: short pauses.
  static engine::SessionTiming Timing();
  // Runs a session to its end on this thread.
  void RunToEnd(engine::PatchSession& session);
  // Runs the session on its own thread until done() holds (or the session finished), then
  // stops and joins it. False when done() never held within a generous bound.
  bool RunUntil(engine::PatchSession& session, const std::function<bool()>& done);
  // The text of the session's first failure, or "(none)".
  static std::string FailureText(const engine::PatchSession& session);

  // Makes Datas.sai/Datas.sac in the game directory from (relative path, content) pairs.
  void BuildPack(const std::vector<std::pair<std::string, std::string>>& files);
  // The content of a pack entry by its stored name ("SUB\\A.DAT"); nullopt when absent.
  std::optional<std::string> PackContent(const std::string& name) const;

  // Serves a patch file and returns its item for the patch information.
  ItemSpec Publish(const std::string& name, const std::string& bytes);
  // Patch information updating 7 to 9 with these items; the game is at 7.
  void PublishUpdate(const std::vector<ItemSpec>& items);

  void SetInstalledVersion(std::uint32_t version);
  std::uint32_t InstalledVersion() const;
  // Writes download.ifo for target with one record per (name, bytes done, total, finished).
  struct RecordSpec {
    std::string name;
    std::uint32_t bytesDone;
    std::uint32_t total;
    std::uint8_t finished;
  };
  void WriteResumeFile(std::uint32_t target, const std::vector<RecordSpec>& records);
  std::u16string TemporaryPath(const std::string& name) const;

  engine::SessionContext context;
  testsupport::TestHttpServer server;
  RecordingListener listener;
};

net::DownloadRecord RecordAt(const std::string& ifoBytes, std::uint32_t index);

}  // namespace enginetest
