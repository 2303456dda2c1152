#include "icon_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace skingen {
namespace {

void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 255));
}

// Icons carry straight alpha; cairo keeps its colours multiplied by it.
std::uint32_t Unpremultiplied(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 0) return 0;
  auto channel = [&](int shift) { return std::min<std::uint32_t>(255, (((argb >> shift) & 255) * 255 + a / 2) / a); };
  return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// A BITMAPINFOHEADER of twice the height (colour rows, then mask rows), the 32-bit rows
// bottom-up, then the mask: a set bit where the picture is fully transparent.
std::string DibImage(const IconImage& image) {
  const int size = image.size;
  std::string out;
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(size), 4);
  PutLe(out, static_cast<std::uint32_t>(size) * 2, 4);
  PutLe(out, 1, 2);   // planes
  PutLe(out, 32, 2);  // bits per pixel
  PutLe(out, 0, 4);   // BI_RGB
  const std::uint32_t maskRow = ((static_cast<std::uint32_t>(size) + 31) / 32) * 4;
  PutLe(out, static_cast<std::uint32_t>(size) * (static_cast<std::uint32_t>(size) * 4 + maskRow), 4);
  for (int i = 0; i < 4; ++i) PutLe(out, 0, 4);
  std::string mask;
  for (int y = size - 1; y >= 0; --y) {
    const std::uint8_t* row = image.rows + static_cast<std::ptrdiff_t>(y) * image.stride;
    std::string maskBits(maskRow, '\0');
    for (int x = 0; x < size; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + 4 * x, 4);
      PutLe(out, Unpremultiplied(pixel), 4);
      if ((pixel >> 24) == 0) maskBits[x / 8] = static_cast<char>(maskBits[x / 8] | (0x80 >> (x % 8)));
    }
    mask += maskBits;
  }
  return out + mask;
}

}  // namespace

// ICONDIR, one ICONDIRENTRY per image, then the images in the same order.
std::string IconBytes(const std::vector<IconImage>& images, const std::string& png256) {
  std::vector<std::string> bodies;
  std::vector<int> sizes;
  for (const IconImage& image : images) {
    bodies.push_back(DibImage(image));
    sizes.push_back(image.size);
  }
  if (!png256.empty()) {
    bodies.push_back(png256);
    sizes.push_back(256);
  }
  std::string out;
  PutLe(out, 0, 2);
  PutLe(out, 1, 2);  // an icon, not a cursor
  PutLe(out, static_cast<std::uint32_t>(bodies.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    PutLe(out, static_cast<std::uint32_t>(sizes[i] % 256), 1);  // 0 means 256
    PutLe(out, static_cast<std::uint32_t>(sizes[i] % 256), 1);
    PutLe(out, 0, 1);   // no palette
    PutLe(out, 0, 1);
    PutLe(out, 1, 2);   // planes
    PutLe(out, 32, 2);  // bits per pixel
    PutLe(out, static_cast<std::uint32_t>(bodies[i].size()), 4);
    PutLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const std::string& body : bodies) out += body;
  return out;
}

bool WriteIcon(const std::filesystem::path& file, const std::vector<IconImage>& images, const std::string& png256) {
  std::ofstream out(file, std::ios::binary);
  out << IconBytes(images, png256);
  return out.good();
}

}  // namespace skingen
