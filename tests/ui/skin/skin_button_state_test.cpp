// The skinned button's check, radio and hover behaviour and the choice of its look, without a
// display: the events a window would deliver, by their points.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ui/skin/skin_button_state.h"

namespace ui {
namespace {

class SkinButtonStateTest : public ::testing::Test {
 protected:
  // Both states are reset before the size and style are set, so each case in a loop starts
  // unchecked, unpressed and not hovering. At 90 x 33, the point (45, 16) is the middle of the
  // button and (200, 16) lies off its right edge.
  void Make(std::uint32_t style) {
    push_ = {};
    push_.SetSize(90, 33);
    skin_ = {};
    skin_.SetStyle(style);
  }
  // A click at (x, y) released at (rx, ry): what the release asks for.
  SkinButtonState::Reaction Click(int x, int y, int rx, int ry) {
    // The Move before the Release lets the push state drop its pushed look when the release point
    // is off the button. Without it, a release at (200, 16) would still find the button pushed.
    skin_.Press(push_, x, y);
    skin_.Move(push_, rx, ry);
    // Release only reports the check it asks for. The next line applies it through SetCheck, as a
    // window would, so IsChecked changes only there.
    const SkinButtonState::Reaction release = skin_.Release(push_, rx, ry);
    if (release.check) skin_.SetCheck(*release.check);
    return release;
  }

