/*
 * Implements drawing contexts on cairo RGB24 image surfaces: the Impl holds a referenced target
 * surface, a clip already cut to the surface bounds, and the font, colours and background mode.
 * Blits, fills and GetPixel read and write 32-bit words straight in the surface rows. They call
 * cairo_surface_flush before and cairo_surface_mark_dirty after, so cairo's own drawing stays in
 * step with them. Text is laid out by Pango and drawn through a cairo context clipped to the clip.
 * Each drawing call reports the area it changed through Touch, and when the Impl is destroyed a
 * non-empty touched area goes to onRelease, which a dialog's client DC uses to queue a redraw.
 */
#include "uikit/dc.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/text.h"
#include "uikit/gtk/surface_private.h"

namespace uikit {
namespace {

// The row address is the data pointer plus y times the stride, because rows may be padded past
// width times 4 bytes; y is not checked, and callers pass only rows inside the surface.
std::uint32_t* Row(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
}

// Packs into RGB24's word layout with the unused top byte set: red 0x12, green 0x34 and blue 0x56
// give 0xFF123456.
std::uint32_t ToPixel(Color c) {
  return 0xFF000000u | (RedOf(c) << 16) | (GreenOf(c) << 8) | BlueOf(c);
}

Rect Bounds(cairo_surface_t* s) {
  return {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
}

// Raster operations work on whole pixel words and force the top byte to FF afterwards; a value
// outside the three cases leaves dst unchanged.
std::uint32_t Combine(std::uint32_t dst, std::uint32_t src, Rop rop) {
  switch (rop) {
    case Rop::kCopy: return src | 0xFF000000u;
    case Rop::kInvert: return (dst ^ src) | 0xFF000000u;
    case Rop::kAnd: return (dst & src) | 0xFF000000u;
  }
  return dst;
}

// One row of a copy without scaling: source and destination pixels in step.
void CopyRow(std::uint32_t* out, const std::uint32_t* in, int count, Rop rop) {
  // Gives the same per-pixel result as Combine, with the switch taken once per row instead of once
  // per pixel.
  switch (rop) {
    case Rop::kCopy:
      for (int i = 0; i < count; ++i) out[i] = in[i] | 0xFF000000u;
      return;
    case Rop::kInvert:
      for (int i = 0; i < count; ++i) out[i] = (out[i] ^ in[i]) | 0xFF000000u;
      return;
    case Rop::kAnd:
      for (int i = 0; i < count; ++i) out[i] = (out[i] & in[i]) | 0xFF000000u;
      return;
  }
}

// The pixel loops behind BitBlt and StretchBlt: each destination pixel takes the nearest source
// pixel; destination pixels whose source lies outside the source are left alone. A copy at 1:1
// (every BitBlt, most of the skin's StretchBlt) reads its rows straight along.
void Blit(Dc::Impl& d, Rect to, cairo_surface_t* src, Rect from, Rop rop) {
  if (to.IsEmpty() || from.IsEmpty() || !src) return;
  // Only pixels inside the destination, the DC's clip and the target's bounds are ever written.
  const Rect area = to.Intersect(d.clip).Intersect(Bounds(d.target));
  if (area.IsEmpty()) return;
  // Copying a surface onto itself: read from a snapshot so overlapping areas stay right.
  cairo_surface_t* source = src;
  if (src == d.target) {
    // The snapshot has the whole source's size, so row and column indexes stay the same as in src;
    // it is destroyed at the end.
    source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Bounds(src).right, Bounds(src).bottom);
    cairo_t* cr = cairo_create(source);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Flushing puts any pending cairo drawing into the pixel data before raw rows are read or
  // written.
  cairo_surface_flush(source);
  cairo_surface_flush(d.target);
  const Rect srcBounds = Bounds(source);
  if (to.Width() == from.Width() && to.Height() == from.Height()) {
    const int dx = from.left - to.left, dy = from.top - to.top;
    // Destination (x, y) reads source (x + dx, y + dy). With to at (10,20) and from at (0,5), dx
    // is -10 and dy is -15; shifting a 100-wide source by (10,15) spans x 10 to 110, the only
    // columns whose source pixel exists.
    const Rect copied = area.Intersect(srcBounds.Offset(-dx, -dy));
    for (int y = copied.top; y < copied.bottom; ++y) {
      CopyRow(Row(d.target, y) + copied.left, Row(source, y + dy) + copied.left + dx, copied.Width(), rop);
    }
  } else {
    for (int y = area.top; y < area.bottom; ++y) {
      // Nearest row by integer scaling, widened to long long against overflow: with to 20 rows
      // high and from 10, offset 7 maps to 7*10/20 = 3; rows that fall outside the source are
      // skipped.
      const int sy = from.top + static_cast<int>(static_cast<long long>(y - to.top) * from.Height() / to.Height());
      if (sy < srcBounds.top || sy >= srcBounds.bottom) continue;
      std::uint32_t* out = Row(d.target, y);
      const std::uint32_t* in = Row(source, sy);
      for (int x = area.left; x < area.right; ++x) {
        const int sx = from.left + static_cast<int>(static_cast<long long>(x - to.left) * from.Width() / to.Width());
        if (sx < srcBounds.left || sx >= srcBounds.right) continue;
        out[x] = Combine(out[x], in[sx], rop);
      }
    }
  }
  // Tells cairo the pixels changed behind its back; Touch then reports the whole clipped
  // destination area.
  cairo_surface_mark_dirty(d.target);
  if (source != src) cairo_surface_destroy(source);
  d.Touch(area);
}

// A new context clipped to the DC's clip; the caller must destroy it.
cairo_t* ClippedContext(const Dc::Impl& d) {
  cairo_t* cr = cairo_create(d.target);
  cairo_rectangle(cr, d.clip.left, d.clip.top, d.clip.Width(), d.clip.Height());
  cairo_clip(cr);
  return cr;
}

void SetSource(cairo_t* cr, Color c) {
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

// A laid-out text in the DC's font, hinted to whole pixels so small CJK captions stay crisp.
struct TextLayout {
  PangoLayout* layout = nullptr;
  double xScale = 1.0;  // a requested character width narrower or wider than the face's own

  // Grey antialiasing with slight hinting and hinted metrics; pango_layout_context_changed makes
  // the layout take up options set on its context after it was made. The absolute size makes the
  // font height a pixel size of at least 1, and the weight number is passed straight through as a
  // Pango weight.
  TextLayout(cairo_t* cr, const Font& font, std::u16string_view text) {
    EnsureFontSetup();
    layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, platform::WideToUtf8(font.Face()).c_str());
    pango_font_description_set_absolute_size(desc, std::max(1, font.Height()) * PANGO_SCALE);
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.Weight()));
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    const std::string utf8 = platform::WideToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    // Pango lays out at the face's natural width and the scale is applied afterwards: width 6 at
    // height 12 gives 1.0, and width 8 gives about 1.333; without both values positive it stays
    // 1.0.
    if (font.Width() > 0 && font.Height() > 0) xScale = 2.0 * font.Width() / font.Height();
  }
  ~TextLayout() { g_object_unref(layout); }
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  Size Extent() const {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // The width is scaled and rounded, so 100 pixels at 1.333 gives 133; the height is never
    // scaled.
    return {static_cast<int>(w * xScale + 0.5), h};
  }
  void Show(cairo_t* cr, int x, int y) const {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, xScale, 1.0);
    // Save and restore keep the translation and scale to this call; update_layout refits the
    // layout to the transformed context before it is shown.
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
};

// The text at box's corner in its colour, over box filled with the background colour when the
// background is opaque.
void PaintText(cairo_t* cr, const TextLayout& layout, const Rect& box, std::optional<Color> background, Color text) {
  if (background) {
    SetSource(cr, *background);
    cairo_rectangle(cr, box.left, box.top, box.Width(), box.Height());
    cairo_fill(cr);
  }
  SetSource(cr, text);
  layout.Show(cr, box.left, box.top);
}

}  // namespace

