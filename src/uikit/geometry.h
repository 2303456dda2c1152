// Plain value types shared by the window layer and everything drawn on it.
#pragma once

#include <cstdint>

namespace uikit {

// 0x00BBGGRR, as the system's colour values are written.
using Color = std::uint32_t;

constexpr Color Rgb(int r, int g, int b) {
  return static_cast<Color>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
constexpr int RedOf(Color c) { return c & 255; }
constexpr int GreenOf(Color c) { return (c >> 8) & 255; }
constexpr int BlueOf(Color c) { return (c >> 16) & 255; }

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int cx = 0;
  int cy = 0;
};

// Left and top inclusive, right and bottom exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Inflate(int d) const { return {left - d, top - d, right + d, bottom + d}; }
  Rect Intersect(const Rect& o) const;
  Rect Union(const Rect& o) const;
  static constexpr Rect FromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect Rect::Intersect(const Rect& o) const {
  Rect r{left > o.left ? left : o.left, top > o.top ? top : o.top, right < o.right ? right : o.right,
         bottom < o.bottom ? bottom : o.bottom};
  return r.IsEmpty() ? Rect{} : r;
}

inline Rect Rect::Union(const Rect& o) const {
  if (IsEmpty()) return o;
  if (o.IsEmpty()) return *this;
  return {left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
          bottom > o.bottom ? bottom : o.bottom};
}

// System colours the skinned controls fall back to when a bitmap is missing.
namespace syscolor {
inline constexpr Color kButtonFace = Rgb(240, 240, 240);
inline constexpr Color kButtonText = Rgb(0, 0, 0);
inline constexpr Color kButtonHighlight = Rgb(255, 255, 255);
inline constexpr Color kButtonShadow = Rgb(160, 160, 160);
inline constexpr Color kGrayText = Rgb(109, 109, 109);
}  // namespace syscolor

// Dialog results and the standard control ids.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

}  // namespace uikit
