// The windowless buttons' state machines, without a display: tables of (event, point) against
// (state, callbacks, drawn pixels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/skin/virtual_button.h"

namespace ui {
namespace {

using uikit::Bitmap;
using uikit::Rgb;

// One distinct colour per state index 0 to 3, so a drawn pixel reveals which state's bitmap was
// drawn.
constexpr uikit::Color kStateColors[4] = {Rgb(10, 10, 10), Rgb(20, 20, 20), Rgb(30, 30, 30), Rgb(40, 40, 40)};

enum class Event { kMove, kDown, kLeave, kDblClk };

// Records the name of each callback in the order the callbacks fire. Attaching callbacks is also
// what allows the button to become hot.
struct Recorder {
  std::vector<std::string> calls;
  void Attach(VirtualButton& b) {
    b.SetOnMouseMove([this](VirtualButton*) { calls.push_back("move"); });
    b.SetOnLButtonDown([this](VirtualButton*) { calls.push_back("down"); });
    b.SetOnMouseLeave([this](VirtualButton*) { calls.push_back("leave"); });
    b.SetOnLButtonDblClk([this](VirtualButton*) { calls.push_back("dblclk"); });
  }
};

// Every pointer event goes to (5, 5), which lies outside the rectangle that Configure sets, yet
// the step table still expects the state to change.
void Send(VirtualButton& b, Event e) {
  switch (e) {
    case Event::kMove: b.OnMouseMove(5, 5); break;
    case Event::kDown: b.OnLButtonDown(5, 5); break;
    case Event::kLeave: b.OnMouseLeave(); break;
    case Event::kDblClk: b.OnLButtonDblClk(5, 5); break;
  }
}

// An 18 x 18 button at (10, 10), clipped by (0, 0)-(40, 40), which contains it. Each state's
// bitmap is filled with that state's colour.
void Configure(FourStateButton& b) {
  b.SetRect(10, 10, 28, 28);
  b.SetClipRect(0, 0, 40, 40);
  b.SetEnabled(1);
  for (int s = 0; s < 4; ++s) b.SetStateBitmap(s, Bitmap::Create(18, 18, kStateColors[s]));
}

TEST(FourStateButtonTest, EventsMoveThroughTheStatesAndCallBack) {
  struct Step {
    Event event;
    int state;
    const char* call;
  };
  // Releasing is no event here: a pressed button stays pressed until the pointer leaves it.
  const std::vector<Step> steps = {
      {Event::kMove, 1, "move"},  {Event::kDown, 2, "down"},     {Event::kMove, 1, "move"},
      {Event::kDown, 2, "down"},  {Event::kLeave, 0, "leave"},   {Event::kDblClk, 2, "down"},
      {Event::kLeave, 0, "leave"}, {Event::kLeave, 0, "leave"},
  };
  FourStateButton b;
  Configure(b);
  Recorder r;
  r.Attach(b);
  for (size_t i = 0; i < steps.size(); ++i) {
    Send(b, steps[i].event);
    EXPECT_EQ(b.GetState(), steps[i].state) << "step " << i;
    // The ASSERT stops the loop when a callback is missing or extra, so back() is never compared
    // against another step's call.
    ASSERT_EQ(r.calls.size(), i + 1);
    EXPECT_EQ(r.calls.back(), steps[i].call) << "step " << i;  // a double click arrives as a press
  }
  EXPECT_EQ(b.IsHot(), 1);
}

TEST(FourStateButtonTest, DrawsTheBitmapOfItsStateAtItsRectangle) {
  FourStateButton b;
  Configure(b);
  for (Event e : {Event::kLeave, Event::kMove, Event::kDown}) {
    Send(b, e);
    Bitmap target = Bitmap::Create(40, 40, Rgb(0, 0, 0));
    uikit::Dc dc(target);
    b.Draw(dc);
    // The pixels at (10, 10) and (27, 27) carry the state's colour, while (9, 9) and (28, 28) stay
    // black, so the right and bottom edges are exclusive.
    EXPECT_EQ(target.GetPixel(10, 10), kStateColors[b.GetState()]);
    EXPECT_EQ(target.GetPixel(27, 27), kStateColors[b.GetState()]);
    EXPECT_EQ(target.GetPixel(28, 28), Rgb(0, 0, 0));
    EXPECT_EQ(target.GetPixel(9, 9), Rgb(0, 0, 0));
  }
}

TEST(FourStateButtonTest, ADisabledButtonIsNeverHitDrawnOrCalledBack) {
  FourStateButton b;
  Configure(b);
  // Disabling after Configure makes the button ignore every event. It is not hit, stays in state 0
  // and is not hot, and Draw leaves the target untouched.
  b.SetEnabled(0);
  Recorder r;
  r.Attach(b);
  for (Event e : {Event::kMove, Event::kDown, Event::kDblClk, Event::kLeave}) Send(b, e);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(b.GetState(), 0);
  EXPECT_EQ(b.IsHot(), 0);
  EXPECT_FALSE(b.HitTest(15, 15));
  Bitmap target = Bitmap::Create(40, 40, Rgb(0, 0, 0));
  uikit::Dc dc(target);
  b.Draw(dc);
  EXPECT_EQ(target.GetPixel(15, 15), Rgb(0, 0, 0));
}

TEST(FourStateButtonTest, AButtonOnePixelOutsideItsClipIsNotDrawn) {
  struct Case {
    uikit::Rect clip;
    bool drawn;
  };
  // The button covers (10, 10)-(28, 28).
  for (const Case& c : {Case{{10, 10, 28, 28}, true}, Case{{11, 10, 28, 28}, false}, Case{{10, 11, 28, 28}, false},
                        Case{{10, 10, 27, 28}, false}, Case{{10, 10, 28, 27}, false}}) {
    FourStateButton b;
    Configure(b);
    b.SetClipRect(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    EXPECT_EQ(b.IsInsideClip(), c.drawn);
    Bitmap target = Bitmap::Create(40, 40, Rgb(0, 0, 0));
    uikit::Dc dc(target);
    b.Draw(dc);
    EXPECT_EQ(target.GetPixel(15, 15) == kStateColors[0], c.drawn);
  }
}

TEST(VirtualButtonTest, HitTestIncludesLeftAndTopEdgesOnly) {
  FourStateButton b;
  Configure(b);
  struct Case {
    int x, y;
    bool hit;
  };
  // Hit testing includes x 10 and y 10 but excludes x 28 and y 28.
  for (const Case& c : {Case{10, 10, true}, Case{27, 27, true}, Case{28, 15, false}, Case{15, 28, false},
                        Case{9, 15, false}, Case{15, 9, false}})
    EXPECT_EQ(b.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(VirtualButtonTest, WithoutCallbacksNothingBecomesHot) {
  FourStateButton b;
  Configure(b);
  // The move still sets state 1, but with no callbacks attached the button does not become hot.
  b.OnMouseMove(15, 15);
  EXPECT_EQ(b.GetState(), 1);
  EXPECT_EQ(b.IsHot(), 0);
}

}  // namespace
}  // namespace ui
