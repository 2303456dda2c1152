// The skin as the windows put it together: the main window's background with its buttons and
// list pictures, and the progress window with its bars; pictures saved for a person to judge,
// and checks that every picture sits on the colour it was drawn against.
#include <gtest/gtest.h>

#include <tuple>

#include "ui/skin/skin_button.h"
#include "ui/skin/skin_layout.h"
#include "ui/skin/skin_pictures.h"
#include "ui/skin/virtual_button.h"
#include "uikit/dialog.h"
#include "uikit/gui_fixture.h"
#include "uikit/window_probe.h"

namespace ui {
namespace {

using testsupport::GuiTest;
using uikit::Bitmap;
using uikit::Rect;
using uikit::Rgb;

// The edges of a button picture and the background beneath where it stands show one colour,
// so no seam shows around the button.
void ExpectSeamless(const Bitmap& background, const Rect& at, const skin::SkinPicture& picture) {
  // The ASSERTs return early on a size mismatch, so the corner reads below only happen when the
  // face exactly covers the rectangle. The face's top-left and bottom-right pixels are then
  // compared with the background pixels under those corners.
  const int faceId = picture.id;
  const Bitmap face = Bitmap::Load(faceId);
  ASSERT_EQ(face.Width(), at.Width()) << faceId;
  ASSERT_EQ(face.Height(), at.Height()) << faceId;
  EXPECT_EQ(face.GetPixel(0, 0), background.GetPixel(at.left, at.top)) << faceId;
  EXPECT_EQ(face.GetPixel(at.Width() - 1, at.Height() - 1), background.GetPixel(at.right - 1, at.bottom - 1)) << faceId;
}

// The button members are public so the test can drive the up arrow directly. The four-state arrows
// are drawn by this dialog's OnPaint, not as child windows.
class MainPreview : public uikit::Dialog {
 public:
  CSkinButton enter, update, runtime, repair, minimise, exit;
  FourStateButton up, down;

 protected:
  bool OnInitDialog() override {
    // The client size matches the 754 x 602 area that OnEraseBkgnd fills from the background
    // bitmap.
    SetClientSize(754, 602);
    background_ = Bitmap::Load(skin::kMainBackground.id);
    // The tuple holds references, so the loop configures the member buttons themselves. Control
    // ids run upward from 2000, one per button, in table order.
    const std::tuple<CSkinButton&, Rect, const skin::ButtonFaces&> buttons[] = {
        {enter, skin::kEnterGameButtonRect, skin::kEnterGameFaces},
        {update, skin::kUpdatePackageButtonRect, skin::kUpdatePackageFaces},
        {runtime, skin::kGraphicsRuntimeButtonRect, skin::kGraphicsRuntimeFaces},
        {repair, skin::kRepairButtonRect, skin::kRepairFaces},
        {minimise, skin::kMinimizeButtonRect, skin::kMinimizeFaces},
        {exit, skin::kExitButtonRect, skin::kCloseFaces}};
    int id = 2000;
    for (const auto& [button, rect, faces] : buttons) {
      CreateControl(button, id++, rect);
      skin::SetButtonFaces(button, faces);
    }
    // State bitmap s of each arrow comes from entry s of its arrow table. Both arrows are clipped
    // to the list panel, (400, 228) to (750, 491).
    for (int s = 0; s < 4; ++s) {
      up.LoadStateBitmap(s, skin::kUpArrows[s].id);
      down.LoadStateBitmap(s, skin::kDownArrows[s].id);
    }
    for (FourStateButton* b : {&up, &down}) {
      b->SetClipRect(400, 228, 750, 491);
      b->SetEnabled(1);
      b->SetHost(this);
    }
    // The up arrow's bottom edge sits at y 246, where OnPaint starts the scroll track, which is
    // 226 high. The down arrow starts at y 473.
    up.SetRect(710, 228, 728, 246);
    down.SetRect(710, 473, 728, 491);
    return true;
  }
  bool OnEraseBkgnd(uikit::Dc& dc) override {
    // Returning true tells the caller the background is already painted.
    dc.BitBlt(0, 0, 754, 602, background_, 0, 0);
    return true;
  }
  void OnPaint(uikit::Dc& dc) override {
    // Text drawn in transparent mode stands directly on the background bitmap. The track is drawn
    // before the arrows so the arrows lie on top of it.
    dc.SetBkMode(uikit::BkMode::kTransparent);
    dc.SetTextColor(Rgb(255, 255, 0));
    dc.DrawTextAt(10, 10, u"Ver 8.12.22.15  当前连接服务器: patch.fernwick.example");
    RecommendedStrip(dc);
    RegionList(dc);
    dc.BitBlt(710, 246, 17, 226, Bitmap::Load(skin::kScrollTrack.id), 0, 0);
    up.Draw(dc);
    down.Draw(dc);
  }
  // An empty handler, so clicks on the client area do nothing.
  void OnLButtonDown(int, int) override {}

