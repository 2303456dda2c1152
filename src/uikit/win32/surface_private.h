// Inside the window layer only: the GDI objects behind Bitmap and Dc.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "uikit/bitmap.h"
#include "uikit/dc.h"
#include "uikit/surface_state_private.h"

namespace uikit {

// A 32-bit top-down DIB section, selected for good into a memory DC of its own: every GDI call
// that reads or writes the bitmap goes through that DC, so a bitmap is never selected twice.
struct Bitmap::Impl {
  HBITMAP handle = nullptr;
  std::uint32_t* bits = nullptr;  // rows of `width` pixels, 0x00RRGGBB, top row first
  int width = 0;
  int height = 0;
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;

  Impl(int w, int h);  // check `handle`: null when the system had no room for it
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  std::uint32_t* Row(int y) const { return bits + static_cast<std::ptrdiff_t>(y) * width; }
};

struct Dc::Impl : DcState {
  Bitmap target;  // holds the pixels while the DC lives

  Impl(Bitmap bitmap, Rect clipRect);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // The target's DC with this DC's clip, colours and font in effect.
  HDC Prepare() const;
};

// The system's form of our wide text: both are UTF-16 code units.
inline const wchar_t* WideChars(std::u16string_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return reinterpret_cast<const wchar_t*>(text.data());
}
inline int WideLength(std::u16string_view text) { return static_cast<int>(text.size()); }
inline RECT ToRect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The font for `font`, made once and kept for the program's life.
HFONT FontHandle(const Font& font);
// The program's module: where the skin's bitmaps are.
HINSTANCE ProgramModule();

}  // namespace uikit
