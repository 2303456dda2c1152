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

void Copy(uikit::Dc& dc, int resourceId, int x, int y) {
  const uikit::Bitmap& bitmap = Bitmap(resourceId);
  dc.BitBlt(x, y, bitmap.Width(), bitmap.Height(), bitmap, 0, 0);
}

}  // namespace ui::selection_skin