 private:
  // The four names fill a 2 x 2 grid of 149-wide cells at x 420 and 570 and y 175 and 200. The
  // second cell shows the hover frame, and the third is drawn in orange.
  void RecommendedStrip(uikit::Dc& dc) {
    const char16_t* names[] = {u"[新服] 龙吟", u"凤鸣", u"星河一区", u"[推荐] 云海"};
    dc.SetFont(uikit::Font(u"宋体", 12, 6));
    for (int i = 0; i < 4; ++i) {
      const int left = 420 + (i % 2) * 150, top = 175 + (i / 2) * 25;
      if (i == 1) dc.BitBlt(left, top + 1, 149, 20, Bitmap::Load(skin::kRecommendHoverFrame.id), 0, 0);
      const uikit::Size size = dc.GetTextExtent(names[i]);
      // The offset centres the 13-pixel bullet, a 5-pixel gap and the text inside 149 pixels. For
      // example, text 60 wide gives (149 - 60 - 18) / 2 = 35, so the bullet starts at left + 35
      // and the text spans left + 53 to left + 114.
      const int offset = (149 - size.cx - 18) / 2;
      dc.BitBlt(left + offset, top + 5, 13, 13, Bitmap::Load(skin::kRecommendBullet.id), 0, 0);
      dc.SetTextColor(i == 2 ? Rgb(255, 160, 16) : Rgb(255, 255, 0));
      dc.DrawTextIn(names[i], {left + offset + 18, top + 5, left + 149 - offset, top + 25}, uikit::kTextVCenter);
    }
  }
  // Each region header takes 23 pixels. An expanded region then shows its servers three to a row,
  // 106 apart, in rows 25 high. The first region's header is at 229 and its servers start at 252,
  // then 4 servers make 2 rows and the next header falls at 302. The collapsed second region moves
  // on to 325, and the third region's servers start at 348.
  void RegionList(uikit::Dc& dc) {
    struct Region {
      const char16_t* name;
      bool expanded;
      std::vector<const char16_t*> servers;
    };
    const Region regions[] = {{u"电信一区", true, {u"龙吟", u"凤鸣", u"虎啸", u"麒麟"}},
                              {u"网通二区", false, {u"星河"}},
                              {u"双线三区", true, {u"云海", u"青山", u"[新] 碧水"}}};
    int top = 229;
    for (const Region& r : regions) {
      // Only the first region, whose header is at 229, uses the second minus icon. Collapsed
      // regions use the first plus icon.
      const skin::SkinPicture& icon = r.expanded ? skin::kMinusIcons[top == 229 ? 1 : 0] : skin::kPlusIcons[0];
      dc.BitBlt(409 + 2, top + 4, 14, 14, Bitmap::Load(icon.id), 0, 0);
      dc.SetFont(uikit::Font(u"宋体", 16, 8));
      dc.SetTextColor(Rgb(255, 200, 0));
      dc.DrawTextIn(r.name, {409 + 20, top + 2, 409 + 320, top + 21}, uikit::kTextVCenter);
      top += 23;
      if (!r.expanded) continue;
      dc.SetFont(uikit::Font(u"宋体", 12, 6));
      for (size_t i = 0; i < r.servers.size(); ++i) {
        const int x = 409 + static_cast<int>(i % 3) * 106, y = top + static_cast<int>(i / 3) * 25;
        // A top of 252 occurs only for the first region's servers, so only its second server gets
        // the hover frame and only its third is drawn as selected.
        const bool hovered = top == 252 && i == 1, selected = top == 252 && i == 2;
        if (hovered) dc.BitBlt(x, y + 1, 88, 20, Bitmap::Load(skin::kServerHoverFrame.id), 0, 0);
        dc.SetTextColor(selected ? Rgb(255, 160, 16) : Rgb(255, 255, 255));
        dc.DrawTextIn(r.servers[i], {x, y + 5, x + 88, y + 25}, uikit::kTextCenter);
      }
      // (n + 2) / 3 rounds up to whole rows: 4 servers take 2 rows (50 pixels), and 3 servers take
      // 1 row.
      top += static_cast<int>((r.servers.size() + 2) / 3) * 25;
    }
  }
  // Loaded once in OnInitDialog and reused by every erase.
  Bitmap background_;
};

// The bundle built into the program holds every picture of the skin's table, each at its size.
TEST_F(GuiTest, EveryPictureOfTheTableIsInTheBundleAtItsSize) {
  // Each table entry must load as a non-empty bitmap whose width and height equal those recorded
  // in the table.
  for (const skin::SkinPicture& picture : skin::kSkinPictures) {
    const Bitmap loaded = Bitmap::Load(picture.id);
    EXPECT_FALSE(loaded.IsEmpty()) << picture.id << " " << picture.name;
    EXPECT_EQ(loaded.Width(), picture.width) << picture.id << " " << picture.name;
    EXPECT_EQ(loaded.Height(), picture.height) << picture.id << " " << picture.name;
  }
}

TEST_F(GuiTest, MainWindowSkinPutsEveryPictureOnTheColourItWasDrawnFor) {
  const Bitmap background = Bitmap::Load(skin::kMainBackground.id);
  ExpectSeamless(background, skin::kEnterGameButtonRect, skin::kEnterGameFaces.normal);
  ExpectSeamless(background, skin::kUpdatePackageButtonRect, skin::kUpdatePackageFaces.normal);
  ExpectSeamless(background, skin::kGraphicsRuntimeButtonRect, skin::kGraphicsRuntimeFaces.normal);
  ExpectSeamless(background, skin::kRepairButtonRect, skin::kRepairFaces.normal);
  ExpectSeamless(background, skin::kMinimizeButtonRect, skin::kMinimizeFaces.normal);
  ExpectSeamless(background, skin::kExitButtonRect, skin::kCloseFaces.normal);
  // The region list and the recommended strip stand on the flat panel colour of their pictures.
  for (const uikit::Point p : {uikit::Point{409, 229}, {620, 400}, {420, 175}, {700, 224}, {409, 490}})
    EXPECT_EQ(background.GetPixel(p.x, p.y), skin::kPanelColor) << p.x << "," << p.y;
  // The top-left pixel of each hover frame, the bullet and the normal arrows must equal the panel
  // colour, so they blend into the panel.
  for (const skin::SkinPicture& p : {skin::kServerHoverFrame, skin::kRecommendHoverFrame, skin::kRecommendBullet,
                                     skin::kUpArrows[0], skin::kDownArrows[0]})
    EXPECT_EQ(Bitmap::Load(p.id).GetPixel(0, 0), skin::kPanelColor) << p.name;

  MainPreview preview;
  ASSERT_TRUE(preview.Create());
  preview.MoveTo(0, 0);
  // The real pointer is moved to (1270, 1010), outside the 754 x 602 window placed at the origin,
  // so it lights up nothing on its own.
  pointer_.MoveTo(1270, 1010);
  ASSERT_TRUE(WaitFor([&] { return preview.GetScreenRect().left == 0 && preview.IsWindow(); }));
  ASSERT_TRUE(WaitUntilShown(preview));
  // The arrow lights up under the pointer, drawn at once through a client DC.
  preview.up.OnMouseMove(715, 235);
  SaveScreenshot(preview.GetScreenRect());
  EXPECT_EQ(testsupport::CaptureScreen(preview.GetScreenRect()).GetPixel(712, 230), Bitmap::Load(skin::kUpArrows[1].id).GetPixel(2, 2));
}

class ProgressPreview : public uikit::Dialog {
 public:
  CSkinButton enter, exit;

