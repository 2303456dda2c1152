// Opening a web page in the desktop's browser.
#pragma once

#include <string_view>

namespace platform {

// Hands the address to the desktop's opener (xdg-open, looked up on PATH) and returns without
// waiting for the browser. False when the opener cannot be started.
bool OpenInBrowser(std::u16string_view url);

}  // namespace platform
