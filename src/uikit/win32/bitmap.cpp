/*
 * Backs Bitmap on Windows with a 32-bit top-down DIB section selected into its own memory DC, so
 * GDI can draw into it while `bits` gives direct pixel access. Create, Load and Clone all produce
 * such an Impl. Direct pixel reads and writes call GdiFlush first so that queued GDI drawing has
 * finished. Pixels are stored as 0x00RRGGBB.
 */
#include "uikit/bitmap.h"

#include <cstring>

#include "uikit/win32/png_file.h"
#include "uikit/win32/surface_private.h"

namespace uikit {

Bitmap::Impl::Impl(int w, int h) : width(w), height(h) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  handle = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  // On failure handle stays null and no DC is made; Create checks handle and then returns an empty
  // Bitmap.
  if (!handle) return;
  bits = static_cast<std::uint32_t*>(pixels);
  dc = ::CreateCompatibleDC(nullptr);
  // The DC's original object is kept so the destructor can select it back before deleting the DC.
  previous = ::SelectObject(dc, handle);
}

Bitmap::Impl::~Impl() {
  if (dc) {
    ::SelectObject(dc, previous);
    ::DeleteDC(dc);
  }
  if (handle) ::DeleteObject(handle);
}

Bitmap Bitmap::Create(int width, int height, Color fill) {
  Bitmap b;
  // A zero or negative size gives an empty Bitmap.
  if (width <= 0 || height <= 0) return b;
  auto impl = std::make_shared<Impl>(width, height);
  if (!impl->handle) return b;
  b.impl_ = std::move(impl);
  // Red goes to bits 16–23, green to 8–15 and blue to 0–7. For example, Rgb(255,128,0) packs to
  // 0x00FF8000.
  const std::uint32_t pixel = (RedOf(fill) << 16) | (GreenOf(fill) << 8) | BlueOf(fill);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.impl_->Row(y)[x] = pixel;
  return b;
}

// The skin's bitmaps are the program's BITMAP resources, by number, in whatever depth the
// resource compiler kept them; they are drawn once into a 32-bit bitmap of ours.
Bitmap Bitmap::Load(int resourceId) {
  const HINSTANCE module = ProgramModule();
  // A resource number that is missing gives an empty Bitmap.
  if (!::FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(2) /* RT_BITMAP */)) return {};
  HBITMAP loaded = static_cast<HBITMAP>(
      ::LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!loaded) return {};
  BITMAP info{};
  ::GetObjectW(loaded, sizeof(info), &info);
  // BitBlt converts whatever depth the resource has into the 32-bit format; GdiFlush then
  // completes it before anyone reads `bits`.
  Bitmap b = Create(info.bmWidth, info.bmHeight);
  if (!b.IsEmpty()) {
    HDC source = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(source, loaded);
    ::BitBlt(b.impl_->dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
    ::GdiFlush();
  }
  ::DeleteObject(loaded);
  return b;
}

Bitmap Bitmap::FromPngFile(const std::filesystem::path& path) {
  return ReadPngFile(path);
}

bool Bitmap::IsEmpty() const { return !impl_; }
int Bitmap::Width() const { return impl_ ? impl_->width : 0; }
int Bitmap::Height() const { return impl_ ? impl_->height : 0; }

Color Bitmap::GetPixel(int x, int y) const {
  // Out-of-range coordinates or an empty bitmap give kInvalidColor, so nothing is read outside the
  // buffer.
  if (!impl_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return kInvalidColor;
  ::GdiFlush();
  const std::uint32_t p = impl_->Row(y)[x];
  return Rgb((p >> 16) & 255, (p >> 8) & 255, p & 255);
}

void Bitmap::SetPixel(int x, int y, Color color) {
  if (!impl_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  ::GdiFlush();
  impl_->Row(y)[x] = (RedOf(color) << 16) | (GreenOf(color) << 8) | BlueOf(color);
}

bool Bitmap::SavePng(const std::filesystem::path& path) const {
  if (!impl_) return false;
  ::GdiFlush();
  // The flush makes sure pending GDI drawing is in the pixels written to the file.
  return WritePngFile(*impl_, path);
}

Bitmap Bitmap::Clone() const {
  if (!impl_) return {};
  Bitmap copy = Create(Width(), Height());
  if (copy.IsEmpty()) return copy;
  ::GdiFlush();
  // 32-bit rows carry no padding, so one copy of width×height×4 bytes covers the image. For
  // example, 100×50 is 20000 bytes.
  std::memcpy(copy.impl_->bits, impl_->bits, static_cast<std::size_t>(Width()) * Height() * 4);
  return copy;
}

}  // namespace uikit
