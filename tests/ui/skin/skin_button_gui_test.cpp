// Skinned buttons in a real dialog under the X server, driven by real pointer events: hover,
// press, release, a check box toggling, a radio group unchecking its others; and a gallery of
// every button face of the launcher in every state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/skin/skin_button.h"
#include "ui/skin/skin_pictures.h"
#include "uikit/dialog.h"
#include "uikit/gui_fixture.h"
#include "uikit/window_probe.h"

namespace ui {
namespace {

using testsupport::GuiTest;
using uikit::Bitmap;
using uikit::Rect;

// The dialog fills itself with kBand, so a pixel outside a shaped button can be told apart from
// the button; kLabel and kMuted colour the gallery's text.
constexpr uikit::Color kBand = uikit::Rgb(0x10, 0x15, 0x1e), kLabel = uikit::Rgb(0xf3, 0xe9, 0xd2),
                       kMuted = uikit::Rgb(0x8a, 0x93, 0xa3);

// The static kEnd carries the group style after radio3, so radio1 to radio3 form one group and the
// check box stays outside it.
enum : int { kPush = 1001, kCheck = 1002, kRadio1 = 1003, kRadio2 = 1004, kRadio3 = 1005, kEnd = 1006 };

// A test dialog that records each command id in order and the last mouse move in its own client
// coordinates.
class ButtonPanel : public uikit::Dialog {
 public:
  CSkinButton push, check, radio1, radio2, radio3;
  uikit::Static end;
  std::vector<int> commands;

 protected:
  bool OnInitDialog() override {
    SetClientSize(420, 140);
    // Rect::FromSize takes left, top, width and height: the push button spans 20 to 110 by 20 to
    // 53.
    CreateControl(push, kPush, Rect::FromSize(20, 20, 90, 33));
    CreateControl(check, kCheck, Rect::FromSize(130, 20, 90, 33), kStyleAutoCheckBox);
    CreateControl(radio1, kRadio1, Rect::FromSize(20, 80, 90, 33), kStyleAutoRadioButton | uikit::kStyleGroup);
    CreateControl(radio2, kRadio2, Rect::FromSize(130, 80, 90, 33), kStyleAutoRadioButton);
    CreateControl(radio3, kRadio3, Rect::FromSize(240, 80, 90, 33), kStyleAutoRadioButton);
    CreateControl(end, kEnd, Rect::FromSize(350, 80, 10, 10), uikit::kStyleGroup);
    // Every button gets the OK faces, so each state can be recognized by the same pictures.
    for (CSkinButton* b : {&push, &check, &radio1, &radio2, &radio3}) skin::SetButtonFaces(*b, skin::kOkFaces);
    return true;
  }
  bool OnEraseBkgnd(uikit::Dc& dc) override {
    dc.FillSolidRect(GetClientRect(), kBand);
    return true;
  }
  void OnLButtonDown(int, int) override {}  // no drag: the test presses beside buttons
  void OnCommand(int id) override { commands.push_back(id); }
  void OnMouseMove(int x, int y) override { lastMove = {x, y}; }

