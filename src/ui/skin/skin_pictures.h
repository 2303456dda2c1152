// Every picture of the skin: its resource number, its size in pixels and what it shows. The
// skin generator draws exactly these, the windows load them by these names, and the tests check
// the bundle against this table; a resource number is written nowhere else.
#pragma once

#include <string_view>

namespace ui::skin {

struct SkinPicture {
  int id;  // resource number
  int width;
  int height;
  std::string_view name;
};

// The faces of a skinned button, in the order CSkinButton::SetBitmaps takes them (a button
// without a disabled face shows its normal face disabled).
struct ButtonFaces {
  SkinPicture normal, pressed, hover, disabled;
};

// Backgrounds and the icon.
inline constexpr SkinPicture kMainBackground{263, 754, 602, "main window background"};
inline constexpr SkinPicture kProgressBackground{225, 508, 200, "progress window background"};
inline constexpr SkinPicture kLicenceBackground{246, 390, 630, "agreement background"};
inline constexpr SkinPicture kLoadingBackground{247, 360, 170, "loading window background"};
inline constexpr SkinPicture kAppIcon{128, 48, 48, "program icon"};
// Progress bars: the empty trough and the two fills.
inline constexpr SkinPicture kBarTrough{241, 475, 28, "progress bar trough"};
inline constexpr SkinPicture kTotalBarFill{223, 475, 28, "total progress fill"};
inline constexpr SkinPicture kFileBarFill{224, 475, 28, "file progress fill"};
// The server selection: hover frames, the recommended bullet, the scroll track.
inline constexpr SkinPicture kServerHoverFrame{272, 88, 20, "server hover frame"};
inline constexpr SkinPicture kRecommendHoverFrame{287, 149, 20, "recommended server hover frame"};
inline constexpr SkinPicture kRecommendBullet{273, 13, 13, "recommended server bullet"};
inline constexpr SkinPicture kScrollTrack{283, 17, 226, "region list scroll track"};

// Faces of one size; without a disabled face of its own a button shows its normal face.
constexpr ButtonFaces MakeFaces(std::string_view name, int width, int height, int normal, int pressed, int hover,
                                int disabled = 0) {
  return {{normal, width, height, name},
          {pressed, width, height, name},
          {hover, width, height, name},
          {disabled ? disabled : normal, width, height, name}};
}

// Button faces (normal, pressed, hover, disabled).
inline constexpr ButtonFaces kEnterGameFaces = MakeFaces("enter game", 150, 46, 284, 286, 285);
inline constexpr ButtonFaces kUpdatePackageFaces = MakeFaces("update package", 130, 34, 255, 258, 257);
inline constexpr ButtonFaces kGraphicsRuntimeFaces = MakeFaces("graphics runtime", 130, 34, 259, 261, 260);
inline constexpr ButtonFaces kRepairFaces = MakeFaces("repair", 130, 34, 295, 296, 297);
inline constexpr ButtonFaces kMinimizeFaces = MakeFaces("minimise", 20, 20, 136, 187, 190);
inline constexpr ButtonFaces kCloseFaces = MakeFaces("close", 20, 20, 135, 183, 184);
// The small dialogs' buttons: OK / enter game (with a disabled face) and cancel / exit.
inline constexpr ButtonFaces kOkFaces = MakeFaces("ok", 90, 33, 226, 227, 228, 232);
inline constexpr ButtonFaces kCancelFaces = MakeFaces("cancel", 90, 33, 229, 230, 231);
// The progress window's pause control: "暂停" while the downloads run (dimmed while there are
// none), "继续" in another colour while they are paused.
inline constexpr ButtonFaces kPauseFaces = MakeFaces("pause", 90, 33, 288, 289, 290, 291);
inline constexpr ButtonFaces kContinueFaces = MakeFaces("continue", 90, 33, 292, 293, 294);

// Faces by state (normal, hover, pressed, and for the arrows a dimmed fourth).
inline constexpr SkinPicture kPlusIcons[] = {
    {264, 14, 14, "region collapsed"}, {265, 14, 14, "region collapsed hover"}, {266, 14, 14, "region collapsed pressed"}};
inline constexpr SkinPicture kMinusIcons[] = {
    {268, 14, 14, "region expanded"}, {269, 14, 14, "region expanded hover"}, {270, 14, 14, "region expanded pressed"}};
inline constexpr SkinPicture kUpArrows[] = {{274, 18, 18, "scroll up"},
                                            {275, 18, 18, "scroll up hover"},
                                            {277, 18, 18, "scroll up pressed"},
                                            {278, 18, 18, "scroll up disabled"}};
inline constexpr SkinPicture kDownArrows[] = {{279, 18, 18, "scroll down"},
                                              {280, 18, 18, "scroll down hover"},
                                              {281, 18, 18, "scroll down pressed"},
                                              {282, 18, 18, "scroll down disabled"}};

// The whole table, each picture once.
inline constexpr SkinPicture kSkinPictures[] = {
    kMainBackground, kProgressBackground, kLicenceBackground, kLoadingBackground, kAppIcon,
    kBarTrough, kTotalBarFill, kFileBarFill,
    kServerHoverFrame, kRecommendHoverFrame, kRecommendBullet, kScrollTrack,
    kEnterGameFaces.normal, kEnterGameFaces.pressed, kEnterGameFaces.hover,
    kUpdatePackageFaces.normal, kUpdatePackageFaces.pressed, kUpdatePackageFaces.hover,
    kGraphicsRuntimeFaces.normal, kGraphicsRuntimeFaces.pressed, kGraphicsRuntimeFaces.hover,
    kRepairFaces.normal, kRepairFaces.pressed, kRepairFaces.hover,
    kMinimizeFaces.normal, kMinimizeFaces.pressed, kMinimizeFaces.hover,
    kCloseFaces.normal, kCloseFaces.pressed, kCloseFaces.hover,
    kOkFaces.normal, kOkFaces.pressed, kOkFaces.hover, kOkFaces.disabled,
    kCancelFaces.normal, kCancelFaces.pressed, kCancelFaces.hover,
    kPauseFaces.normal, kPauseFaces.pressed, kPauseFaces.hover, kPauseFaces.disabled,
    kContinueFaces.normal, kContinueFaces.pressed, kContinueFaces.hover,
    kPlusIcons[0], kPlusIcons[1], kPlusIcons[2], kMinusIcons[0], kMinusIcons[1], kMinusIcons[2],
    kUpArrows[0], kUpArrows[1], kUpArrows[2], kUpArrows[3],
    kDownArrows[0], kDownArrows[1], kDownArrows[2], kDownArrows[3],
};

// The table names each resource number once.
constexpr bool EachPictureOnce() {
  for (const SkinPicture& a : kSkinPictures) {
    int seen = 0;
    for (const SkinPicture& b : kSkinPictures) seen += a.id == b.id ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(EachPictureOnce(), "a resource number stands twice in the skin's table");

// Gives a skinned button (CSkinButton) its faces.
template <typename Button>
void SetButtonFaces(Button& button, const ButtonFaces& faces) {
  button.SetBitmaps(faces.normal.id, faces.pressed.id, faces.hover.id, faces.disabled.id, 0, 0);
}

}  // namespace ui::skin
