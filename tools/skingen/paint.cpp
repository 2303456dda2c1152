/*
 * Colour arithmetic and the cairo drawing steps shared by every picture of the skin generator.
 * Colours are Rgb triples of channels from 0 to 1. Mix interpolates between two of them, and
 * Lighter and Darker are Mix towards white or black. Fill, RoundedRect and VerticalGradient work
 * on cairo paths. Text lays out a caption through Pango with fixed font options, and Plate
 * combines these into the four faces of a button.
 */
#include "paint.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace skingen {

// Linear per channel with no clamping: t = 0 gives a and t = 1 gives b, so Darker(c, 0.25) keeps
// 75 % of each channel, and a t outside 0..1 goes past either end.
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Lighter(Rgb c, double t) { return Mix(c, {1, 1, 1}, t); }
Rgb Darker(Rgb c, double t) { return Mix(c, {0, 0, 0}, t); }

void SetColor(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void Fill(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  SetColor(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Traces the corners clockwise, starting at the top-right one; the new sub-path keeps it from
// joining the current point. A radius above half the width or height makes the corner arcs
// overlap.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The gradient runs along y only, from y to y + h, so its ends fall on the rectangle's top and
// bottom wherever x lies.
void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

double Text(cairo_t* cr, const std::string& utf8, double px, bool bold, Rgb color, double x, double y, bool centred,
            double letterSpacing) {
  // The layout is made from cr, so it follows cr's current transform; the font options give grey
  // antialiasing and slight hinting.
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // Tells the layout its context changed, so the new font options take effect before any text is
  // measured.
  pango_layout_context_changed(layout);
  PangoFontDescription* desc = pango_font_description_from_string(bold ? "Noto Sans CJK SC Bold" : "Noto Sans CJK SC");
  // An absolute size makes px mean device pixels rather than points.
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (letterSpacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    // Spacing is given in Pango units: 1 pixel is PANGO_SCALE, so a spacing of 2 becomes 2 *
    // PANGO_SCALE.
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, utf8.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  double left = x, top = y;
  if (centred) {
    // Centre the glyphs themselves, not the line box: CJK line boxes carry a deep descent.
    left = std::round(x - ink.width / 2.0 - ink.x);
    top = std::round(y - ink.height / 2.0 - ink.y);
  }
  SetColor(cr, color);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  // The logical width in pixels, letter spacing included, not the ink width used for centring.
  return logical.width;
}

// Draws the plate over kBand. The face picks the gradient ends, the caption colour and a 1 px drop
// (dy) for the pressed face.
void Plate(cairo_t* cr, int w, int h, Rgb base, Face face, const std::string& caption, double captionPx) {
  Fill(cr, 0, 0, w, h, palette::kBand);
  Rgb top = Lighter(base, 0.18), bottom = Darker(base, 0.22);
  Rgb text = palette::kCream;
  double dy = 0;
  switch (face) {
    case Face::kNormal: break;
    case Face::kHover:
      top = Lighter(base, 0.28);
      bottom = Darker(base, 0.04);
      text = {1, 1, 1};
      break;
    case Face::kPressed:
      top = Darker(base, 0.35);
      bottom = Darker(base, 0.08);
      dy = 1;
      break;
    case Face::kDisabled:
      top = Hex(0x3a3f48);
      bottom = Hex(0x2b2f36);
      text = Hex(0x7b818c);
      break;
  }
  // The radius caps at 6 and shrinks on short plates: h 20 gives 5.
  const double r = std::min(6.0, h / 4.0);
  // Dark outer rim, then the body, then a thin light line along the top edge.
  RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, r);
  SetColor(cr, Darker(base, face == Face::kDisabled ? 0.75 : 0.6));
  cairo_fill(cr);
  // The clip is scoped by save and restore, so the gloss and the pressed shadow stay inside the
  // body and the hover outline after it is not clipped.
  cairo_save(cr);
  RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, r - 1);
  cairo_clip(cr);
  VerticalGradient(cr, 0, 0, w, h, top, bottom);
  if (face != Face::kPressed && face != Face::kDisabled) {
    SetColor(cr, {1, 1, 1}, face == Face::kHover ? 0.22 : 0.12);
    cairo_rectangle(cr, 0, 0, w, h * 0.45);
    cairo_fill(cr);
  }
  if (face == Face::kPressed) {
    SetColor(cr, {0, 0, 0}, 0.35);
    cairo_rectangle(cr, 0, 0, w, 2);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  if (face == Face::kHover) {
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, r - 1);
    SetColor(cr, palette::kGold, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  if (caption.empty()) return;
  // A black copy 1 px lower acts as a shadow under the caption; disabled faces draw no shadow.
  if (face != Face::kDisabled) Text(cr, caption, captionPx, true, {0, 0, 0}, w / 2.0, h / 2.0 + dy + 1, true, 1);
  Text(cr, caption, captionPx, true, text, w / 2.0, h / 2.0 + dy, true, 1);
}

}  // namespace skingen