// The clip is cut to the surface once here; the surface is referenced here and released in the
// destructor.
Dc::Impl::Impl(cairo_surface_t* surface, Rect clipRect)
    : DcState(clipRect.Intersect(Bounds(surface))), target(cairo_surface_reference(surface)) {}

Dc::Impl::~Impl() {
  // onRelease runs only when something was drawn.
  if (onRelease && !touched.IsEmpty()) onRelease(touched);
  cairo_surface_destroy(target);
}

DcState& StateOf(const Dc& dc) { return *dc.impl(); }

Dc::Dc(Bitmap& target)
    : impl_(std::make_unique<Impl>(target.impl()->surface, Bounds(target.impl()->surface))) {}
Dc::Dc(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Dc::~Dc() = default;
Dc::Dc(Dc&&) noexcept = default;
Dc& Dc::operator=(Dc&&) noexcept = default;

Size Dc::GetSize() const {
  const Rect b = Bounds(impl_->target);
  return {b.right, b.bottom};
}

void Dc::BitBlt(int x, int y, int w, int h, const Bitmap& src, int sx, int sy, Rop rop) {
  if (src.IsEmpty()) return;
  // Both rectangles have the same size, so BitBlt always takes Blit's 1:1 path; an empty bitmap
  // draws nothing.
  Blit(*impl_, Rect::FromSize(x, y, w, h), src.impl()->surface, Rect::FromSize(sx, sy, w, h), rop);
}

void Dc::BitBlt(int x, int y, int w, int h, const Dc& src, int sx, int sy, Rop rop) {
  // The source DC may share this DC's surface, in which case Blit copies from a snapshot.
  Blit(*impl_, Rect::FromSize(x, y, w, h), src.impl_->target, Rect::FromSize(sx, sy, w, h), rop);
}

void Dc::StretchBlt(int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh, Rop rop) {
  if (src.IsEmpty()) return;
  Blit(*impl_, Rect::FromSize(x, y, w, h), src.impl()->surface, Rect::FromSize(sx, sy, sw, sh), rop);
}

void Dc::StretchBlt(int x, int y, int w, int h, const Dc& src, int sx, int sy, int sw, int sh, Rop rop) {
  Blit(*impl_, Rect::FromSize(x, y, w, h), src.impl_->target, Rect::FromSize(sx, sy, sw, sh), rop);
}

void Dc::FillSolidRect(const Rect& rect, Color color) {
  // The area is cut only by the clip, which the Impl constructor limits to the surface bounds.
  const Rect area = rect.Intersect(impl_->clip);
  if (area.IsEmpty()) return;
  cairo_surface_flush(impl_->target);
  for (int y = area.top; y < area.bottom; ++y) std::fill(Row(impl_->target, y) + area.left, Row(impl_->target, y) + area.right, ToPixel(color));
  cairo_surface_mark_dirty(impl_->target);
  impl_->Touch(area);
}

Color Dc::GetPixel(int x, int y) const {
  // Checks the surface bounds rather than the clip, and returns kInvalidColor outside them.
  if (!Bounds(impl_->target).Contains(x, y)) return kInvalidColor;
  cairo_surface_flush(impl_->target);
  const std::uint32_t p = Row(impl_->target, y)[x];
  return Rgb((p >> 16) & 255, (p >> 8) & 255, p & 255);
}

void Dc::DrawTextAt(int x, int y, std::u16string_view text) {
  if (text.empty()) return;
  cairo_t* cr = ClippedContext(*impl_);
  TextLayout layout(cr, impl_->font, text);
  const Size size = layout.Extent();
  const Rect box = Rect::FromSize(x, y, size.cx, size.cy);
  // The background box is filled only in opaque mode and has exactly the text's extent, starting
  // at (x, y).
  PaintText(cr, layout, box, impl_->bkMode == BkMode::kOpaque ? std::optional(impl_->bkColor) : std::nullopt,
            impl_->textColor);
  cairo_destroy(cr);
  impl_->Touch(box);
}

void Dc::DrawTextIn(std::u16string_view text, const Rect& rect, unsigned flags) {
  if (text.empty()) return;
  cairo_t* cr = ClippedContext(*impl_);
  // Unless kTextNoClip is set, drawing is also clipped to rect, on top of the DC's clip.
  if (!(flags & kTextNoClip)) {
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
  }
  std::u16string shown(text);
  // For a single line, CR and LF become spaces, so Pango lays the text out on one line.
  if (flags & kTextSingleLine) std::replace_if(shown.begin(), shown.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
  TextLayout layout(cr, impl_->font, shown);
  // Pango alignment places lines within the layout's own width; the position of the whole box is
  // worked out below.
  if (flags & kTextCenter) pango_layout_set_alignment(layout.layout, PANGO_ALIGN_CENTER);
  if (flags & kTextRight) pango_layout_set_alignment(layout.layout, PANGO_ALIGN_RIGHT);
  const Size size = layout.Extent();
  int x = rect.left, y = rect.top;
  // Centering wins over right alignment: rect 0 to 100 with text 40 wide gives x = 30.
  if (flags & kTextCenter) x = rect.left + (rect.Width() - size.cx) / 2;
  else if (flags & kTextRight) x = rect.right - size.cx;
  // Vertical centering or bottom placement applies only to single-line text; other text starts at
  // rect.top.
  if ((flags & kTextSingleLine) && (flags & kTextVCenter)) y = rect.top + (rect.Height() - size.cy) / 2;
  else if ((flags & kTextSingleLine) && (flags & kTextBottom)) y = rect.bottom - size.cy;
  const Rect box = Rect::FromSize(x, y, size.cx, size.cy);
  PaintText(cr, layout, box, impl_->bkMode == BkMode::kOpaque ? std::optional(impl_->bkColor) : std::nullopt,
            impl_->textColor);
  cairo_destroy(cr);
  impl_->Touch(flags & kTextNoClip ? box : box.Intersect(rect));
}

// The throwaway context exists only to lay out the text; nothing is drawn and nothing is touched,
// and empty text measures 0 by 0.
Size Dc::GetTextExtent(std::u16string_view text) const {
  if (text.empty()) return {0, 0};
  cairo_t* cr = cairo_create(impl_->target);
  TextLayout layout(cr, impl_->font, text);
  const Size size = layout.Extent();
  cairo_destroy(cr);
  return size;
}

}  // namespace uikit
