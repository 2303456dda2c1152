// The program's icon as a Windows icon file, for the resource compiler of the Windows build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skingen {

// One square picture of the icon: rows of premultiplied 0xAARRGGBB words (cairo's ARGB32),
// `stride` bytes apart, top row first.
struct IconImage {
  int size = 0;
  const std::uint8_t* rows = nullptr;
  int stride = 0;
};

// An .ico file holding every image: 32-bit images with their alpha (and the 1-bit mask old
// readers want), the 256-pixel one as PNG bytes (`png256`, given by the caller) as Windows
// expects for that size.
std::string IconBytes(const std::vector<IconImage>& images, const std::string& png256);
bool WriteIcon(const std::filesystem::path& file, const std::vector<IconImage>& images, const std::string& png256);

}  // namespace skingen
