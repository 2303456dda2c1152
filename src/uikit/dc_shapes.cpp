// The frames that the device context draws out of its own fills and raster operations, the
// same pixels on every window system.
#include "uikit/dc.h"

namespace uikit {

void Dc::DrawEdge(const Rect& r, Edge edge) {
  const bool raised = edge == Edge::kRaised;
  const Color outerLight = raised ? syscolor::kButtonFace : syscolor::kButtonShadow;
  const Color outerDark = raised ? Rgb(105, 105, 105) : syscolor::kButtonHighlight;
  const Color innerLight = raised ? syscolor::kButtonHighlight : Rgb(105, 105, 105);
  const Color innerDark = raised ? syscolor::kButtonShadow : syscolor::kButtonFace;
  auto frame = [this](Rect f, Color light, Color dark) {
    FillSolidRect({f.left, f.top, f.right - 1, f.top + 1}, light);
    FillSolidRect({f.left, f.top, f.left + 1, f.bottom - 1}, light);
    FillSolidRect({f.left, f.bottom - 1, f.right, f.bottom}, dark);
    FillSolidRect({f.right - 1, f.top, f.right, f.bottom}, dark);
  };
  frame(r, outerLight, outerDark);
  frame(r.Inflate(-1), innerLight, innerDark);
}

// Every other pixel of the frame inverted (XOR with white), so that drawing it again removes it.
void Dc::DrawFocusRect(const Rect& r) {
  if (r.IsEmpty()) return;
  Bitmap row = Bitmap::Create(r.Width(), 1, Rgb(0, 0, 0));
  for (int x = 0; x < r.Width(); x += 2) row.SetPixel(x, 0, Rgb(255, 255, 255));
  BitBlt(r.left, r.top, r.Width(), 1, row, 0, 0, Rop::kInvert);
  BitBlt(r.left, r.bottom - 1, r.Width(), 1, row, 0, 0, Rop::kInvert);
  if (r.Height() <= 3) return;
  Bitmap column = Bitmap::Create(1, r.Height() - 3, Rgb(0, 0, 0));
  for (int y = 0; y < r.Height() - 3; y += 2) column.SetPixel(0, y, Rgb(255, 255, 255));
  BitBlt(r.left, r.top + 2, 1, r.Height() - 3, column, 0, 0, Rop::kInvert);
  BitBlt(r.right - 1, r.top + 2, 1, r.Height() - 3, column, 0, 0, Rop::kInvert);
}

}  // namespace uikit