  uikit::PushButtonState push_;
  SkinButtonState skin_;
};

TEST_F(SkinButtonStateTest, AReleaseOverTheButtonTogglesACheckBoxAndChecksARadioButton) {
  struct Case {
    std::uint32_t style;
    int kind;
    std::vector<bool> checkedAfterEachClick;
  };
  // A push button never becomes checked. An auto check box flips on each click: true, false, true.
  // An auto radio button stays checked on the second click. Setting the 0x100 bit beside the
  // check-box style still yields kCheckBox.
  const Case cases[] = {
      {0, SkinButtonState::kPush, {false, false}},
      {kStyleAutoCheckBox, SkinButtonState::kCheckBox, {true, false, true}},
      {kStyleAutoRadioButton, SkinButtonState::kRadio, {true, true}},
      {kStyleAutoCheckBox | 0x100, SkinButtonState::kCheckBox, {true}},  // only the low byte counts
  };
  for (const Case& c : cases) {
    Make(c.style);
    EXPECT_EQ(skin_.GetKind(), c.kind) << c.style;
    for (std::size_t i = 0; i < c.checkedAfterEachClick.size(); ++i) {
      const SkinButtonState::Reaction release = Click(45, 16, 45, 16);
      EXPECT_TRUE(release.click);
      EXPECT_EQ(skin_.IsChecked(), c.checkedAfterEachClick[i]) << "style " << c.style << ", click " << i;
    }
  }
}

TEST_F(SkinButtonStateTest, AReleaseOffTheButtonNeitherClicksNorToggles) {
  Make(kStyleAutoCheckBox);
  const SkinButtonState::Reaction release = Click(45, 16, 200, 16);
  EXPECT_FALSE(release.click);
  EXPECT_FALSE(release.check.has_value());
  EXPECT_FALSE(skin_.IsChecked());
  EXPECT_FALSE(push_.Pushed());
}

// For a check box, the check request comes with the space key's press and the click with its
// release through the push state. A push button asks for no check on either space or 0x0D.
TEST_F(SkinButtonStateTest, SpaceTogglesOnItsPressAndClicksOnItsRelease) {
  Make(kStyleAutoCheckBox);
  const SkinButtonState::Reaction down = skin_.KeyDown(push_, uikit::kKeySpace);
  EXPECT_EQ(down.check, std::optional<bool>(true));
  EXPECT_TRUE(push_.Pushed());
  EXPECT_TRUE(push_.KeyUp(uikit::kKeySpace).click);
  Make(0);
  EXPECT_FALSE(skin_.KeyDown(push_, uikit::kKeySpace).check.has_value());
  EXPECT_FALSE(skin_.KeyDown(push_, 0x0D).check.has_value());
}

// SetCheck returns true only when a radio button becomes checked. Uncheck returns true only when
// there was a check to clear. A check box is checked without that signal, and a push button
// ignores SetCheck altogether.
TEST_F(SkinButtonStateTest, OnlyACheckedRadioButtonUnchecksItsGroupAndAPushButtonIsNeverChecked) {
  Make(kStyleAutoRadioButton);
  EXPECT_TRUE(skin_.SetCheck(true));
  EXPECT_FALSE(skin_.SetCheck(false));
  EXPECT_FALSE(skin_.Uncheck());  // already clear: no repaint
  skin_.SetCheck(true);
  EXPECT_TRUE(skin_.Uncheck());
  EXPECT_FALSE(skin_.IsChecked());
  Make(kStyleAutoCheckBox);
  EXPECT_FALSE(skin_.SetCheck(true));
  EXPECT_TRUE(skin_.IsChecked());
  Make(0);
  EXPECT_FALSE(skin_.SetCheck(true));
  EXPECT_FALSE(skin_.IsChecked());
}

// The first Move starts tracking and asks for a repaint, and later moves do not. A Press ends
// tracking, and moves while pressed start no hover. After the Release, the next Move hovers again
// and Leave ends it with a repaint.
TEST_F(SkinButtonStateTest, HoverStartsWithTheFirstMoveEndsWithThePressOrTheLeave) {
  Make(0);
  EXPECT_TRUE(skin_.Move(push_, 10, 10).repaint);
  EXPECT_TRUE(skin_.IsTracking());
  EXPECT_FALSE(skin_.Move(push_, 11, 10).repaint);  // already hovering
  skin_.Press(push_, 11, 10);
  EXPECT_FALSE(skin_.IsTracking());
  EXPECT_FALSE(skin_.Move(push_, 12, 10).repaint);  // while pressed no hover
  EXPECT_FALSE(skin_.IsTracking());
  skin_.Release(push_, 12, 10);
  EXPECT_TRUE(skin_.Move(push_, 13, 10).repaint);
  EXPECT_TRUE(skin_.Leave(push_).repaint);
  EXPECT_FALSE(skin_.IsTracking());
}

// FollowPointer asks for a repaint only when the pushed look no longer matches where the pointer
// is. Here that happens after Leave, and moving back to (20, 20) inside 90 x 33 pushes the button
// again. LoseFocus clears the press and the capture, so the later Release gives no click.
TEST_F(SkinButtonStateTest, WhilePressedThePushedLookFollowsThePointerAndLosingTheFocusEndsThePress) {
  Make(0);
  skin_.Press(push_, 10, 10);
  EXPECT_FALSE(skin_.FollowPointer(push_).repaint);  // over it and pushed: draw on
  skin_.Leave(push_);
  EXPECT_TRUE(skin_.FollowPointer(push_).repaint);  // left it: the pushed look goes first
  EXPECT_FALSE(push_.Pushed());
  skin_.Move(push_, 20, 20);
  EXPECT_TRUE(push_.Pushed());
  EXPECT_TRUE(skin_.LoseFocus(push_).repaint);
  EXPECT_FALSE(skin_.IsPressed());
  EXPECT_FALSE(push_.Captured());
  EXPECT_FALSE(skin_.FollowPointer(push_).repaint);
  EXPECT_FALSE(skin_.Release(push_, 20, 20).click);
}

TEST(ChooseSkinLook, DisabledBeforePressedBeforeHoverBeforeFocus) {
  struct Case {
    SkinLookInput in;
    SkinLook look;
  };
  // Every picture is available and no state flag is set, so this input alone gives kNormal. Each
  // case below changes only the fields its lambda sets.
  const SkinLookInput all{.hasNormal = true, .hasHover = true, .hasFocus = true};
  auto with = [&](auto change) {
    SkinLookInput in = all;
    change(in);
    return in;
  };
  // Disabled wins over every other flag. Selected or checked gives kPressed, even without a normal
  // picture. Tracking with no normal picture gives kBlank. Hover outranks focus, and each of them
  // falls back when its picture is missing: hover to focus, then to normal, and focus to normal.
  const Case cases[] = {
      {all, SkinLook::kNormal},
      {with([](auto& i) { i.disabled = i.selected = i.checked = i.tracking = i.focus = true; }), SkinLook::kDisabled},
      {with([](auto& i) { i.selected = i.tracking = true; }), SkinLook::kPressed},
      {with([](auto& i) { i.checked = true; }), SkinLook::kPressed},
      {with([](auto& i) { i.hasNormal = false; i.tracking = true; }), SkinLook::kBlank},
      {with([](auto& i) { i.hasNormal = false; i.checked = true; }), SkinLook::kPressed},
      {with([](auto& i) { i.tracking = i.focus = true; }), SkinLook::kHover},
      {with([](auto& i) { i.tracking = i.focus = true; i.hasHover = false; }), SkinLook::kFocus},
      {with([](auto& i) { i.tracking = true; i.hasHover = false; }), SkinLook::kNormal},
      {with([](auto& i) { i.focus = true; i.hasFocus = false; }), SkinLook::kNormal},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ChooseSkinLook(cases[i].in), cases[i].look) << "case " << i;
}

}  // namespace
}  // namespace ui
