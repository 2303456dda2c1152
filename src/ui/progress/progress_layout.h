// Where the progress window draws its three lines, and which of them a new report touches: the
// window repaints only those (and the bars, which name their own changed part).
#pragma once

#include <string>
#include <vector>

#include "ui/progress/progress_state.h"
#include "uikit/geometry.h"

namespace ui {

inline constexpr uikit::Point kMessageLine{19, 106};
inline constexpr uikit::Point kFileLine{19, 55};
inline constexpr uikit::Point kTotalLine{19, 38};
inline constexpr int kProgressClientWidth = 508;
inline constexpr int kProgressClientHeight = 200;

// The texts on screen: the frame of the animated line in view and the two lines.
struct ShownLines {
  std::u16string message;
  std::u16string file;
  std::u16string total;
  friend bool operator==(const ShownLines&, const ShownLines&) = default;
};

ShownLines LinesOf(const ProgressTexts& texts, int frame);
// The band a line's text may cover: from the window's left edge to its right, one line high.
uikit::Rect LineArea(uikit::Point at);
// The bands of the lines that differ between what is shown and what is to be shown.
std::vector<uikit::Rect> ChangedLineAreas(const ShownLines& shown, const ShownLines& next);

}  // namespace ui
