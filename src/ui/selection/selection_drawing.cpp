#include "ui/selection/selection_drawing.h"

#include <map>

#include "ui/selection/region_button.h"
#include "uikit/bitmap.h"

namespace ui {
namespace {

constexpr int kPlusIcons[] = {264, 265, 266};   // normal, hover, pressed
constexpr int kMinusIcons[] = {268, 269, 270};
constexpr int kServerFrame = 272;               // 88 × 20
constexpr int kRecommendFrame = 287;            // 149 × 20
constexpr int kBullet = 273;                    // 13 × 13
constexpr int kTrack = 283;                     // 17 × 226
constexpr int kIconSize = 14;
constexpr int kBulletSize = 13;
constexpr int kBulletGap = 18;                  // the bullet with the gap after it
constexpr uikit::Color kHeaderColor = uikit::Rgb(255, 200, 0);
constexpr uikit::Color kSelectedColor = uikit::Rgb(255, 160, 16);
constexpr uikit::Color kRecommendColor = uikit::Rgb(255, 255, 0);

// Skin bitmaps are loaded once and kept for the life of the process, as the fonts are.
const uikit::Bitmap& Skin(int id) {
  static std::map<int, uikit::Bitmap> loaded;
  auto it = loaded.find(id);
  if (it == loaded.end()) it = loaded.emplace(id, uikit::Bitmap::Load(id)).first;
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

void Copy(uikit::Dc& dc, int id, int x, int y, int w, int h) { dc.BitBlt(x, y, w, h, Skin(id), 0, 0); }

uikit::Rect ToUi(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

void DcSelectionPainter::DrawRegionHeader(const RegionButton& region) {
  const Rect& r = region.GetRect();
  const int* icons = region.IsExpanded() ? kMinusIcons : kPlusIcons;
  Copy(dc_, icons[region.GetMouseState()], r.left + 2, r.top + 4, kIconSize, kIconSize);
  dc_.SetBkMode(uikit::BkMode::kTransparent);
  dc_.SelectFont(HeaderFont());
  dc_.SetTextColor(kHeaderColor);
  dc_.DrawText(region.GetText(), {r.left + 20, r.top + 2, r.left + 320, r.top + 21}, uikit::DT_VCENTER);
}

void DcSelectionPainter::DrawServer(const ServerButton& server) {
  const Rect& r = server.GetRect();
  if (server.IsHot()) Copy(dc_, kServerFrame, r.left, r.top + 1, 88, 20);
  dc_.SetBkMode(uikit::BkMode::kTransparent);
  dc_.SelectFont(ServerFont());
  dc_.SetTextColor(server.IsSelected() ? kSelectedColor : uikit::syscolor::kButtonHighlight);
  dc_.DrawText(server.GetServerName(), {r.left, r.top + 5, r.left + 88, r.top + 25},
               uikit::DT_CENTER | uikit::DT_VCENTER);
}

// The bullet, its gap and the name are centred together in the 149-pixel frame; a name too
// wide for it pushes the bullet left of the frame.
void DcSelectionPainter::DrawRecommendServer(const ServerButton& server) {
  const Rect& r = server.GetRect();
  if (server.IsHot()) Copy(dc_, kRecommendFrame, r.left, r.top + 1, 149, 20);
  dc_.SetBkMode(uikit::BkMode::kTransparent);
  dc_.SelectFont(ServerFont());
  dc_.SetTextColor(server.IsSelected() ? kSelectedColor : kRecommendColor);
  const int width = dc_.GetTextExtent(server.GetServerName()).cx;
  const int offset = static_cast<int>((149 - width - kBulletGap) * 0.5);
  dc_.DrawText(server.GetServerName(), {r.left + offset + kBulletGap, r.top + 5, r.right - offset, r.top + 25},
               uikit::DT_VCENTER);
  Copy(dc_, kBullet, r.left + offset, r.top + 5, kBulletSize, kBulletSize);
}

void DcSelectionPainter::DrawArrow(const ArrowButton& arrow) {
  const Rect& r = arrow.GetRect();
  Copy(dc_, arrow.BitmapFor(arrow.GetState()), r.left, r.top, 18, 18);
}

// The track bitmap is shorter than the track: it is stretched over the whole length.
void DcSelectionPainter::DrawTrack(const Rect& rect) {
  const uikit::Bitmap& track = Skin(kTrack);
  const uikit::Rect to = ToUi(rect);
  dc_.StretchBlt(to.left, to.top, track.Width(), to.Height(), track, 0, 0, track.Width(), track.Height());
}

}  // namespace ui
