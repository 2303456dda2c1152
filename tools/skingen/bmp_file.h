// The skin's pictures as Windows bitmap files, for the resource compiler of the Windows build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace skingen {

// A 24-bit bitmap file of `width` x `height` pixels given as rows of 0x00RRGGBB words, `stride`
// bytes apart, top row first.
std::string BmpBytes(int width, int height, const std::uint8_t* rows, int stride);
bool WriteBmp(const std::filesystem::path& file, int width, int height, const std::uint8_t* rows, int stride);

}  // namespace skingen
