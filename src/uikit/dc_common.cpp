// What a device context keeps the same way on every window system: the colours, the background
// mode, the font and the clip its drawing uses.
#include "uikit/dc.h"

#include <utility>

#include "uikit/surface_state_private.h"

namespace uikit {

Font::Font() : Font(u"宋体", 12) {}
Font::Font(std::u16string face, int height, int width, int weight)
    : face_(std::move(face)), height_(height), width_(width), weight_(weight) {}

Color Dc::SetTextColor(Color color) { return std::exchange(StateOf(*this).textColor, color); }
Color Dc::GetTextColor() const { return StateOf(*this).textColor; }
BkMode Dc::SetBkMode(BkMode mode) { return std::exchange(StateOf(*this).bkMode, mode); }
Color Dc::SetBkColor(Color color) { return std::exchange(StateOf(*this).bkColor, color); }
void Dc::SetFont(const Font& font) { StateOf(*this).font = font; }

void Dc::IntersectClipRect(const Rect& rect) {
  DcState& d = StateOf(*this);
  d.clip = d.clip.Intersect(rect);
}
Rect Dc::GetClipBox() const { return StateOf(*this).clip; }

}  // namespace uikit
