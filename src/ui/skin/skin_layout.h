// Where the main window's fixed controls stand on the skin. The skin generator draws the
// background around these places, so both read them from here (the pictures themselves are in
// skin_pictures.h).
#pragma once

#include "uikit/geometry.h"

namespace ui::skin {

// Places of the main window's controls.
inline constexpr uikit::Rect kEnterGameButtonRect = uikit::Rect::FromSize(588, 528, 150, 46);
inline constexpr uikit::Rect kUpdatePackageButtonRect = uikit::Rect::FromSize(14, 540, 130, 34);
inline constexpr uikit::Rect kGraphicsRuntimeButtonRect = uikit::Rect::FromSize(152, 540, 130, 34);
inline constexpr uikit::Rect kRepairButtonRect = uikit::Rect::FromSize(290, 540, 130, 34);
inline constexpr uikit::Rect kMinimizeButtonRect = uikit::Rect::FromSize(703, 7, 20, 20);
inline constexpr uikit::Rect kExitButtonRect = uikit::Rect::FromSize(724, 7, 20, 20);
inline constexpr uikit::Rect kNewsPaneRect = uikit::Rect::FromSize(14, 174, 372, 316);

// Panels of the main background: list pictures (icons, frames, bullet, arrows, track) are
// drawn on the panel colour, buttons on the band colour, so they sit on them seamlessly.
inline constexpr uikit::Rect kNewsPanel{8, 140, 392, 496};
inline constexpr uikit::Rect kServerPanel{396, 140, 750, 496};
inline constexpr int kBandTop = 500;  // main window: the button band runs from here down
inline constexpr uikit::Color kPanelColor = uikit::Rgb(0x15, 0x1c, 0x27);
inline constexpr uikit::Color kBandColor = uikit::Rgb(0x10, 0x15, 0x1e);

}  // namespace ui::skin