 protected:
  bool OnInitDialog() override {
    SetClientSize(skin::kProgressBackground.width, skin::kProgressBackground.height);
    // Only the first button is created disabled. Both buttons are 90 x 33 and sit on the band at y
    // 155.
    CreateControl(enter, 2000, Rect::FromSize(98, 155, 90, 33), uikit::kStyleDisabled);
    CreateControl(exit, 2001, Rect::FromSize(320, 155, 90, 33));
    skin::SetButtonFaces(enter, skin::kOkFaces);
    skin::SetButtonFaces(exit, skin::kCancelFaces);
    return true;
  }
  // This dialog draws everything during erase and does not override OnPaint.
  bool OnEraseBkgnd(uikit::Dc& dc) override {
    dc.BitBlt(0, 0, 508, 200, Bitmap::Load(skin::kProgressBackground.id), 0, 0);
    dc.SetBkMode(uikit::BkMode::kTransparent);
    dc.SetTextColor(Rgb(255, 255, 255));
    dc.DrawTextAt(19, 106, u"正在下载补丁 ..");
    dc.DrawTextAt(19, 55, u"patch_8.12.22.16.zip  12.4 MB / 31.0 MB");
    dc.DrawTextAt(19, 38, u"总进度 2 / 5");
    // The file bar sits at y 75 at 40% and the total bar at y 123 at 70%.
    Bar(dc, 75, skin::kFileBarFill, 0.4);
    Bar(dc, 123, skin::kTotalBarFill, 0.7);
    return true;
  }
  void OnLButtonDown(int, int) override {}

