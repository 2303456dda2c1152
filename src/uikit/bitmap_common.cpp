// What a Bitmap is on every window system: a shared handle to the system's picture.
#include "uikit/bitmap.h"

namespace uikit {

Bitmap Bitmap::Adopt(std::shared_ptr<Impl> impl) {
  Bitmap b;
  b.impl_ = std::move(impl);
  return b;
}

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
Bitmap::Bitmap(const Bitmap&) = default;
Bitmap& Bitmap::operator=(const Bitmap&) = default;

}  // namespace uikit
