// Which bands of the progress window a new report touches: the window draws only those again.
#include "ui/progress/progress_layout.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(ProgressLayoutTest, OnlyTheLinesThatChangedAreDrawnAgain) {
  const ShownLines shown{u"正在下载补丁", u"文件进度(1K/4K)", u"总进度( 1/3 )  1.50M"};
  struct Case {
    ShownLines next;
    std::vector<uikit::Rect> areas;
  };
  const Case cases[] = {
      {shown, {}},
      {{u"正在下载补丁 .", shown.file, shown.total}, {LineArea(kMessageLine)}},
      {{shown.message, u"文件进度(2K/4K)", shown.total}, {LineArea(kFileLine)}},
      {{shown.message, u"文件进度(2K/4K)", u"总进度( 2/3 )  1.50M"}, {LineArea(kFileLine), LineArea(kTotalLine)}},
      {{shown.message, shown.file, u""}, {LineArea(kTotalLine)}},  // a cleared line is drawn away
  };
  for (const Case& c : cases) EXPECT_EQ(ChangedLineAreas(shown, c.next), c.areas) << c.areas.size();
}

}  // namespace
}  // namespace ui
