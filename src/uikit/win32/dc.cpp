/*
 * Draws into a Bitmap through a Dc, whose Impl holds the clip rectangle, colours, font and
 * background mode. Every drawing call first runs Prepare, which loads that state into the bitmap's
 * own HDC, so state left there by another Dc has no effect. Each operation limits itself to the
 * clip and records its area with Touch. When the Impl is destroyed, it flushes GDI and passes the
 * touched area to onRelease; the dialog's client Dc uses this to copy exactly those pixels to the
 * screen.
 */
#include "uikit/dc.h"

#include <utility>

#include "uikit/win32/surface_private.h"

namespace uikit {
namespace {

Rect Bounds(const Bitmap& b) { return {0, 0, b.Width(), b.Height()}; }

DWORD RasterOperation(Rop rop) {
  switch (rop) {
    case Rop::kCopy: return SRCCOPY;
    case Rop::kInvert: return SRCINVERT;
    case Rop::kAnd: return SRCAND;
  }
  // Any Rop value not listed falls back to a plain copy.
  return SRCCOPY;
}

// An unscaled copy touches only the pixels whose source lies inside the source bitmap; the
// rectangles are cut to that here, so the rule holds whatever the driver does at the edges.
void Copy(Dc::Impl& d, Rect to, const Bitmap& src, int sx, int sy, Rop rop) {
  if (src.IsEmpty()) return;
  const int dx = sx - to.left, dy = sy - to.top;
  // For example, with to = (10,10)-(30,30), sx = sy = 0 and a 15×15 source, dx = dy = -10. The
  // source bounds shift to (10,10)-(25,25), so the area is (10,10)-(25,25), further cut by the
  // clip, and its source corner is area.left + dx = 0.
  const Rect area = to.Intersect(Bounds(src).Offset(-dx, -dy)).Intersect(d.clip);
  if (area.IsEmpty()) return;
  ::BitBlt(d.Prepare(), area.left, area.top, area.Width(), area.Height(), src.impl()->dc, area.left + dx,
           area.top + dy, RasterOperation(rop));
  d.Touch(area);
}

// Each destination pixel takes the nearest source pixel (COLORONCOLOR: no blending).
void Stretch(Dc::Impl& d, Rect to, const Bitmap& src, Rect from, Rop rop) {
  // Unlike Copy, the rectangles are not cut here: the clip region selected by Prepare limits the
  // pixels, and the whole destination rectangle is reported as touched.
  if (src.IsEmpty() || to.IsEmpty() || from.IsEmpty()) return;
  HDC dc = d.Prepare();
  ::StretchBlt(dc, to.left, to.top, to.Width(), to.Height(), src.impl()->dc, from.left, from.top, from.Width(),
               from.Height(), RasterOperation(rop));
  d.Touch(to);
}

}  // namespace

Dc::Impl::Impl(Bitmap bitmap, Rect clipRect)
    : DcState(clipRect.Intersect(Bounds(bitmap))), target(std::move(bitmap)) {}

Dc::Impl::~Impl() {
  ::GdiFlush();
  if (onRelease && !touched.IsEmpty()) onRelease(touched);
}

HDC Dc::Impl::Prepare() const {
  HDC dc = target.impl()->dc;
  // SelectClipRgn keeps its own copy of the region, so the handle can be deleted right away.
  HRGN region = ::CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
  ::SelectClipRgn(dc, region);
  ::DeleteObject(region);
  ::SetTextColor(dc, textColor);
  ::SetBkColor(dc, bkColor);
  ::SetBkMode(dc, bkMode == BkMode::kTransparent ? TRANSPARENT : OPAQUE);
  ::SelectObject(dc, FontHandle(font));
  ::SetStretchBltMode(dc, COLORONCOLOR);
  ::SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  return dc;
}

DcState& StateOf(const Dc& dc) { return *dc.impl(); }

Dc::Dc(Bitmap& target) : impl_(std::make_unique<Impl>(target, Bounds(target))) {}
Dc::Dc(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Dc::~Dc() = default;
Dc::Dc(Dc&&) noexcept = default;
Dc& Dc::operator=(Dc&&) noexcept = default;

Size Dc::GetSize() const { return {impl_->target.Width(), impl_->target.Height()}; }

void Dc::BitBlt(int x, int y, int w, int h, const Bitmap& src, int sx, int sy, Rop rop) {
  Copy(*impl_, Rect::FromSize(x, y, w, h), src, sx, sy, rop);
}

void Dc::BitBlt(int x, int y, int w, int h, const Dc& src, int sx, int sy, Rop rop) {
  Copy(*impl_, Rect::FromSize(x, y, w, h), src.impl_->target, sx, sy, rop);
}

void Dc::StretchBlt(int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh, Rop rop) {
  Stretch(*impl_, Rect::FromSize(x, y, w, h), src, Rect::FromSize(sx, sy, sw, sh), rop);
}

void Dc::StretchBlt(int x, int y, int w, int h, const Dc& src, int sx, int sy, int sw, int sh, Rop rop) {
  Stretch(*impl_, Rect::FromSize(x, y, w, h), src.impl_->target, Rect::FromSize(sx, sy, sw, sh), rop);
}

void Dc::FillSolidRect(const Rect& rect, Color color) {
  const Rect area = rect.Intersect(impl_->clip);
  if (area.IsEmpty()) return;
  HDC dc = impl_->Prepare();
  ::SetBkColor(dc, color);
  const RECT r = ToRect(area);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  impl_->Touch(area);
}

Color Dc::GetPixel(int x, int y) const { return impl_->target.GetPixel(x, y); }

void Dc::DrawTextAt(int x, int y, std::u16string_view text) {
  if (text.empty()) return;
  ::TextOutW(impl_->Prepare(), x, y, WideChars(text), WideLength(text));
  // The touched area is measured with the same font and state, because GetTextExtent runs Prepare
  // again.
  const Size size = GetTextExtent(text);
  impl_->Touch(Rect::FromSize(x, y, size.cx, size.cy));
}

// The flags have the system's own values; a prefix character is text like any other.
void Dc::DrawTextIn(std::u16string_view text, const Rect& rect, unsigned flags) {
  if (text.empty()) return;
  RECT r = ToRect(rect);
  ::DrawTextW(impl_->Prepare(), WideChars(text), WideLength(text), &r, flags | DT_NOPREFIX);
  // With kTextNoClip the text may spill past the rectangle, so the whole clip is reported as
  // touched instead.
  impl_->Touch(flags & kTextNoClip ? impl_->clip : rect);
}

Size Dc::GetTextExtent(std::u16string_view text) const {
  if (text.empty()) return {0, 0};
  SIZE size{};
  ::GetTextExtentPoint32W(impl_->Prepare(), WideChars(text), WideLength(text), &size);
  return {size.cx, size.cy};
}

}  // namespace uikit
