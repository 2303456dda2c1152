/*
 * Checks ProgressState, the holder of the progress window's texts: the frames of an animated line,
 * plus a file line and a total line, each with a bar fraction. The tests cover the first snapshot
 * and how SetFileProgress and SetTotalProgress treat missing text, zero or negative totals and the
 * setBar flag. They check that changes raise Generation, and that a Snapshot taken while another
 * thread calls SetAllFrames never mixes two writes.
 */
#include "ui/progress/progress_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A fresh state has frame 0 bare and frame 3 with " ..." appended, both lines empty and a zero
// fraction.
TEST(ProgressStateTest, StartsWithTheAnimatedDownloadLineOnly) {
  ui::ProgressTexts texts = ui::ProgressState().Snapshot();
  EXPECT_EQ(texts.frames[0], u"正在下载补丁");
  EXPECT_EQ(texts.frames[3], u"正在下载补丁 ...");
  EXPECT_EQ(texts.fileLine, u"");
  EXPECT_EQ(texts.totalLine, u"");
  EXPECT_EQ(texts.fileFraction, 0.0);
}

TEST(ProgressStateTest, ReportsSetBarsAndLinesByTheirOwnRules) {
  struct Case {
    std::optional<std::u16string_view> text;
    int current, total;
    bool setBar;
    std::u16string line;
    double fraction;
  };
  // Rows run in order on one state, so each row sees the line left by the one before: the second
  // keeps the first row's text while its fraction becomes 3/4 = 0.75, and the last, with total -1,
  // still yields 0.0.
  const Case cases[] = {
      {u"文件进度(1K/4K)", 1, 4, true, u"文件进度(1K/4K)", 0.25},
      {std::nullopt, 3, 4, true, u"文件进度(1K/4K)", 0.75},  // no text: the line stays
      {u"自动补丁更新完成", 0, 0, true, u"自动补丁更新完成", 0.0},  // total 0: no division
      {u"太旧", 9, 10, false, u"太旧", 0.0},                          // no bar change
      {std::nullopt, 5, -1, true, u"太旧", 0.0},
  };
  ui::ProgressState state;
  for (const Case& c : cases) {
    // Both setters get the same arguments, so the file and total lines are expected to follow
    // identical rules.
    state.SetFileProgress(c.text, c.current, c.total, c.setBar);
    state.SetTotalProgress(c.text, c.current, c.total, c.setBar);
    const ui::ProgressTexts texts = state.Snapshot();
    EXPECT_EQ(texts.fileLine, c.line);
    EXPECT_DOUBLE_EQ(texts.fileFraction, c.fraction);
    EXPECT_EQ(texts.totalLine, c.line);
    EXPECT_DOUBLE_EQ(texts.totalFraction, c.fraction);
  }
}

TEST(ProgressStateTest, EveryChangeMovesTheGeneration) {
  ui::ProgressState state;
  std::uint64_t seen = state.Generation();
  state.SetAllFrames(u"错误：无法和更新服务器建立连接");
  EXPECT_GT(state.Generation(), seen);
  const ui::ProgressTexts texts = state.Snapshot();
  for (const std::u16string& frame : texts.frames) EXPECT_EQ(frame, u"错误：无法和更新服务器建立连接");
  seen = state.Generation();
  // Even a call with no text and no bar change moves the generation.
  state.SetTotalProgress(std::nullopt, 0, 0, false);
  EXPECT_GT(state.Generation(), seen);
}

// The session thread replaces texts while the window reads them; every snapshot is whole.
TEST(ProgressStateTest, SnapshotsTakenWhileAnotherThreadWritesAreWhole) {
  ui::ProgressState state;
  const std::u16string a(300, u'甲');
  const std::u16string b(700, u'乙');
  state.SetAllFrames(a);
  // The writer alternates two strings of different lengths, so a torn copy would show frames that
  // disagree or match neither string.
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) state.SetAllFrames(i % 2 ? a : b);
  });
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    const ui::ProgressTexts texts = state.Snapshot();
    if (texts.frames[0] != texts.frames[3] || (texts.frames[0] != a && texts.frames[0] != b)) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