 public:
  uikit::Point lastMove{-1, -1};
};

class SkinButtonGuiTest : public GuiTest {
 protected:
  // Returns early when the base fixture skips or fails. Otherwise it waits until the panel is
  // reported at 200, 200 and shown, then lets pending drawing settle before any test runs.
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(panel_.Create());
    panel_.MoveTo(200, 200);
    ASSERT_TRUE(WaitFor([&] { return panel_.GetScreenRect().left == 200; }));
    ASSERT_TRUE(WaitUntilShown(panel_));
    Settle();
  }
  // The button's rectangle is in panel coordinates; ScreenPoint turns its middle into a screen
  // point for the pointer.
  uikit::Point Centre(const CSkinButton& b) {
    const Rect r = b.GetWindowRect();
    return ScreenPoint(panel_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The button's pixel at (8, 8), as the screen shows it.
  uikit::Color ShownAt(const CSkinButton& b) {
    // Settling first lets pending repaints reach the screen before the single pixel is captured.
    Settle();
    const Rect r = b.GetWindowRect();
    const uikit::Point p = ScreenPoint(panel_, r.left + 8, r.top + 8);
    return testsupport::CaptureScreen(Rect::FromSize(p.x, p.y, 1, 1)).GetPixel(0, 0);
  }
  // The face bitmap's own pixel at (8, 8), for comparison with ShownAt.
  static uikit::Color Face(int id) { return Bitmap::Load(id).GetPixel(8, 8); }
  void ClickOn(const CSkinButton& b) {
    const uikit::Point p = Centre(b);
    pointer_.Click(p.x, p.y);
  }

  ButtonPanel panel_;
};

TEST_F(SkinButtonGuiTest, HoverPressAndReleaseShowTheirFacesAndTheReleaseSendsTheCommand) {
  // The faces must differ at that pixel, or the comparisons below could not tell the states apart.
  ASSERT_NE(Face(skin::kOkFaces.normal.id), Face(skin::kOkFaces.hover.id));
  ASSERT_NE(Face(skin::kOkFaces.hover.id), Face(skin::kOkFaces.pressed.id));
  EXPECT_EQ(ShownAt(panel_.push), Face(skin::kOkFaces.normal.id));
  const uikit::Point c = Centre(panel_.push);
  pointer_.MoveTo(c.x, c.y);
  // IsTracking turns true once the button has noticed the pointer over it.
  ASSERT_TRUE(WaitFor([&] { return panel_.push.IsTracking(); }));
  EXPECT_EQ(ShownAt(panel_.push), Face(skin::kOkFaces.hover.id));
  // The dialog sees moves over its buttons too, in its own coordinates.
  ASSERT_TRUE(WaitFor([&] { return panel_.lastMove.x >= 0; }));
  // 65 = 20 + 90 / 2 and 36 = 20 + 33 / 2 rounded down: the button's centre in dialog coordinates.
  EXPECT_EQ(panel_.lastMove.x, 20 + 45);
  EXPECT_EQ(panel_.lastMove.y, 20 + 16);
  SaveScreenshot(panel_.GetScreenRect(), "hover");
  pointer_.Press();
  ASSERT_TRUE(WaitFor([&] { return panel_.push.GetPushed(); }));
  EXPECT_EQ(ShownAt(panel_.push), Face(skin::kOkFaces.pressed.id));
  // Pressing alone sends no command; the release does.
  EXPECT_TRUE(panel_.commands.empty());
  SaveScreenshot(panel_.GetScreenRect(), "pressed");
  pointer_.Release();
  ASSERT_TRUE(WaitFor([&] { return !panel_.commands.empty(); }));
  EXPECT_EQ(panel_.commands, std::vector<int>{kPush});
  EXPECT_FALSE(panel_.push.GetPushed());
  EXPECT_FALSE(panel_.push.GetCheck());  // a push button never reports checked
  // Checking a push button has no effect on what it reports.
  panel_.push.SetCheck(true);
  EXPECT_FALSE(panel_.push.GetCheck());
  // Sixty pixels below the centre lies outside the 33-pixel-high button, so tracking ends.
  pointer_.MoveTo(c.x, c.y + 60);
  ASSERT_TRUE(WaitFor([&] { return !panel_.push.IsTracking(); }));
  EXPECT_EQ(ShownAt(panel_.push), Face(skin::kOkFaces.normal.id));
}

TEST_F(SkinButtonGuiTest, APressDraggedOffTheButtonIsReleasedWithoutACommand) {
  const uikit::Point c = Centre(panel_.push);
  pointer_.MoveTo(c.x, c.y);
  pointer_.Press();
  ASSERT_TRUE(WaitFor([&] { return panel_.push.GetPushed(); }));
  // Moving off while the button is held drops the pushed look, and the later release sends
  // nothing.
  pointer_.MoveTo(c.x + 200, c.y + 70);
  ASSERT_TRUE(WaitFor([&] { return !panel_.push.GetPushed(); }));
  pointer_.Release();
  Settle();
  EXPECT_TRUE(panel_.commands.empty());
}

TEST_F(SkinButtonGuiTest, ADoubleClickIsASecondPress) {
  ClickOn(panel_.push);
  ClickOn(panel_.push);
  // Two clicks in quick succession arrive as a press and a double click; both must yield a
  // command.
  ASSERT_TRUE(WaitFor([&] { return panel_.commands.size() == 2; }));
  EXPECT_EQ(panel_.commands, (std::vector<int>{kPush, kPush}));
}

TEST_F(SkinButtonGuiTest, ACheckBoxTogglesOnEachClickAndLooksPressedWhileChecked) {
  EXPECT_EQ(panel_.check.GetKind(), CSkinButton::kCheckBox);
  ClickOn(panel_.check);
  ASSERT_TRUE(WaitFor([&] { return panel_.commands.size() == 1; }));
  EXPECT_TRUE(panel_.check.GetCheck());
  // Moves the pointer to an empty spot of the panel, away from every button, so no hover face
  // hides the checked look.
  pointer_.MoveTo(panel_.GetScreenRect().left + 400, panel_.GetScreenRect().top + 130);
  ASSERT_TRUE(WaitFor([&] { return !panel_.check.IsTracking(); }));
  // A checked box shows the pressed face with the pointer away.
  EXPECT_EQ(ShownAt(panel_.check), Face(skin::kOkFaces.pressed.id));
  ClickOn(panel_.check);
  ASSERT_TRUE(WaitFor([&] { return panel_.commands.size() == 2; }));
  EXPECT_FALSE(panel_.check.GetCheck());
}

TEST_F(SkinButtonGuiTest, CheckingARadioButtonUnchecksTheOthersOfItsGroup) {
  EXPECT_EQ(panel_.radio1.GetKind(), CSkinButton::kRadio);
  ClickOn(panel_.radio1);
  ASSERT_TRUE(WaitFor([&] { return panel_.radio1.GetCheck(); }));
  ClickOn(panel_.radio3);
  ASSERT_TRUE(WaitFor([&] { return panel_.radio3.GetCheck() && !panel_.radio1.GetCheck(); }));
  EXPECT_FALSE(panel_.radio2.GetCheck());
  ClickOn(panel_.radio3);  // clicking a checked radio button keeps it checked
  // Three clicks, three commands, including the click on the radio button that was already
  // checked.
  ASSERT_TRUE(WaitFor([&] { return panel_.commands.size() == 3; }));
  EXPECT_TRUE(panel_.radio3.GetCheck());
  EXPECT_FALSE(panel_.check.GetCheck());  // outside the group
  SaveScreenshot(panel_.GetScreenRect());
}

TEST_F(SkinButtonGuiTest, ADisabledButtonShowsItsDisabledFaceAndSendsNothing) {
  panel_.push.EnableWindow(false);
  // The click on a disabled button is dropped.
  ClickOn(panel_.push);
  Settle();
  EXPECT_TRUE(panel_.commands.empty());
  EXPECT_EQ(ShownAt(panel_.push), Face(skin::kOkFaces.disabled.id));
}

// A round button: the mask (black inside a circle) shapes the window; with draw mode 0 the
// button takes the mask's size.
TEST_F(SkinButtonGuiTest, AMaskShapesTheButtonAndModeZeroGivesItTheMasksSize) {
  const int size = 40;
  Bitmap mask = Bitmap::Create(size, size, uikit::Rgb(255, 255, 255));
  // A pixel is black when its distance from (19.5, 19.5) is at most 19.5.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) <= 19.5 * 19.5) mask.SetPixel(x, y, uikit::Rgb(0, 0, 0));
  const uikit::Color kFace = uikit::Rgb(220, 120, 40);
  CSkinButton::Faces faces;
  faces.normal = faces.pressed = faces.hover = Bitmap::Create(size, size, kFace);
  faces.mask = mask;
  // Mode 0 resizes the button to the mask's 40 by 40, keeping its top-left at 240, 80.
  panel_.radio3.SetFaces(faces, 0);
  EXPECT_EQ(panel_.radio3.GetWindowRect(), Rect::FromSize(240, 80, size, size));
  // On row 39 only x = 19.5 would fit, so the row is empty. On row 38, dy = 18.5 leaves dx at most
  // about 6.16, so x runs from 14 to 25, the rectangle 14..26 by 38..39.
  EXPECT_EQ(panel_.radio3.GetRegion().front(), Rect({14, 38, 26, 39}));  // the lowest row first
  Settle();
  const Bitmap shot = testsupport::CaptureScreen(Rect::FromSize(ScreenPoint(panel_, 240, 80).x, ScreenPoint(panel_, 240, 80).y, size, size));
  EXPECT_EQ(shot.GetPixel(20, 20), kFace);
  // (1, 1) lies 18.5 from the centre on both axes: 684.5 exceeds 380.25, so it is outside the
  // circle.
  EXPECT_EQ(shot.GetPixel(1, 1), kBand);  // outside the shape the dialog shows through
  const uikit::Point corner = ScreenPoint(panel_, 241, 81);
  // Panel point 241, 81 is the button's pixel (1, 1), outside the shape, so the press goes to the
  // dialog, which ignores it.
  pointer_.Click(corner.x, corner.y);
  Settle();
  EXPECT_TRUE(panel_.commands.empty());  // the corner is not part of the button
  const uikit::Point centre = ScreenPoint(panel_, 260, 100);
  pointer_.Click(centre.x, centre.y);
  ASSERT_TRUE(WaitFor([&] { return panel_.commands.size() == 1; }));
  EXPECT_EQ(panel_.commands.front(), kRadio3);
  SaveScreenshot(panel_.GetScreenRect());
}

// Every button face of the launcher in every state, as the windows show them.
class FaceGallery : public uikit::Dialog {
 public:
  struct Row {
    const char16_t* name;
    skin::ButtonFaces faces;
  };
  // Each row pairs a label with a face set; the four columns show normal, hover, pressed and
  // disabled.
  static constexpr Row kRows[] = {
      {u"主窗口 进入游戏", skin::kEnterGameFaces},   {u"主窗口 手动更新包", skin::kUpdatePackageFaces},
      {u"主窗口 图形运行库", skin::kGraphicsRuntimeFaces}, {u"主窗口 修复游戏", skin::kRepairFaces},
      {u"主窗口 最小化", skin::kMinimizeFaces},
      {u"主窗口 退出", skin::kCloseFaces},        {u"进度窗口、协议 进入游戏", skin::kOkFaces},
      {u"进度窗口、协议 退出", skin::kCancelFaces},
  };
  static constexpr int kRowHeight = 54, kTop = 44;
  static constexpr int kColumns[] = {170, 340, 510, 680};
  CSkinButton buttons[std::size(kRows)][4];

 protected:
  bool OnInitDialog() override {
    // With eight rows: 44 + 54 * 8 + 10 = 486 pixels high.
    SetClientSize(840, kTop + kRowHeight * static_cast<int>(std::size(kRows)) + 10);
    for (size_t r = 0; r < std::size(kRows); ++r) {
      const Row& row = kRows[r];
      // Centres each face vertically within its 54-pixel row.
      const int y = kTop + static_cast<int>(r) * kRowHeight + (kRowHeight - row.faces.normal.height) / 2;
      for (int c = 0; c < 4; ++c) {
        CSkinButton& b = buttons[r][c];
        // Column 2 is an auto check box so it can be checked; column 3 is created disabled.
        const std::uint32_t style = c == 2 ? kStyleAutoCheckBox : c == 3 ? uikit::kStyleDisabled : 0;
        // Ids 2000 + r * 4 + c give each button its own id.
        CreateControl(b, 2000 + static_cast<int>(r) * 4 + c, Rect::FromSize(kColumns[c], y, row.faces.normal.width, row.faces.normal.height), style);
        // The hover column shows the face the pointer brings up (its own test drives it for real).
        const skin::ButtonFaces& f = row.faces;
        // Column 1 takes the hover face as its normal face, so it shows hover without a pointer.
        b.SetBitmaps(c == 1 ? f.hover.id : f.normal.id, f.pressed.id, f.hover.id, f.disabled.id, 0, 0, 1, 0, 0);
        if (c == 2) b.SetCheck(true);  // a checked button looks pressed
      }
    }
    return true;
  }
  bool OnEraseBkgnd(uikit::Dc& dc) override {
    dc.FillSolidRect(GetClientRect(), kBand);
    dc.SetBkMode(uikit::BkMode::kTransparent);
    dc.SetFont(uikit::Font(u"宋体", 14, 7));
    dc.SetTextColor(kMuted);
    const char16_t* headers[] = {u"正常", u"悬停", u"按下", u"禁用"};
    for (int c = 0; c < 4; ++c) dc.DrawTextAt(kColumns[c], 14, headers[c]);
    dc.SetTextColor(kLabel);
    for (size_t r = 0; r < std::size(kRows); ++r)
      dc.DrawTextIn(kRows[r].name, Rect::FromSize(14, kTop + static_cast<int>(r) * kRowHeight, 150, kRowHeight),
                  uikit::kTextVCenter | uikit::kTextSingleLine);
    return true;
  }
  // Clicks on the gallery do nothing.
  void OnLButtonDown(int, int) override {}
};

TEST_F(SkinButtonGuiTest, GalleryOfEveryFaceInEveryState) {
  FaceGallery gallery;
  ASSERT_TRUE(gallery.Create());
  gallery.MoveTo(10, 10);
  ASSERT_TRUE(WaitFor([&] { return gallery.GetScreenRect().left == 10; }));
  ASSERT_TRUE(WaitUntilShown(gallery));
  // Parks the pointer far from the gallery so no button shows hover.
  pointer_.MoveTo(1270, 1010);
  Settle();
  const Bitmap shot = testsupport::CaptureScreen(gallery.GetScreenRect());
  for (size_t r = 0; r < std::size(FaceGallery::kRows); ++r) {
    const auto& row = FaceGallery::kRows[r];
    // The same y as OnInitDialog; each face's pixel at (5, 5) must match the screen at the
    // button's own (5, 5).
    const int y = FaceGallery::kTop + static_cast<int>(r) * FaceGallery::kRowHeight + (FaceGallery::kRowHeight - row.faces.normal.height) / 2;
    const int faces[] = {row.faces.normal.id, row.faces.hover.id, row.faces.pressed.id, row.faces.disabled.id};
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(shot.GetPixel(FaceGallery::kColumns[c] + 5, y + 5), Bitmap::Load(faces[c]).GetPixel(5, 5))
          << "row " << r << " column " << c;
  }
  SaveScreenshot(gallery.GetScreenRect());
}

}  // namespace
}  // namespace ui
