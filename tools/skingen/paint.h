// Drawing helpers of the skin generator: one palette, one plate style, one caption style.
#pragma once

#include <cairo.h>

#include <string>

#include "ui/skin/skin_layout.h"

namespace skingen {

struct Rgb {
  double r, g, b;
};

constexpr Rgb Hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }
constexpr Rgb FromColor(uikit::Color c) { return {uikit::RedOf(c) / 255.0, uikit::GreenOf(c) / 255.0, uikit::BlueOf(c) / 255.0}; }
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Lighter(Rgb c, double t);  // towards white
Rgb Darker(Rgb c, double t);   // towards black

// The palette. Buttons always stand on kBand and list pictures on kPanel, so the same button
// bitmap fits every window that shows it.
namespace palette {
inline constexpr Rgb kNight = Hex(0x0b0f16);    // deepest background
inline constexpr Rgb kBackdrop = Hex(0x141b26); // window body
inline constexpr Rgb kBand = FromColor(ui::skin::kBandColor);    // header and button bands
inline constexpr Rgb kPanel = FromColor(ui::skin::kPanelColor);  // list panels (flat)
inline constexpr Rgb kRule = Hex(0x2e3a4d);     // frames and separators
inline constexpr Rgb kGold = Hex(0xd9a441);     // accent
inline constexpr Rgb kGoldDim = Hex(0x8c6a2c);
inline constexpr Rgb kCream = Hex(0xf3e9d2);    // captions
inline constexpr Rgb kMuted = Hex(0x8a93a3);    // secondary text
inline constexpr Rgb kOrange = Hex(0xdc7a26);
inline constexpr Rgb kGreen = Hex(0x3c9457);
inline constexpr Rgb kBrown = Hex(0x8a5634);
inline constexpr Rgb kSteel = Hex(0x3b4657);
inline constexpr Rgb kTeal = Hex(0x2f9fb0);
}  // namespace palette

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0);
void Fill(cairo_t* cr, double x, double y, double w, double h, Rgb c);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);
void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom);

// Text in the CJK face, `px` pixels high, centred on (cx, cy) when `centred`, else from its
// top-left corner. Returns the width drawn.
double Text(cairo_t* cr, const std::string& utf8, double px, bool bold, Rgb color, double x, double y,
            bool centred, double letterSpacing = 0);

// The four faces of a plate button.
enum class Face { kNormal, kHover, kPressed, kDisabled };
void Plate(cairo_t* cr, int w, int h, Rgb base, Face face, const std::string& caption, double captionPx);

}  // namespace skingen
