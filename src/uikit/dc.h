// A device context: the drawing operations the windows use, over cairo. Every DC draws into
// pixels it can read back (a bitmap or a window's back buffer), so the raster operations are
// exact: copy, invert (XOR) and AND work bit for bit as the skin's masking relies on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "uikit/bitmap.h"
#include "uikit/geometry.h"

namespace uikit {

enum class Rop { kCopy, kInvert, kAnd };  // SRCCOPY, SRCINVERT, SRCAND

// DrawTextIn flags, with the values of the system's drawing API.
inline constexpr unsigned kTextLeft = 0x0;
inline constexpr unsigned kTextCenter = 0x1;
inline constexpr unsigned kTextRight = 0x2;
inline constexpr unsigned kTextVCenter = 0x4;  // honoured with kTextSingleLine only
inline constexpr unsigned kTextBottom = 0x8;   // honoured with kTextSingleLine only
inline constexpr unsigned kTextSingleLine = 0x20;
inline constexpr unsigned kTextNoClip = 0x100;

enum class BkMode { kTransparent = 1, kOpaque = 2 };

// A font by face, cell height and average character width in pixels (0 = natural width) and
// weight (400 normal, 700 bold). The face "宋体" resolves to an installed CJK face.
class Font {
 public:
  Font();  // the dialogs' default: "宋体", 12 pixels
  Font(std::u16string face, int height, int width = 0, int weight = 400);
  const std::u16string& Face() const { return face_; }
  int Height() const { return height_; }
  int Width() const { return width_; }
  int Weight() const { return weight_; }

 private:
  std::u16string face_;
  int height_;
  int width_;
  int weight_;
};

// Edges of DrawEdge.
enum class Edge { kRaised, kSunken };

class Dc {
 public:
  // A memory DC with `target` selected: drawing changes the bitmap's pixels.
  explicit Dc(Bitmap& target);
  ~Dc();
  Dc(Dc&&) noexcept;
  Dc& operator=(Dc&&) noexcept;

  Size GetSize() const;

  void BitBlt(int x, int y, int w, int h, const Bitmap& src, int sx, int sy, Rop rop = Rop::kCopy);
  void BitBlt(int x, int y, int w, int h, const Dc& src, int sx, int sy, Rop rop = Rop::kCopy);
  // Nearest-pixel stretch of (sx, sy, sw, sh) onto (x, y, w, h).
  void StretchBlt(int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh,
                  Rop rop = Rop::kCopy);
  void StretchBlt(int x, int y, int w, int h, const Dc& src, int sx, int sy, int sw, int sh,
                  Rop rop = Rop::kCopy);

  void FillSolidRect(const Rect& rect, Color color);
  void DrawEdge(const Rect& rect, Edge edge);
  void DrawFocusRect(const Rect& rect);  // a dotted frame that a second call removes (XOR)
  Color GetPixel(int x, int y) const;

  Color SetTextColor(Color color);  // returns the previous colour
  Color GetTextColor() const;
  BkMode SetBkMode(BkMode mode);
  Color SetBkColor(Color color);
  void SetFont(const Font& font);
  void DrawTextAt(int x, int y, std::u16string_view text);
  void DrawTextIn(std::u16string_view text, const Rect& rect, unsigned flags);
  Size GetTextExtent(std::u16string_view text) const;

  // Limits drawing to `rect` (intersected with the current limit); an empty rect draws nothing.
  void IntersectClipRect(const Rect& rect);
  Rect GetClipBox() const;

  struct Impl;
  explicit Dc(std::unique_ptr<Impl> impl);
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace uikit
