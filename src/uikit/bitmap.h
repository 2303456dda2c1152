// A bitmap: 32-bit pixels without alpha, shared by copies like a GDI handle. Bitmaps of the
// skin are found by resource number in the bundle compiled into the program.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "uikit/geometry.h"

namespace uikit {

class Bitmap {
 public:
  Bitmap();  // an empty bitmap (no pixels)
  ~Bitmap();
  Bitmap(const Bitmap&);
  Bitmap& operator=(const Bitmap&);

  // The bitmap with this resource number from the skin bundle; empty when there is none.
  static Bitmap Load(int resourceId);
  // A new bitmap of the given size, every pixel `fill`.
  static Bitmap Create(int width, int height, Color fill = Rgb(0, 0, 0));
  // A picture from a PNG file (tests and tools); empty when it cannot be read.
  static Bitmap FromPngFile(const std::filesystem::path& path);

  bool IsEmpty() const;
  int Width() const;
  int Height() const;
  Color GetPixel(int x, int y) const;  // CLR_INVALID (0xFFFFFFFF) outside
  void SetPixel(int x, int y, Color color);
  bool SavePng(const std::filesystem::path& path) const;
  // The same pixels in a bitmap of its own (copies share pixels otherwise).
  Bitmap Clone() const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }
  static Bitmap Adopt(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

inline constexpr Color kInvalidColor = 0xFFFFFFFFu;

}  // namespace uikit
