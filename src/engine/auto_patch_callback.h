// CAutoPatchCallback: forwards the data pack tool's progress to a patch listener while the apply
// stage merges resources into the pack.
#pragma once

#include <string>

#include "engine/patch_listener.h"
#include "pack/data_pack_tool.h"

namespace engine {

class CAutoPatchCallback : public pack::IArcCallback {
 public:
  explicit CAutoPatchCallback(IPatchListener* listener) : listener_(listener) {}

  // Error reports (ok = 0) go to OnStage; progress notices (ok != 0) are not forwarded.
  void OnStatus(const char* text, int ok) override;
  // ok != 0 starts counting: the file bar shows 0 of count.
  void OnBegin(const char* text, int ok, int count) override;
  void OnFile(const char* text) override;  // the name of the entry becomes the status line
  void OnProgress(std::uint32_t bytes) override;  // one more entry: "更新进度 %d/%d"
  void OnEnd(const char* text, int ok) override;

  // The text of the latest error report (ANSI code page); empty when there was none.
  const std::string& LastError() const { return lastError_; }

 private:
  void ForwardError(const char* text, int ok);

  int total_ = 0;
  int done_ = 0;
  std::string lastError_;
  IPatchListener* listener_;
};

}  // namespace engine
