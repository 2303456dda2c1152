// The window layer's own rules, without a display: the push button's state machine, the double
// click, the radio group walk and the bookkeeping of what waits to be redrawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/click_counter.h"
#include "uikit/dirty_area.h"
#include "uikit/push_button_state.h"
#include "uikit/window_style.h"

namespace uikit {
namespace {

// A pointer or key event, as the window system reports it to the button.
struct Event {
  enum Kind { kPress, kRelease, kMove, kLeave, kKeyDown, kKeyUp, kLoseFocus } kind;
  int x = 0, y = 0;  // points; for keys, x is the key
};

struct Outcome {
  int clicks = 0;
  bool pushed = false;
};

Outcome Deliver(PushButtonState& b, const std::vector<Event>& events) {
  Outcome out;
  for (const Event& e : events) {
    ButtonReaction r;
    switch (e.kind) {
      case Event::kPress: r = b.Press(e.x, e.y); break;
      case Event::kRelease: r = b.Release(e.x, e.y); break;
      case Event::kMove: r = b.Move(e.x, e.y); break;
      case Event::kLeave: b.Leave(); break;
      case Event::kKeyDown: r = b.KeyDown(static_cast<unsigned>(e.x)); break;
      case Event::kKeyUp: r = b.KeyUp(static_cast<unsigned>(e.x)); break;
      case Event::kLoseFocus: r = b.LoseFocus(); break;
    }
    out.clicks += r.click ? 1 : 0;
  }
  out.pushed = b.Pushed();
  return out;
}

TEST(PushButtonState, ClicksOnlyWhenReleasedWhilePushed) {
  using E = Event;
  constexpr unsigned kEnter = 0x0D;
  struct Case {
    const char* what;
    std::vector<Event> events;
    int clicks;
    bool pushed;
  };
  const Case cases[] = {
      {"press and release over it", {{E::kPress, 10, 10}, {E::kRelease, 10, 10}}, 1, false},
      {"dragged off: released without a click", {{E::kPress, 10, 10}, {E::kMove, 200, 10}, {E::kRelease, 200, 10}}, 0, false},
      {"dragged off and back", {{E::kPress, 10, 10}, {E::kMove, 200, 10}, {E::kMove, 20, 20}, {E::kRelease, 20, 20}}, 1, false},
      {"off the button the pushed look goes", {{E::kPress, 10, 10}, {E::kMove, 90, 10}}, 0, false},
      {"a release without a press", {{E::kRelease, 10, 10}}, 0, false},
      {"moves without a press push nothing", {{E::kMove, 10, 10}, {E::kMove, 20, 10}}, 0, false},
      {"pressed and held", {{E::kPress, 10, 10}, {E::kMove, 11, 11}}, 0, true},
      {"space pushes, let go clicks", {{E::kKeyDown, kKeySpace}, {E::kKeyUp, kKeySpace}}, 1, false},
      {"space let go without being pushed", {{E::kKeyUp, kKeySpace}}, 0, false},
      {"other keys do nothing", {{E::kKeyDown, kEnter}, {E::kKeyUp, kEnter}}, 0, false},
      {"losing the focus drops the press", {{E::kPress, 10, 10}, {E::kLoseFocus}, {E::kRelease, 10, 10}}, 0, false},
      {"a press over the button held off it", {{E::kPress, 10, 10}, {E::kLeave}, {E::kMove, -5, 10}}, 0, false},
  };
  for (const Case& c : cases) {
    PushButtonState b;
    b.SetSize(90, 33);
    const Outcome out = Deliver(b, c.events);
    EXPECT_EQ(out.clicks, c.clicks) << c.what;
    EXPECT_EQ(out.pushed, c.pushed) << c.what;
  }
}

TEST(PushButtonState, AShapedButtonTakesThePointerOnlyInsideItsShape) {
  PushButtonState b;
  b.SetSize(40, 40);
  b.SetShape({{10, 0, 30, 40}, {0, 10, 40, 30}});  // a plus sign
  EXPECT_TRUE(b.Hits(20, 2));
  EXPECT_TRUE(b.Hits(2, 20));
  EXPECT_FALSE(b.Hits(2, 2));     // a corner outside the shape
  EXPECT_FALSE(b.Hits(30, 5));    // right edges are outside
  EXPECT_FALSE(b.Hits(20, 40));   // beyond the button
  b.Press(20, 20);
  EXPECT_TRUE(b.PointerOver());
  b.Move(3, 3);  // into the corner: off the button while still inside its rectangle
  EXPECT_FALSE(b.Pushed());
  EXPECT_FALSE(b.PointerOver());
  EXPECT_FALSE(b.Release(3, 3).click);
  b.SetShape({});
  EXPECT_TRUE(b.Hits(2, 2));
}

TEST(PushButtonState, ReportsARepaintOnlyWhenThePushedLookChanges) {
  PushButtonState b;
  b.SetSize(90, 33);
  const ButtonReaction press = b.Press(5, 5);
  EXPECT_TRUE(press.repaint);
  EXPECT_TRUE(press.focus);
  EXPECT_FALSE(b.Move(6, 6).repaint);
  EXPECT_TRUE(b.Move(100, 6).repaint);
  EXPECT_FALSE(b.Move(101, 6).repaint);
  const ButtonReaction release = b.Release(101, 6);
  EXPECT_FALSE(release.repaint);
  EXPECT_FALSE(release.click);
  EXPECT_FALSE(b.Captured());
}

TEST(ClickCounter, TheSecondPressCloseInTimeAndPlaceIsADoubleClickAndTheThirdAFirstAgain) {
  struct Press {
    std::uint32_t time;
    double x, y;
    bool isDouble;
  };
  const std::vector<std::pair<const char*, std::vector<Press>>> cases = {
      {"double then first again", {{1000, 50, 50, false}, {1200, 52, 49, true}, {1300, 52, 49, false}, {1400, 52, 49, true}}},
      {"too slow", {{1000, 50, 50, false}, {1401, 50, 50, false}, {1500, 50, 50, true}}},
      {"too far", {{1000, 50, 50, false}, {1100, 56, 50, false}, {1200, 56, 55, true}}},
      {"the clock wraps", {{0xFFFFFF00u, 5, 5, false}, {0x00000010u, 5, 5, true}}},
  };
  for (const auto& [what, presses] : cases) {
    ClickCounter counter;
    for (std::size_t i = 0; i < presses.size(); ++i) {
      const Press& p = presses[i];
      EXPECT_EQ(counter.IsDoubleClick(p.time, p.x, p.y, 400, 5), p.isDouble) << what << ", press " << i;
    }
  }
}

TEST(GroupOrder, WalksRoundTheGroupStartingAfterTheControl) {
  constexpr std::uint32_t G = kStyleGroup;
  // Controls: 0 alone in its group, 1..3 a group, 4 starts the next.
  const std::vector<std::uint32_t> styles = {G, G, 0, 0, G | kStyleDisabled, 0};
  struct Case {
    std::size_t at;
    std::vector<std::size_t> members;
  };
  const Case cases[] = {
      {1, {2, 3}}, {2, {3, 1}}, {3, {1, 2}}, {0, {}}, {4, {5}}, {5, {4}}, {6, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupOrder(styles, c.at), c.members) << "control " << c.at;
  // Without any group bit the whole dialog is one group.
  EXPECT_EQ(GroupOrder({0, 0, 0}, 1), (std::vector<std::size_t>{2, 0}));
}

TEST(DirtyArea, GathersRequestsInsideTheWindowUntilTheDrawingTakesThem) {
  const Rect bounds{0, 0, 100, 50};
  DirtyArea dirty;
  EXPECT_TRUE(dirty.Take(bounds).area.IsEmpty());
  EXPECT_FALSE(dirty.Add({120, 10, 130, 20}, true, bounds));  // wholly outside: nothing, no erase
  EXPECT_TRUE(dirty.Add({10, 10, 20, 20}, false, bounds));
  EXPECT_TRUE(dirty.Add({90, 40, 150, 80}, false, bounds));   // cut at the window's edge
  DirtyArea::Pending pending = dirty.Take(bounds);
  EXPECT_EQ(pending.area, (Rect{10, 10, 100, 50}));
  EXPECT_FALSE(pending.erase);
  EXPECT_TRUE(dirty.Take(bounds).area.IsEmpty());  // taken
  dirty.Add({0, 0, 5, 5}, true, bounds);
  dirty.Add({5, 5, 6, 6}, false, bounds);
  pending = dirty.Take(bounds);
  EXPECT_TRUE(pending.erase);  // one request to erase erases the whole area
  dirty.Add({40, 0, 100, 50}, false, bounds);
  EXPECT_EQ(dirty.Take({0, 0, 60, 50}).area, (Rect{40, 0, 60, 50}));  // the window shrank meanwhile
}

}  // namespace
}  // namespace uikit
