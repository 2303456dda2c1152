// Resource numbers of the skin and where the windows' fixed controls stand on it. The skin
// generator draws the backgrounds around these places, so both read them from here.
#pragma once

#include "uikit/geometry.h"

namespace ui::skin {

// Backgrounds (width x height).
inline constexpr int kMainBackground = 263;      // 754 x 602
inline constexpr int kProgressBackground = 225;  // 508 x 200
inline constexpr int kLicenceBackground = 246;   // 390 x 630
inline constexpr int kLoadingBackground = 247;   // 360 x 170
inline constexpr int kAppIcon = 128;             // 48 x 48
// Progress bars, 475 x 28: the empty trough and the two fills.
inline constexpr int kBarBackground = 241;
inline constexpr int kTotalBarFill = 223;
inline constexpr int kFileBarFill = 224;

// Main window controls that its code does not place itself.
inline constexpr uikit::Rect kEnterGameButton = uikit::Rect::FromSize(588, 528, 150, 46);      // 1014
inline constexpr uikit::Rect kUpdatePackageButton = uikit::Rect::FromSize(14, 540, 130, 34);   // 1018
inline constexpr uikit::Rect kGraphicsRuntimeButton = uikit::Rect::FromSize(152, 540, 130, 34); // 1019
inline constexpr uikit::Rect kNewsPane = uikit::Rect::FromSize(14, 174, 372, 316);              // 1015

// Panels of the main background: list pictures (icons, frames, bullet, arrows, track) are
// drawn on the panel colour, buttons on the band colour, so they sit on them seamlessly.
inline constexpr uikit::Rect kNewsPanel{8, 140, 392, 496};
inline constexpr uikit::Rect kServerPanel{396, 140, 750, 496};
inline constexpr int kBandTop = 500;  // main window: the button band runs from here down
inline constexpr uikit::Color kPanelColor = uikit::Rgb(0x15, 0x1c, 0x27);
inline constexpr uikit::Color kBandColor = uikit::Rgb(0x10, 0x15, 0x1e);

}  // namespace ui::skin
