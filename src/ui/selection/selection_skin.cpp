#include "ui/selection/selection_skin.h"

#include <map>

namespace ui::selection_skin {

const uikit::Bitmap& Bitmap(int resourceId) {
  static std::map<int, uikit::Bitmap> loaded;
  auto it = loaded.find(resourceId);
  if (it == loaded.end()) it = loaded.emplace(resourceId, uikit::Bitmap::Load(resourceId)).first;
  return it->second;
}

const uikit::Font& HeaderFont() {
  static const uikit::Font font(u"宋体", 16, 8, 400);
  return font;
}

const uikit::Font& ServerFont() {
  static const uikit::Font font(u"宋体", 12, 6, 400);
  return font;
}

// The longest prefix that fits with the ellipsis, found by halving: names are short, but a
// region list may hold a few hundred of them.
std::u16string FitText(const uikit::Dc& dc, std::u16string_view text, int width) {
  if (dc.GetTextExtent(text).cx <= width) return std::u16string(text);
  std::size_t fits = 0, tooLong = text.size();
  while (tooLong - fits > 1) {
    const std::size_t middle = (fits + tooLong) / 2;
    if (dc.GetTextExtent(std::u16string(text.substr(0, middle)) + u"…").cx <= width) {
      fits = middle;
    } else {
      tooLong = middle;
    }
  }
  return std::u16string(text.substr(0, fits)) + u"…";
}

void Copy(uikit::Dc& dc, int resourceId, int x, int y) {
  const uikit::Bitmap& bitmap = Bitmap(resourceId);
  dc.BitBlt(x, y, bitmap.Width(), bitmap.Height(), bitmap, 0, 0);
}

}  // namespace ui::selection_skin
