/*
 * Turns a top-down buffer of 32-bit 0x00RRGGBB words into an uncompressed 24-bit Windows bitmap:
 * BmpBytes builds the whole file in memory and WriteBmp writes it out.
 */
#include "bmp_file.h"

#include <cstring>
#include <fstream>

namespace skingen {
namespace {

void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 255));
}

}  // namespace

// A BITMAPFILEHEADER, a BITMAPINFOHEADER, then the rows bottom-up, each padded to 4 bytes.
std::string BmpBytes(int width, int height, const std::uint8_t* rows, int stride) {
  // Each row's 3 bytes per pixel are rounded up to a multiple of 4: a width of 5 gives 15, then
  // 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::string out = "BM";
  // The file size is the 14-byte file header plus the 40-byte info header plus the pixels.
  PutLe(out, 14 + 40 + pixelBytes, 4);
  PutLe(out, 0, 4);
  PutLe(out, 14 + 40, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(width), 4);
  PutLe(out, static_cast<std::uint32_t>(height), 4);
  PutLe(out, 1, 2);   // planes
  PutLe(out, 24, 2);  // bits per pixel
  PutLe(out, 0, 4);   // BI_RGB
  PutLe(out, pixelBytes, 4);
  PutLe(out, 2835, 4);  // 72 dots per inch
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      // The memcpy reads the word without an alignment need. The low 24 bits go out low byte first
      // as blue, green, red, and the top byte is dropped.
      std::memcpy(&pixel, row + 4 * x, 4);
      PutLe(out, pixel & 0xFFFFFFu, 3);  // blue, green, red
    }
    out.append(rowBytes - static_cast<std::uint32_t>(width) * 3, '\0');
  }
  return out;
}

bool WriteBmp(const std::filesystem::path& file, int width, int height, const std::uint8_t* rows, int stride) {
  std::ofstream out(file, std::ios::binary);
  out << BmpBytes(width, height, rows, stride);
  // Returns false when the file could not be opened or written.
  return out.good();
}

}  // namespace skingen