 private:
  static void Bar(uikit::Dc& dc, int y, const skin::SkinPicture& fillPicture, double fraction) {
    const Bitmap trough = Bitmap::Load(skin::kBarTrough.id), fill = Bitmap::Load(fillPicture.id);
    // The trough is always stretched to the full 475 x 28.
    dc.StretchBlt(15, y, 475, 28, trough, 0, 0, trough.Width(), trough.Height());
    // The fill keeps the same fraction of the picture's width as of the bar's width, so the
    // picture is cut off rather than squeezed. At 0.4 the bar fills 190 of 475 pixels, and a
    // 100-wide fill picture would contribute its first 40 columns; static_cast truncates both
    // widths.
    const int w = static_cast<int>(475 * fraction);
    dc.StretchBlt(15, y, w, 28, fill, 0, 0, static_cast<int>(fill.Width() * fraction), fill.Height());
  }
};

TEST_F(GuiTest, ProgressWindowSkinShowsBarsAndButtonsOnTheirBands) {
  const Bitmap background = Bitmap::Load(skin::kProgressBackground.id);
  ExpectSeamless(background, Rect::FromSize(98, 155, 90, 33), skin::kOkFaces.normal);
  ExpectSeamless(background, Rect::FromSize(320, 155, 90, 33), skin::kCancelFaces.normal);
  // The OK and Cancel faces are also checked against the licence background at the positions they
  // take there.
  ExpectSeamless(Bitmap::Load(skin::kLicenceBackground.id), Rect::FromSize(69, 531, 90, 33), skin::kOkFaces.normal);
  ExpectSeamless(Bitmap::Load(skin::kLicenceBackground.id), Rect::FromSize(227, 531, 90, 33), skin::kCancelFaces.normal);
  ProgressPreview preview;
  ASSERT_TRUE(preview.Create());
  ASSERT_TRUE(WaitUntilShown(preview));
  // After the window is shown, only a screenshot is saved for a person to judge; no pixels are
  // checked.
  SaveScreenshot(preview.GetScreenRect());
}

}  // namespace
}  // namespace ui
