// The data pack tool's reports as the patch listener sees them.
#include <gtest/gtest.h>

#include "engine/auto_patch_callback.h"
#include "platform/text.h"

namespace engine {
namespace {

// Each report as one line: "kind|text|current|total|setBar".
class LineListener : public IPatchListener {
 public:
  void OnStage(std::u16string_view text) override { Add("stage", text); }
  void OnStatus(std::u16string_view text) override { Add("status", text); }
  // A missing text is recorded as "<null>", so an absent text can be told from an empty one in the
  // expected lines.
  void OnFileProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override {
    Add("file", text ? *text : u"<null>", current, total, setBar);
  }
  void OnTotalProgress(std::optional<std::u16string_view> text, int current, int total, bool setBar) override {
    Add("total", text ? *text : u"<null>", current, total, setBar);
  }
  void OnFinished(std::u16string_view text) override { Add("finished", text); }
  void OnPatcherDownloaded() override { Add("patcher", u""); }
  // The error id goes into the current field; text and total stay empty and zero.
  void OnError(unsigned id) override { Add("error", u"", static_cast<int>(id)); }

  std::vector<std::string> lines;

 private:
  // Reports without numbers take the defaults, so they always end in "|0|0|-".
  void Add(const char* kind, std::u16string_view text, int current = 0, int total = 0, bool bar = false) {
    lines.push_back(std::string(kind) + "|" + platform::WideToUtf8(text) + "|" + std::to_string(current) +
                    "|" + std::to_string(total) + "|" + (bar ? "bar" : "-"));
  }
};

TEST(AutoPatchCallbackTest, ForwardsErrorsAndCountsEntries) {
  LineListener listener;
  CAutoPatchCallback callback(&listener);
  // The expected lines show the rule: a status or end whose number is nonzero is dropped, and one
  // with zero is forwarded as a stage. OnBegin sends its text with the total and the bar set.
  // OnFile's ANSI name arrives as a status in UTF-16. Each OnProgress adds one entry whatever its
  // argument, so 100 then 5 give 1/2 and 2/2.
  callback.OnStatus("Creating the file list", 1);  // progress notices are not forwarded
  callback.OnStatus("Error:data is not path[x]", 0);
  callback.OnBegin("Begins", 1, 2);
  callback.OnFile(platform::WideToAnsi(u"Updating新\\檔案.DAT").c_str());
  callback.OnProgress(100);
  callback.OnProgress(5);
  callback.OnEnd("Done", 1);
  callback.OnEnd("Error: creating index file failed[]", 0);
  callback.OnBegin(nullptr, 1, 1);
  EXPECT_EQ(listener.lines, (std::vector<std::string>{
                                "stage|Error:data is not path[x]|0|0|-",
                                "file|Begins|0|2|bar",
                                "status|Updating新\\檔案.DAT|0|0|-",
                                "file|更新进度 1/2|1|2|bar",
                                "file|更新进度 2/2|2|2|bar",
                                "stage|Error: creating index file failed[]|0|0|-",
                                "file|<null>|0|1|bar",
                            }));
}

TEST(AutoPatchCallbackTest, ProgressWithoutBeginStillReports) {
  LineListener listener;
  CAutoPatchCallback callback(&listener);
  // With no OnBegin the total is still 0, so the first entry reads 1/0.
  callback.OnProgress(1);
  EXPECT_EQ(listener.lines, std::vector<std::string>{"file|更新进度 1/0|1|0|bar"});
  // A null listener is allowed; every call must then do nothing.
  CAutoPatchCallback silent(nullptr);
  silent.OnBegin("Begins", 1, 3);
  silent.OnProgress(1);  // no listener: nothing to call, nothing to crash
}

TEST(ErrorTextTest, EveryIdOfTheSessionHasItsText) {
  EXPECT_EQ(ErrorText(kErrorUnknown), u"未知错误!");
  EXPECT_EQ(ErrorText(kErrorNoConnection), u"无法和更新服务器建立连接");
  EXPECT_EQ(ErrorText(kErrorBadPatchInfo), u"错误的补丁文件信息");
  EXPECT_EQ(ErrorText(kErrorCannotOpenFile), u"无法打开文件");
  EXPECT_EQ(ErrorText(kErrorDiskFull), u"硬盘容量不足");
  // An id without a text gives an empty string.
  EXPECT_EQ(ErrorText(2), u"");
}

}  // namespace
}  // namespace engine
