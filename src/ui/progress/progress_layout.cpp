#include "ui/progress/progress_layout.h"

namespace ui {
namespace {

// The dialogs' 12-pixel face with its ascent and descent; the next line starts below it.
constexpr int kLineHeight = 17;

}  // namespace

ShownLines LinesOf(const ProgressTexts& texts, int frame) {
  return {texts.frames[static_cast<std::size_t>(frame) % texts.frames.size()], texts.fileLine, texts.totalLine};
}

uikit::Rect LineArea(uikit::Point at) { return {0, at.y, kProgressClientWidth, at.y + kLineHeight}; }

std::vector<uikit::Rect> ChangedLineAreas(const ShownLines& shown, const ShownLines& next) {
  std::vector<uikit::Rect> areas;
  if (shown.message != next.message) areas.push_back(LineArea(kMessageLine));
  if (shown.file != next.file) areas.push_back(LineArea(kFileLine));
  if (shown.total != next.total) areas.push_back(LineArea(kTotalLine));
  return areas;
}

}  // namespace ui
