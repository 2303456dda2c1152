// The skin pieces the selection controls draw with, loaded once for the life of the process:
// bitmaps by resource number, the header and server fonts, and their colours.
#pragma once

#include <string>
#include <string_view>

#include "uikit/bitmap.h"
#include "uikit/dc.h"
#include "uikit/geometry.h"

namespace ui::selection_skin {

inline constexpr uikit::Color kHeaderColor = uikit::Rgb(255, 200, 0);
inline constexpr uikit::Color kSelectedColor = uikit::Rgb(255, 160, 16);
inline constexpr uikit::Color kRecommendColor = uikit::Rgb(255, 255, 0);
inline constexpr uikit::Color kServerColor = uikit::syscolor::kButtonHighlight;
inline constexpr uikit::Color kThumbColor = uikit::Rgb(150, 104, 32);
inline constexpr uikit::Color kThumbEdgeColor = uikit::Rgb(255, 200, 0);

const uikit::Bitmap& Bitmap(int resourceId);
const uikit::Font& HeaderFont();  // "宋体" 16 × 8
const uikit::Font& ServerFont();  // "宋体" 12 × 6
// The text as it fits in `width` pixels in the dc's font: whole, or cut with "…" at its end.
std::u16string FitText(const uikit::Dc& dc, std::u16string_view text, int width);
// Copies the bitmap at its natural size to (x, y).
void Copy(uikit::Dc& dc, int resourceId, int x, int y);

}  // namespace ui::selection_skin
