// Helpers for data pack tests: a listener that records its calls, and packs written and read
// file by file so that a test states the pack it starts from and the pack it expects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pack/data_pack_tool.h"
#include "platform/files.h"

namespace packtest {

// Records every call as one line: "status|text|ok", "begin|text|ok|count", "file|text",
// "progress|bytes", "end|text|ok".
class RecordingListener : public pack::IArcCallback {
 public:
  void OnStatus(const char* text, int ok) override { Add("status|" + std::string(text) + "|" + std::to_string(ok)); }
  void OnBegin(const char* text, int ok, int count) override {
    Add("begin|" + std::string(text) + "|" + std::to_string(ok) + "|" + std::to_string(count));
  }
  void OnFile(const char* text) override { Add("file|" + std::string(text)); }
  void OnProgress(std::uint32_t bytes) override { Add("progress|" + std::to_string(bytes)); }
  void OnEnd(const char* text, int ok) override { Add("end|" + std::string(text) + "|" + std::to_string(ok)); }

  std::vector<std::string> calls;
  std::function<void(const std::string&)> onCall;  // runs after a call is recorded

 private:
  void Add(std::string call) {
    calls.push_back(std::move(call));
    if (onCall) onCall(calls.back());
  }
};

using NamedContent = std::pair<std::string, std::string>;  // pack name, content

// Writes Datas.sai/Datas.sac into directory: names enter the name area in the given order and
// the content file holds the files in contentOrder (indices into files).
void WritePack(const platform::Path& directory, const std::vector<NamedContent>& files,
               const std::vector<std::size_t>& contentOrder);

// A pack as read back: the files in index order (name, content); empty when unreadable. Fails
// the calling test when the entries are not sorted by hash, a hash does not match its name or
// an entry lies outside the content file.
std::vector<NamedContent> ReadPack(const platform::Path& directory);
std::vector<NamedContent> SortedByName(std::vector<NamedContent> files);

// Runs the tool once.
std::uint32_t RunTool(std::uint32_t mode, const std::string& source, const std::string& packDirectory,
                      pack::IArcCallback* listener = nullptr, pack::ReplaceStepHook hook = {});

}  // namespace packtest
