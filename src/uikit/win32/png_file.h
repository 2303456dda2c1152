// PNG files through the system's imaging component (screenshots of the tests, pictures read back).
#pragma once

#include <filesystem>

#include "uikit/bitmap.h"

namespace uikit {

bool WritePngFile(const Bitmap::Impl& pixels, const std::filesystem::path& path);
// Empty when the file cannot be read as a picture.
Bitmap ReadPngFile(const std::filesystem::path& path);

}  // namespace uikit
