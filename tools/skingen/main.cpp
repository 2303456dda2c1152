// Draws every bitmap of the launcher's skin, one PNG and one BMP per resource number, and the
// lists of them for the resource compilers (GLib's bundle, the Windows resource script), and the
// program's icon file (app.ico):
//   skingen OUTPUT_DIR
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "icon_file.h"
#include "paint.h"
#include "platform/path_text.h"
#include "ui/skin/skin_layout.h"
#include "ui/skin/skin_pictures.h"

namespace skingen {
namespace {

using namespace palette;

// One entry of the skin's table. Write makes a surface of width × height and hands the same two
// numbers to draw.
struct Picture {
  int id;
  int width;
  int height;
  std::function<void(cairo_t*, int, int)> draw;
};

// A fine diagonal texture and a soft vignette keep large dark areas from looking flat.
void Backdrop(cairo_t* cr, int w, int h) {
  // The gradient covers the whole surface first; the texture and the glow are blended over it.
  VerticalGradient(cr, 0, 0, w, h, Hex(0x18202d), kNight);
  SetColor(cr, {1, 1, 1}, 0.018);
  cairo_set_line_width(cr, 1);
  // Each line runs from (d, 0) to (d + h, h), a 45° slope, and the lines are 6 px apart. Starting
  // at d = −h lets the first lines cross the bottom-left corner. The 0.5 offset centres each 1 px
  // line on a pixel column.
  for (int d = -h; d < w; d += 6) {
    cairo_move_to(cr, d + 0.5, 0);
    cairo_line_to(cr, d + h + 0.5, h);
  }
  cairo_stroke(cr);
  // The glow is centred at 30 % of the width and 15 % of the height, and fades to transparent at a
  // radius of 0.8 w: 640 px on an 800 px surface.
  cairo_pattern_t* glow = cairo_pattern_create_radial(w * 0.3, h * 0.15, 0, w * 0.3, h * 0.15, w * 0.8);
  cairo_pattern_add_color_stop_rgba(glow, 0, kGold.r, kGold.g, kGold.b, 0.07);
  cairo_pattern_add_color_stop_rgba(glow, 1, 0, 0, 0, 0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
}

// Fills from y down by h; callers pass the surface's height minus y, so the band reaches the
// bottom edge, with a 1 px rule on its top row.
void Band(cairo_t* cr, double y, double w, double h) {
  Fill(cr, 0, y, w, h, kBand);
  Fill(cr, 0, y, w, 1, kRule);
}

void Frame(cairo_t* cr, double x, double y, double w, double h, Rgb inside) {
  Fill(cr, x, y, w, h, inside);
  SetColor(cr, kRule);
  cairo_set_line_width(cr, 1);
  // The 0.5 offsets and the size less 1 put the 1 px stroke exactly on the outermost pixel rows
  // and columns inside the frame.
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  // Gold corner ticks.
  SetColor(cr, kGoldDim);
  const double t = 8;
  // Each entry gives a corner and the sign of the direction pointing into the frame. The L-shaped
  // tick of length t therefore points inward: the top-right corner has sx = −1, so its horizontal
  // arm runs left from x + w.
  for (auto [cx, cy, sx, sy] : {std::array<double, 4>{x, y, 1, 1}, {x + w, y, -1, 1}, {x, y + h, 1, -1}, {x + w, y + h, -1, -1}}) {
    cairo_move_to(cr, cx + sx * 0.5, cy + sy * (t + 0.5));
    cairo_line_to(cr, cx + sx * 0.5, cy + sy * 0.5);
    cairo_line_to(cr, cx + sx * (t + 0.5), cy + sy * 0.5);
  }
  cairo_stroke(cr);
}

void Emblem(cairo_t* cr, double cx, double cy, double size) {
  // A gold diamond with an upward arrow: the mark of the launcher.
  cairo_save(cr);
  // The diamond's half-diagonal is size, centred on (cx, cy); save and restore undo the
  // translation for the caller.
  cairo_translate(cr, cx, cy);
  cairo_move_to(cr, 0, -size);
  cairo_line_to(cr, size, 0);
  cairo_line_to(cr, 0, size);
  cairo_line_to(cr, -size, 0);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, -size, 0, size);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.98, 0.80, 0.42);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.62, 0.40, 0.12);
  cairo_set_source(cr, p);
  // fill_preserve keeps the diamond's path for the outline stroked after it.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  SetColor(cr, Darker(kGold, 0.6));
  // The outline grows with the size but never drops below 1 px; any size up to 12 gives 1.
  cairo_set_line_width(cr, std::max(1.0, size / 12));
  cairo_stroke(cr);
  SetColor(cr, kNight);
  // An arrow at 0.42 of the size, filled in kNight: the head goes from the apex at −a out to
  // ±0.85a on the centre line, and the shaft is 0.64a wide down to +a.
  const double a = size * 0.42;
  cairo_move_to(cr, 0, -a);
  cairo_line_to(cr, a * 0.85, 0);
  cairo_line_to(cr, a * 0.32, 0);
  cairo_line_to(cr, a * 0.32, a);
  cairo_line_to(cr, -a * 0.32, a);
  cairo_line_to(cr, -a * 0.32, 0);
  cairo_line_to(cr, -a * 0.85, 0);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Wordmark(cairo_t* cr, double x, double y, double px) {
  // Both the emblem and the text start are derived from px. For px 40 the emblem's centre is x +
  // 22 with a half-size of 22, and the text begins at x + 54.
  Emblem(cr, x + px * 0.55, y + px * 0.62, px * 0.55);
  Text(cr, "Fernwick", px, true, kGold, x + px * 1.35, y, false, 1);
}

void PanelAt(cairo_t* cr, const uikit::Rect& r, const char* title) {
  Frame(cr, r.left, r.top, r.Width(), r.Height(), kPanel);
  // The title sits 6 px below the panel's top, and a rule 30 px down separates it from the panel's
  // content.
  Text(cr, title, 13, true, kGold, r.left + 12, r.top + 6, false, 2);
  Fill(cr, r.left + 6, r.top + 30, r.Width() - 12, 1, kRule);
}

void MainBackground(cairo_t* cr, int w, int h) {
  using namespace ui::skin;
  // Layers are painted back to front. The panel and button rectangles come from the skin layout,
  // so the bitmap lines up with where the window places those controls.
  Backdrop(cr, w, h);
  Fill(cr, 0, 0, w, 34, kBand);
  Fill(cr, 0, 34, w, 1, kRule);
  Wordmark(cr, 18, 56, 40);
  Text(cr, "自动更新  ·  服务器选择", 13, false, kMuted, 22, 108, false, 2);
  PanelAt(cr, kNewsPanel, "最新公告");
  PanelAt(cr, kServerPanel, "推荐服务器");
  // Between the recommended strip and the region list, and the list's scroll track gutter.
  Fill(cr, kServerPanel.left + 6, 226, 708 - kServerPanel.left, 1, kRule);
  Fill(cr, 710, 228, 18, 263, Darker(kPanel, 0.35));
  Band(cr, kBandTop, w, h - kBandTop);
  // The hint stands in two lines between 修复游戏 and the enter-game button.
  const double hintX = (kRepairButtonRect.right + kEnterGameButtonRect.left) / 2.0;
  const double hintY = kEnterGameButtonRect.top + kEnterGameButtonRect.Height() / 2.0;
  Text(cr, "选择服务器后", 12, false, kMuted, hintX, hintY - 9, true, 1);
  Text(cr, "点击「进入游戏」", 12, false, kMuted, hintX, hintY + 9, true, 1);
}

void ProgressBackground(cairo_t* cr, int w, int h) {
  Backdrop(cr, w, h);
  Fill(cr, 0, 0, w, 30, kBand);
  Fill(cr, 0, 30, w, 1, kRule);
  Emblem(cr, 18, 15, 9);
  Text(cr, "游戏更新", 13, true, kGold, 34, 6, false, 2);
  // This window's band and title sizes are fixed here instead of coming from the skin layout.
  Band(cr, 146, w, h - 146);
}

void LicenceBackground(cairo_t* cr, int w, int h) {
  Backdrop(cr, w, h);
  Fill(cr, 0, 0, w, 34, kBand);
  Fill(cr, 0, 34, w, 1, kRule);
  Emblem(cr, 20, 17, 10);
  Text(cr, "Fernwick", 14, true, kGold, 38, 8, false, 1);
  Text(cr, "用户协议", 22, true, kCream, w / 2.0, 64, true, 4);
  Text(cr, "进入游戏前，请仔细阅读以下协议", 12, false, kMuted, w / 2.0, 88, true, 1);
  // The agreement's text area is a framed panel 350 × 424 px whose bottom edge slips 4 px under
  // the band drawn from y = 520.
  Frame(cr, 18, 100, 350, 424, kPanel);
  Band(cr, 520, w, h - 520);
}

void LoadingBackground(cairo_t* cr, int w, int h) {
  Backdrop(cr, w, h);
  SetColor(cr, kRule);
  cairo_set_line_width(cr, 1);
  // This window has no bands, so a 1 px rule outlines all four edges.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  Wordmark(cr, w / 2.0 - 100, 40, 36);
  Text(cr, "正在获取服务器列表，请稍候…", 13, false, kCream, w / 2.0, 120, true, 1);
  // A static bar with a bright segment hints at work in progress.
  RoundedRect(cr, 60.5, 142.5, w - 121, 7, 3.5);
  SetColor(cr, Darker(kPanel, 0.3));
  cairo_fill_preserve(cr);
  SetColor(cr, kRule);
  cairo_stroke(cr);
  RoundedRect(cr, 61.5, 143.5, (w - 123) * 0.42, 5, 2.5);
  SetColor(cr, kGold);
  cairo_fill(cr);
}

void BarTrough(cairo_t* cr, int w, int h) {
  // kBand is painted first, so the corners outside the rounded trough match the band the bar
  // stands on. The black line at y = 2 gives an inner shadow.
  Fill(cr, 0, 0, w, h, kBand);
  RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
  SetColor(cr, Hex(0x080b10));
  cairo_fill_preserve(cr);
  SetColor(cr, kRule);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Fill(cr, 3, 2, w - 6, 1, Hex(0x000000));
}

void BarFill(cairo_t* cr, int w, int h, Rgb base) {
  BarTrough(cr, w, h);
  // The clip keeps the gradient, gloss and stripes inside the 2 px inset of the trough. It is
  // never lifted, so it stays on to the end of this drawing.
  RoundedRect(cr, 2, 2, w - 4, h - 4, 3);
  cairo_clip(cr);
  VerticalGradient(cr, 0, 2, w, h - 4, Lighter(base, 0.35), Darker(base, 0.25));
  SetColor(cr, {1, 1, 1}, 0.18);
  cairo_rectangle(cr, 0, 2, w, (h - 4) * 0.45);
  cairo_fill(cr);
  // Diagonal stripes, subtle.
  SetColor(cr, {1, 1, 1}, 0.07);
  // Each stripe is a parallelogram 7 px wide, slanted by h across the height, repeated every 14
  // px; starting at −h lets the leftmost stripe reach the left edge.
  for (int x = -h; x < w; x += 14) {
    cairo_move_to(cr, x, h);
    cairo_line_to(cr, x + 7, h);
    cairo_line_to(cr, x + 7 + h, 0);
    cairo_line_to(cr, x + h, 0);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

// The icons of the region headers: a plus (collapsed) or minus (expanded) in a small box.
void SignIcon(cairo_t* cr, int w, int h, bool plus, int state) {
  Fill(cr, 0, 0, w, h, kPanel);
  // States 0, 1 and 2 pick the box colour; only state 1 gets the bright rim and the bright sign.
  const Rgb box = state == 0 ? Hex(0x2a3546) : state == 1 ? Hex(0x3b4a60) : Hex(0x1c2430);
  const Rgb rim = state == 1 ? kGold : kGoldDim;
  RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2.5);
  SetColor(cr, box);
  cairo_fill_preserve(cr);
  SetColor(cr, rim);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The pressed state shifts the sign half a pixel right and down.
  const double o = state == 2 ? 0.5 : 0;
  SetColor(cr, state == 1 ? Hex(0xffe08a) : kGold);
  // An 8 × 2 bar, crossed for plus by a 2 × 8 bar. The bars always meet around (7, 7), whatever w
  // and h are.
  Fill(cr, 3 + o, 6 + o, 8, 2, state == 1 ? Hex(0xffe08a) : kGold);
  if (plus) Fill(cr, 6 + o, 3 + o, 2, 8, state == 1 ? Hex(0xffe08a) : kGold);
}

void HoverFrame(cairo_t* cr, int w, int h) {
  Fill(cr, 0, 0, w, h, kPanel);
  RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.22, 0.26, 0.33);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.14, 0.17, 0.22);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  SetColor(cr, kGoldDim);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A 10 px gold diamond centred in the picture, with a 2 × 2 highlight in its middle.
void Bullet(cairo_t* cr, int w, int h) {
  Fill(cr, 0, 0, w, h, kPanel);
  cairo_save(cr);
  cairo_translate(cr, w / 2.0, h / 2.0);
  cairo_move_to(cr, 0, -5);
  cairo_line_to(cr, 5, 0);
  cairo_line_to(cr, 0, 5);
  cairo_line_to(cr, -5, 0);
  cairo_close_path(cr);
  SetColor(cr, kGold);
  cairo_fill(cr);
  Fill(cr, -1, -1, 2, 2, Hex(0xfff0c0));
  cairo_restore(cr);
}

// Scroll arrows: states normal, hover, pressed, and a dimmed fourth.
void Arrow(cairo_t* cr, int w, int h, bool up, int state) {
  Fill(cr, 0, 0, w, h, kPanel);
  // Any state above 2 falls to the fourth body colour; only state 3 greys the glyph.
  const Rgb body = state == 0 ? Hex(0x263041) : state == 1 ? Hex(0x34425a) : state == 2 ? Hex(0x18202b) : Hex(0x1d232c);
  RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
  SetColor(cr, body);
  cairo_fill_preserve(cr);
  SetColor(cr, state == 1 ? kGold : kRule);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The pressed state drops the triangle 1 px. With s = 4.5, an up arrow has its base at cy + 2.25
  // and its tip at cy − 3.25.
  const double o = state == 2 ? 1 : 0, cx = w / 2.0, cy = h / 2.0 + o, s = 4.5;
  cairo_move_to(cr, cx - s, cy + (up ? s / 2 : -s / 2));
  cairo_line_to(cr, cx + s, cy + (up ? s / 2 : -s / 2));
  cairo_line_to(cr, cx, cy + (up ? -s / 2 - 1 : s / 2 + 1));
  cairo_close_path(cr);
  SetColor(cr, state == 3 ? kMuted : state == 1 ? Hex(0xffe08a) : kGold);
  cairo_fill(cr);
}

void Track(cairo_t* cr, int w, int h) {
  Fill(cr, 0, 0, w, h, Darker(kPanel, 0.35));
  RoundedRect(cr, w / 2.0 - 2.5, 3, 5, h - 6, 2.5);
  SetColor(cr, Hex(0x2a3546));
  cairo_fill(cr);
  // Ticks 8 px wide every 24 px from y = 12, stopping 8 px before the bottom.
  for (int y = 12; y < h - 8; y += 24) Fill(cr, w / 2.0 - 4, y, 8, 1, kRule);
}

// Window buttons of the title band: a bar (minimise) and a cross (exit).
void TitleGlyph(cairo_t* cr, int w, int h, bool cross, int state) {
  Fill(cr, 0, 0, w, h, kBand);
  // State 0 shows the bare glyph on the band; hover and pressed add a rounded backdrop whose
  // colour differs between cross and bar.
  if (state > 0) {
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    SetColor(cr, state == 1 ? (cross ? Hex(0x9a3b2e) : Hex(0x34425a)) : (cross ? Hex(0x6d271e) : Hex(0x1c2430)));
    cairo_fill(cr);
  }
  SetColor(cr, state == 1 ? Rgb{1, 1, 1} : kCream);
  cairo_set_line_width(cr, 2);
  const double o = state == 2 ? 1 : 0;
  if (cross) {
    cairo_move_to(cr, 6 + o, 6 + o);
    cairo_line_to(cr, w - 6 + o, h - 6 + o);
    cairo_move_to(cr, w - 6 + o, 6 + o);
    cairo_line_to(cr, 6 + o, h - 6 + o);
    cairo_stroke(cr);
  } else {
    // The minimise bar is 2 px thick, 7 px above the bottom, with 5 px margins on both sides.
    Fill(cr, 5 + o, h - 7 + o, w - 10, 2, state == 1 ? Rgb{1, 1, 1} : kCream);
  }
}

// The program's mark on a rounded tile; what lies outside the tile is left as it is (transparent
// in the icon file).
void IconTile(cairo_t* cr, int w, int h) {
  // The tile is inset 1 px, with a corner radius of w / 6: 8 px at 48. Nothing else is painted, so
  // on an ARGB32 surface everything outside the tile stays transparent.
  RoundedRect(cr, 1, 1, w - 2, h - 2, w / 6.0);
  SetColor(cr, kBackdrop);
  cairo_fill(cr);
  Emblem(cr, w / 2.0, h / 2.0, w * 0.38);
}

void AppIcon(cairo_t* cr, int w, int h) {
  // The skin's bitmaps are RGB24 with no alpha, so kNight stands in for the transparency around
  // the tile.
  Fill(cr, 0, 0, w, h, kNight);
  IconTile(cr, w, h);
}

using Draw = std::function<void(cairo_t*, int, int)>;

// How each picture of the skin's table is drawn, by resource number.
std::map<int, Draw> Drawings() {
  using namespace ui::skin;
  // Keys are resource numbers; this list covers the pictures drawn once, and the button faces and
  // state icons are added below.
  std::map<int, Draw> all = {
      {kMainBackground.id, MainBackground},
      {kProgressBackground.id, ProgressBackground},
      {kLicenceBackground.id, LicenceBackground},
      {kLoadingBackground.id, LoadingBackground},
      {kBarTrough.id, BarTrough},
      {kTotalBarFill.id, [](cairo_t* cr, int w, int h) { BarFill(cr, w, h, kOrange); }},
      {kFileBarFill.id, [](cairo_t* cr, int w, int h) { BarFill(cr, w, h, kTeal); }},
      {kServerHoverFrame.id, HoverFrame},
      {kRecommendHoverFrame.id, HoverFrame},
      {kRecommendBullet.id, Bullet},
      {kScrollTrack.id, Track},
      {kAppIcon.id, AppIcon},
  };
  // Captures by value, so each drawing keeps its own colour, caption and size after Drawings
  // returns.
  auto plates = [&](const ButtonFaces& faces, Rgb base, std::string caption, double px) {
    const std::pair<SkinPicture, Face> states[] = {
        {faces.normal, Face::kNormal}, {faces.hover, Face::kHover}, {faces.pressed, Face::kPressed},
        {faces.disabled, Face::kDisabled}};
    for (const auto& [picture, stateFace] : states) {
      // A set whose disabled face reuses the normal face's number gets no disabled drawing.
      // Otherwise it would overwrite the normal plate under the same key.
      if (stateFace == Face::kDisabled && picture.id == faces.normal.id) continue;  // no face of its own
      const Face face = stateFace;  // clang 14 cannot capture a structured binding
      // Assignment replaces any drawing already stored under this number.
      all[picture.id] = [=](cairo_t* cr, int w, int h) { Plate(cr, w, h, base, face, caption, px); };
    }
  };
  plates(kEnterGameFaces, kOrange, "进入游戏", 19);
  plates(kUpdatePackageFaces, kGreen, "手动更新包", 14);
  plates(kGraphicsRuntimeFaces, kGreen, "DirectX 9.0c", 14);
  plates(kRepairFaces, kSteel, "修复游戏", 14);
  plates(kOkFaces, kOrange, "进入游戏", 14);
  plates(kCancelFaces, kBrown, "退出", 14);
  plates(kPauseFaces, kSteel, "暂停", 14);
  plates(kContinueFaces, kGreen, "继续", 14);
  // Title-band glyphs: normal, hover, pressed of the bar (minimise) and of the cross (exit).
  const int stateOf[][2] = {{kMinimizeFaces.normal.id, 0}, {kMinimizeFaces.hover.id, 1}, {kMinimizeFaces.pressed.id, 2},
                            {kCloseFaces.normal.id, 0},    {kCloseFaces.hover.id, 1},    {kCloseFaces.pressed.id, 2}};
  for (const auto& entry : stateOf) {
    const int id = entry[0];
    const int state = entry[1];
    // The cross is chosen by matching any of the close set's three numbers; every other entry
    // draws the minimise bar.
    const bool cross = id == kCloseFaces.normal.id || id == kCloseFaces.hover.id || id == kCloseFaces.pressed.id;
    all[id] = [state, cross](cairo_t* cr, int w, int h) { TitleGlyph(cr, w, h, cross, state); };
  }
  // Three states each for the plus and minus icons, and four for the arrows below; the state index
  // is captured by value.
  for (int s = 0; s < 3; ++s) {
    all[kPlusIcons[s].id] = [s](cairo_t* cr, int w, int h) { SignIcon(cr, w, h, true, s); };
    all[kMinusIcons[s].id] = [s](cairo_t* cr, int w, int h) { SignIcon(cr, w, h, false, s); };
  }
  for (int s = 0; s < 4; ++s) {
    all[kUpArrows[s].id] = [s](cairo_t* cr, int w, int h) { Arrow(cr, w, h, true, s); };
    all[kDownArrows[s].id] = [s](cairo_t* cr, int w, int h) { Arrow(cr, w, h, false, s); };
  }
  return all;
}

// The table's pictures with their drawings; a picture without one, or a drawing of no picture
// in the table, fails the build.
std::optional<std::vector<Picture>> Pictures() {
  // Walks the table in order and erases each drawing it uses. What is left afterwards has no table
  // entry, and all of it is reported before the build fails. The output keeps the table's order.
  std::map<int, Draw> drawings = Drawings();
  std::vector<Picture> all;
  for (const ui::skin::SkinPicture& picture : ui::skin::kSkinPictures) {
    const auto drawing = drawings.find(picture.id);
    if (drawing == drawings.end()) {
      std::fprintf(stderr, "skingen: nothing draws picture %d (%s)\n", picture.id, std::string(picture.name).c_str());
      return std::nullopt;
    }
    all.push_back({picture.id, picture.width, picture.height, drawing->second});
    drawings.erase(drawing);
  }
  for (const auto& [id, drawing] : drawings) std::fprintf(stderr, "skingen: picture %d is not in the skin's table\n", id);
  if (!drawings.empty()) return std::nullopt;
  return all;
}

bool Write(const Picture& p, const std::filesystem::path& dir) {
  // RGB24 carries no alpha, so the PNG and the BMP are opaque. The context is destroyed and the
  // surface flushed before its pixels are read.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  cairo_t* cr = cairo_create(surface);
  p.draw(cr, p.width, p.height);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto png = dir / (std::to_string(p.id) + ".png");
  const auto bmp = dir / (std::to_string(p.id) + ".bmp");
  // Both files are attempted even when the first fails, so each failure gets its own message.
  const bool pngOk = cairo_surface_write_to_png(surface, platform::PathToUtf8(png).c_str()) == CAIRO_STATUS_SUCCESS;
  const bool bmpOk = WriteBmp(bmp, p.width, p.height, cairo_image_surface_get_data(surface),
                              cairo_image_surface_get_stride(surface));
  cairo_surface_destroy(surface);
  if (!pngOk) std::fprintf(stderr, "skingen: cannot write %s\n", platform::PathToUtf8(png).c_str());
  if (!bmpOk) std::fprintf(stderr, "skingen: cannot write %s\n", platform::PathToUtf8(bmp).c_str());
  return pngOk && bmpOk;
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  // A cairo stream callback: each chunk of encoded PNG is appended to the std::string passed as
  // closure.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// app.ico: the tile at the sizes Windows shows a program at (lists, the taskbar, Explorer's
// large views, at 100 % to 200 % scaling).
bool WriteProgramIcon(const std::filesystem::path& dir) {
  // The surfaces stay alive until WriteIcon has run, because each IconImage only points into its
  // surface's pixel data.
  std::vector<cairo_surface_t*> surfaces;
  std::vector<IconImage> images;
  std::string png256;
  for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    IconTile(cr, size, size);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    surfaces.push_back(surface);
    // The 256-pixel image goes into the file only as PNG bytes; the smaller ones go in as raw
    // ARGB32 rows.
    if (size == 256) {
      cairo_surface_write_to_png_stream(surface, AppendPng, &png256);
    } else {
      images.push_back({size, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface)});
    }
  }
  const auto file = dir / "app.ico";
  // If the PNG encoding produced no bytes, WriteIcon is not called and the icon counts as failed.
  const bool ok = !png256.empty() && WriteIcon(file, images, png256);
  for (cairo_surface_t* surface : surfaces) cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "skingen: cannot write %s\n", platform::PathToUtf8(file).c_str());
  return ok;
}

}  // namespace
}  // namespace skingen

int main(int argc, char** argv) {
  // A wrong argument count exits with 2; any other failure exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = platform::PathFromUtf8(argv[1]);
  std::filesystem::create_directories(dir);
  // Both list files are opened before the table is checked, so a failed run can leave them partly
  // written.
  std::ofstream list(dir / "skin.gresource.xml");
  std::ofstream script(dir / "skin.rc");
  list << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/autopatch/skin\">\n";
  const auto pictures = skingen::Pictures();
  if (!pictures) return 1;
  for (const auto& picture : *pictures) {
    // A picture's entries go into both lists only after both of its files are written.
    if (!skingen::Write(picture, dir)) return 1;
    list << "    <file>" << picture.id << ".png</file>\n";
    script << picture.id << " BITMAP \"" << picture.id << ".bmp\"\n";
  }
  list << "  </gresource>\n</gresources>\n";
  if (!skingen::WriteProgramIcon(dir)) return 1;
  // Stream errors are checked only here; any failed write earlier leaves its stream not good.
  return list.good() && script.good() ? 0 : 1;
}
