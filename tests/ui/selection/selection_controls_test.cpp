// The selection controls without a window: layout, scrolling, and tables of mouse events with
// the state and the callbacks they lead to.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "serverdir/region_manager.h"
#include "support/sandbox.h"
#include "ui/selection/populate.h"
#include "ui/selection/selection_skin.h"
#include "uikit/bitmap.h"
#include "uikit/dc.h"

namespace ui {
namespace {

using Move = MouseMessage;
using uikit::Rect;

// Converts names to UTF-8 so that callback records and expectations compare as plain strings.
std::string U8(std::u16string_view text) { return platform::WideToUtf8(text); }

// A region list written in the system's code page.
serverdir::RegionManager LoadList(const testsupport::TempDir& dir, const std::string& utf8) {
  const platform::Path path = dir.Write("patchone2.ini", platform::Utf8ToAnsi(utf8));
  serverdir::RegionManager manager;
  // An empty text leaves the manager with no regions, as EmptyDirectoryBuildsNoButtons relies on.
  manager.LoadRegionList(path);
  return manager;
}

// East's four servers fill two rows of three cells, West's two fill one row, North has only its
// header, and the five recommended servers fill three rows of the strip's two columns.
constexpr char kThreeRegions[] =
    "[RegionInfo]\nRegionNumber=3\n"
    "[Region1]\nName=East\nlist=a,b,c,d\n"
    "[Region2]\nName=West\nlist=w1,w2\n"
    "[Region3]\nName=North\nlist=\n"
    "[RecommendServer]\nlist=r1,r2,r3,r4,r5\n";

// Each region has six servers, so its area is a 23-pixel header plus two 25-pixel rows, 73 pixels;
// five regions make 365.
std::string ManyRegions(int count) {
  std::string ini = "[RegionInfo]\nRegionNumber=" + std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i) {
    ini += "[Region" + std::to_string(i) + "]\nName=R" + std::to_string(i) + "\nlist=s1,s2,s3,s4,s5,s6\n";
  }
  return ini;
}

class SelectionControlsTest : public ::testing::Test {
 protected:
  // Both controls share one ServerMarks, so selection and hover are single across them. Each
  // callback is recorded as a string in calls. The preselected values hold what each Populate call
  // returned for the remembered pair.
  void Build(const std::string& ini, ServerPair remembered = {}) {
    regions = LoadList(dir, ini);
    handlers.regionClicked = [this](RegionButton& region) {
      calls.push_back("region " + U8(region.GetText()));
      // The region click also toggles the region, so a header click both records the call and
      // relays out the headers below.
      ToggleRegion(region, list);
    };
    handlers.serverClicked = [this](ServerButton& server) { calls.push_back("pick " + U8(server.GetServerName())); };
    handlers.serverDoubleClicked = [this](ServerButton& server) {
      calls.push_back("enter " + U8(server.GetRegionName()) + "/" + U8(server.GetServerName()));
    };
    strip.reset(new RecommendServerRegionControl());
    preselectedStrip = PopulateRecommendStrip(*strip, regions, handlers, marks, remembered);
    preselectedList = PopulateRegionList(list, regions, handlers, marks, remembered);
  }

  // Builds the controls anew from another list.
  void Rebuild(const std::string& ini) {
    // The strip is dropped before the list, and the list, a plain member, is rebuilt in place by
    // destructor and placement new. Destroying the controls clears the marks, as
    // DestroyedCellsAreNoLongerMarked shows, so they don't point at freed cells when Build runs
    // again.
    strip.reset();
    list.~RegionControl();
    new (&list) RegionControl();
    // Each rebuilt case starts with no recorded calls; Build is called without a remembered pair.
    calls.clear();
    Build(ini);
  }

  // The window's routing: the strip is drawn over the list.
  void Mouse(Move message, int x, int y) { RouteMouse({strip.get(), &list}, message, x, y); }

  // The list's region and cell buttons by index; the strip holds its recommended servers in a
  // single region, index 0.
  RegionButton& Region(int i) { return *list.Regions()[i]; }
  ServerButton& Cell(int region, int i) { return *list.Regions()[region]->Servers()[i]; }
  ServerButton& Recommended(int i) { return *strip->Regions()[0]->Servers()[i]; }
  // "-" stands for no mark, matching the strings in the tables.
  std::string Selected() const { return marks.selected ? U8(marks.selected->GetServerName()) : "-"; }
  std::string Hovered() const { return marks.hovered ? U8(marks.hovered->GetServerName()) : "-"; }
  // The top of each header in order; collapsing and scrolling both show up here.
  std::vector<int> HeaderTops() {
    std::vector<int> tops;
    for (const auto& region : list.Regions()) tops.push_back(region->GetRect().top);
    return tops;
  }
  // The controls drawn on black, as the window draws them.
  uikit::Bitmap Drawn(bool withList = true) {
    // A 754 by 602 black canvas; with withList false only the strip is drawn, so the strip can be
    // checked without the list inking the same pixels.
    uikit::Bitmap picture = uikit::Bitmap::Create(754, 602, uikit::Rgb(0, 0, 0));
    uikit::Dc dc(picture);
    if (withList) list.Draw(dc);
    strip->Draw(dc);
    // With SAVE_PICTURES set in the environment, each picture is saved as a numbered PNG.
    if (getenv("SAVE_PICTURES")) picture.SavePng(std::to_string(saved++) + ".png");
    return picture;
  }
  int saved = 0;

  testsupport::TempDir dir;
  serverdir::RegionManager regions;
  ServerMarks marks;
  SelectionHandlers handlers;
  RegionControl list;
  std::unique_ptr<RecommendServerRegionControl> strip;
  // nullopt when the remembered pair was not found in that control.
  std::optional<ServerPair> preselectedList;
  std::optional<ServerPair> preselectedStrip;
  std::vector<std::string> calls;
};

TEST_F(SelectionControlsTest, RegionsStandExpandedOneUnderTheOtherWithThreeCellsToARow) {
  Build(kThreeRegions);

  // East at 229; West at 229 + 23 + 2 * 25 = 302; North at 302 + 23 + 25 = 350.
  EXPECT_EQ(HeaderTops(), (std::vector<int>{229, 302, 350}));
  EXPECT_EQ(Region(0).GetRect(), (Rect{409, 229, 521, 252}));
  EXPECT_EQ(Region(0).GetArea().bottom, 229 + 23 + 2 * 25);  // four cells: two rows
  EXPECT_EQ(Region(2).GetArea().bottom, 350 + 23);           // no cells: the header alone
  EXPECT_EQ(Cell(0, 0).GetRect(), (Rect{409, 252, 515, 277}));
  // Columns start at 409, 515 and 621, each 106 wide; the fourth cell wraps to the second row at
  // 277.
  EXPECT_EQ(Cell(0, 2).GetRect(), (Rect{621, 252, 727, 277}));
  EXPECT_EQ(Cell(0, 3).GetRect(), (Rect{409, 277, 515, 302}));
  // West's second cell: column 515, the row right under West's header at 302 + 23 = 325.
  EXPECT_EQ(Cell(1, 1).GetRect(), (Rect{515, 325, 621, 350}));
  EXPECT_EQ(list.UpArrow().GetRect(), (Rect{710, 228, 728, 246}));
  EXPECT_EQ(list.DownArrow().GetRect(), (Rect{710, 473, 728, 491}));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Two strip columns of 150 from 420 and rows of 25 from 175; for i = 3, x = 570 and y = 200.
    const int x = 405 + 15 + (i % 2) * 150, y = 175 + (i / 2) * 25;
    EXPECT_EQ(Recommended(i).GetRect(), (Rect{x, y, x + 150, y + 25}));
  }
}

TEST_F(SelectionControlsTest, ClickOnAHeaderCollapsesItAndTheHeadersBelowMoveUp) {
  Build(kThreeRegions);
  // The point lies on East's header, which spans 229 to 252.
  Mouse(Move::kLButtonDown, 415, 235);

  EXPECT_EQ(calls, (std::vector<std::string>{"region East"}));
  EXPECT_FALSE(Region(0).IsExpanded());
  // Collapsed East is 23 high, so West starts at 252 and North at 252 + 23 + 25 = 300.
  EXPECT_EQ(HeaderTops(), (std::vector<int>{229, 252, 300}));
  EXPECT_EQ(list.Regions()[0]->FindServerAt(415, 260), nullptr);  // hidden cells take no clicks

  Mouse(Move::kLButtonDown, 415, 235);
  EXPECT_TRUE(Region(0).IsExpanded());
  EXPECT_EQ(HeaderTops(), (std::vector<int>{229, 302, 350}));
}

// Each row: a mouse message at a point, then the selected and hovered cell and the callbacks.
struct MouseCase {
  const char* what;
  Move message;
  int x, y;
  const char* selected;
  const char* hovered;
  std::vector<std::string> calls;
};

TEST_F(SelectionControlsTest, CellsAnswerOnlyLeftOfTheirRightmost22Pixels) {
  Build(kThreeRegions);
  // Cell a spans x 409..514: its click area is 409..493 (both ends counted), y 252..277.
  const MouseCase cases[] = {
      {"right of the click area: no hover", Move::kMove, 494, 260, "-", "-", {}},
      {"right of the click area: no click", Move::kLButtonDown, 514, 260, "-", "-", {}},
      {"last pixel of the click area hovers", Move::kMove, 493, 260, "-", "a", {}},
      {"left edge clicks", Move::kLButtonDown, 409, 252, "a", "a", {"pick a"}},
      {"hover moves to b", Move::kMove, 520, 260, "a", "b", {}},
      {"hover frame stays over empty space", Move::kMove, 600, 400, "a", "b", {}},
      {"click on c selects it and leaves a", Move::kLButtonDown, 625, 270, "c", "b", {"pick c"}},
      {"double click right of the area enters nothing", Move::kLButtonDblClk, 710, 260, "c", "b", {}},
      {"double click on a West cell enters it", Move::kLButtonDblClk, 530, 330, "c", "b", {"enter West/w2"}},
      {"a recommended cell is picked with the empty region", Move::kLButtonDown, 430, 180, "r1", "b",
       {"pick r1"}},
      {"double click on it enters it", Move::kLButtonDblClk, 430, 180, "r1", "b", {"enter /r1"}},
  };
  // Rows run in order on one fixture, so selection and hover carry over from row to row; only
  // calls are cleared. A press does not move the hover mark, which is why b stays hovered after c
  // is clicked.
  for (const MouseCase& row : cases) {
    SCOPED_TRACE(row.what);
    calls.clear();
    Mouse(row.message, row.x, row.y);
    EXPECT_EQ(Selected(), row.selected);
    EXPECT_EQ(Hovered(), row.hovered);
    EXPECT_EQ(calls, row.calls);
  }
  // The cell flags agree with the marks: a and c were selected earlier and are cleared, r1 holds
  // the selection, and b, not a, holds the hover.
  EXPECT_FALSE(Cell(0, 0).IsSelected());
  EXPECT_FALSE(Cell(0, 2).IsSelected());  // one selected cell across both controls
  EXPECT_TRUE(Recommended(0).IsSelected());
  EXPECT_FALSE(Cell(0, 0).IsHot());
  EXPECT_TRUE(Cell(0, 1).IsHot());
}

TEST_F(SelectionControlsTest, HeaderLooksFollowTheMouseAndStayPressedAfterTheClick) {
  Build(kThreeRegions);
  struct Row {
    Move message;
    int x, y;
    RegionButton::MouseState east;
  };
  // The rows run in sequence: the double click at the same point acts as a second press and
  // expands East again, so the last move at y 310 lands on West's header (302 to 325) rather than
  // East's.
  const Row rows[] = {
      {Move::kMove, 415, 235, RegionButton::kHover},
      {Move::kLButtonDown, 415, 235, RegionButton::kPressed},  // collapses East: West moves up to 252
      {Move::kLButtonDblClk, 415, 235, RegionButton::kPressed},  // a second press: expands it again
      {Move::kMove, 416, 236, RegionButton::kHover},
      {Move::kMove, 415, 310, RegionButton::kNormal},  // on West
  };
  for (const Row& row : rows) {
    Mouse(row.message, row.x, row.y);
    EXPECT_EQ(Region(0).GetMouseState(), row.east);
  }
  EXPECT_EQ(Region(1).GetMouseState(), RegionButton::kHover);
}

TEST_F(SelectionControlsTest, ArrowsScrollTheStackBy20PixelsAndStopAtTheEnds) {
  Build(ManyRegions(5));  // five areas of 73 pixels: 365, the list shows 263
  EXPECT_EQ(HeaderTops().front(), 229);

  // The up arrow spans 710 to 728 by 228 to 246; at the top of the list it does nothing.
  Mouse(Move::kLButtonDown, 715, 235);  // up arrow at the top: nothing
  EXPECT_EQ(HeaderTops().front(), 229);

  std::vector<int> firstTops;
  for (int click = 0; click < 8; ++click) {
    // Presses on the down arrow (473 to 491); eight clicks show that the last two no longer move
    // the list.
    Mouse(Move::kLButtonDown, 715, 480);
    firstTops.push_back(HeaderTops().front());
  }
  // The last area ends at 229 + 365 = 594; steps go on while it reaches below 491.
  EXPECT_EQ(firstTops, (std::vector<int>{209, 189, 169, 149, 129, 109, 109, 109}));
  // From 129 the last area would end at 129 + 365 = 494, below 491, so one more step reaches 109
  // and an end of 474, where it stops.
  EXPECT_EQ(HeaderTops(), (std::vector<int>{109, 182, 255, 328, 401}));
  EXPECT_EQ(Region(4).GetArea().bottom, 474);

  // Six steps of 20 bring 109 back to 229; the seventh press finds the top and does nothing.
  for (int click = 0; click < 7; ++click) Mouse(Move::kLButtonDblClk, 715, 235);
  EXPECT_EQ(HeaderTops().front(), 229);
  // The arrow stays pressed after the click until the mouse moves off it.
  EXPECT_EQ(list.UpArrow().GetState(), FourStateButton::kPressed);
  Mouse(Move::kMove, 600, 300);
  EXPECT_EQ(list.UpArrow().GetState(), FourStateButton::kNormal);
}

// Counts the pixels of a rectangle that are not black.
int Inked(const uikit::Bitmap& picture, const Rect& rect) {
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    // Right and bottom edges are excluded, as in the rectangles used throughout.
    for (int x = rect.left; x < rect.right; ++x) count += picture.GetPixel(x, y) != uikit::Rgb(0, 0, 0);
  }
  return count;
}

TEST_F(SelectionControlsTest, OnlyWhatLiesWhollyInsideTheClipIsDrawn) {
  Build(kThreeRegions);
  Mouse(Move::kLButtonDown, 415, 235);  // collapse East: its cells vanish, West moves up to 252
  const uikit::Bitmap picture = Drawn();
  struct Piece {
    const char* what;
    Rect rect;
    bool drawn;
  } const pieces[] = {
      {"East's icon and name", {409, 229, 521, 252}, true},
      {"West's cell w1, moved up", {409, 275, 515, 300}, true},
      {"East's collapsed cells right of West's name", {530, 252, 700, 275}, false},
      {"the track", {710, 246, 728, 473}, true},
      {"the up arrow", {710, 228, 728, 246}, true},
      {"the strip's first two rows", {420, 175, 720, 225}, true},
      {"the strip's arrows, outside its rectangle", {722, 173, 734, 191}, false},
  };
  // Each piece expects some ink or none; together they show that cells hidden by collapsing and
  // strip parts outside its clip leave the picture black.
  for (const Piece& piece : pieces) {
    EXPECT_EQ(Inked(picture, piece.rect) > 0, piece.drawn) << piece.what;
  }
  // The list is left out here because East's header (229 to 252) would ink the same rectangle as
  // r5's row (225 to 250).
  EXPECT_EQ(Inked(Drawn(false), {420, 225, 570, 250}), 0) << "r5, below the strip's clip";
  // What is not drawn does not answer either.
  calls.clear();
  // The point lies on the undrawn r5 and above East's header at 229, so nothing takes the press.
  Mouse(Move::kLButtonDown, 430, 226);
  EXPECT_EQ(Selected(), "-");
  EXPECT_TRUE(calls.empty());
}

TEST_F(SelectionControlsTest, SelectedAndHoveredCellsChangeTheirLook) {
  Build(kThreeRegions);
  const Rect cellA{409, 252, 515, 277};
  const uikit::Bitmap plain = Drawn();
  // The point lies within a's click area, 409 to 493.
  Mouse(Move::kMove, 420, 260);
  const uikit::Bitmap hovered = Drawn();
  Mouse(Move::kLButtonDown, 420, 260);
  const uikit::Bitmap selected = Drawn();
  EXPECT_GT(Inked(hovered, cellA), Inked(plain, cellA));  // the hover frame
  // The corner stays black, so the ink counted comes from the controls and not from a filled
  // background.
  EXPECT_EQ(plain.GetPixel(0, 0), uikit::Rgb(0, 0, 0));
  int orange = 0, white = 0;
  for (int y = cellA.top; y < cellA.bottom; ++y) {
    for (int x = cellA.left; x < cellA.right; ++x) {
      const uikit::Color now = selected.GetPixel(x, y), before = plain.GetPixel(x, y);
      // Orange is taken as red above 200, green between 100 and 200 and blue below 100; white as
      // all three above 200.
      orange += uikit::RedOf(now) > 200 && uikit::GreenOf(now) > 100 && uikit::GreenOf(now) < 200 &&
                uikit::BlueOf(now) < 100;
      white += uikit::RedOf(before) > 200 && uikit::GreenOf(before) > 200 && uikit::BlueOf(before) > 200;
    }
  }
  EXPECT_GT(orange, 0);  // a selected name is orange...
  EXPECT_GT(white, 0);   // ...an unselected one white
}

TEST_F(SelectionControlsTest, StripArrowsAreNeitherDrawnNorScroll) {
  Build(kThreeRegions);
  const Rect before = Recommended(0).GetRect();
  // x 716 lies in the rightmost 22 pixels of r2's and r4's cells (570 to 720), outside their click
  // areas, so only an arrow could answer there.
  Mouse(Move::kLButtonDown, 716, 180);
  Mouse(Move::kLButtonDown, 716, 215);
  EXPECT_EQ(Recommended(0).GetRect(), before);
  EXPECT_EQ(strip->UpArrow().GetState(), FourStateButton::kNormal);
  EXPECT_EQ(strip->DownArrow().GetState(), FourStateButton::kNormal);  // not drawn: not pressed
}

// Four regions of six servers (73 pixels each: 292, the list shows 263, so two steps of
// scrolling) under a strip of `recommended` servers r1, r2, ...; the strip's rows from the
// third on lie over the list's first rows, and a scrolled list runs under the strip.
std::string StripOverList(int recommended) {
  std::string ini = "[RegionInfo]\nRegionNumber=4\n";
  const char* names[] = {"East", "West", "North", "South"};
  for (int i = 0; i < 4; ++i) {
    // One letter per region, so the servers are named a1 to a6, b1 to b6, and so on.
    const std::string prefix(1, static_cast<char>('a' + i));
    ini += "[Region" + std::to_string(i + 1) + "]\nName=" + names[i] + "\nlist=";
    for (int s = 1; s <= 6; ++s) ini += prefix + std::to_string(s) + (s < 6 ? "," : "\n");
  }
  ini += "[RecommendServer]\nlist=";
  // The last name ends the line instead of taking a comma.
  for (int r = 1; r <= recommended; ++r) ini += "r" + std::to_string(r) + (r < recommended ? "," : "\n");
  return ini;
}

TEST_F(SelectionControlsTest, AClickReachesOnlyTheCellDrawnUnderThePointer) {
  // Strip cells: r1 (420..570, 175..200), r3 row 200..225, r5 row 225..250, r7 row 250..275;
  // rows from r5 on are not drawn. List at rest: East's header 229..252, a1 (409..515,
  // 252..277), a4 row 277..302. Two steps down: East's header 189..212 and a1's row 212..237
  // are above the list and not drawn, a4's row 237..262 is.
  struct Case {
    const char* what;
    int recommended, scrollSteps, x, y;
    bool doubleClick;
    const char* selected;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"a drawn strip cell", 4, 0, 430, 185, false, "r1", {"pick r1"}},
      {"a drawn strip cell entered", 4, 0, 430, 185, true, "r1", {"pick r1", "enter /r1"}},
      {"East's header over the hidden r5", 5, 0, 430, 240, false, "-", {"region East"}},
      {"a1 over the hidden r7", 7, 0, 430, 262, true, "a1", {"pick a1", "enter East/a1"}},
      {"a2 over the hidden r8", 7, 0, 590, 262, true, "a2", {"pick a2", "enter East/a2"}},
      {"a double click on the header toggles it twice", 7, 0, 430, 232, true, "-", {"region East", "region East"}},
      {"r1 over the scrolled, hidden header", 4, 2, 430, 195, true, "r1", {"pick r1", "enter /r1"}},
      {"r3 over the scrolled, hidden a1", 4, 2, 430, 215, true, "r3", {"pick r3", "enter /r3"}},
      {"a4, drawn below the list's top", 4, 2, 430, 240, false, "a4", {"pick a4"}},
      {"a4 under the hidden r5", 7, 2, 430, 240, true, "a4", {"pick a4", "enter East/a4"}},
      {"a half-hidden header and a hidden cell: nothing", 7, 1, 430, 226, false, "-", {}},
      {"the strip's arrows are not drawn", 7, 0, 716, 180, false, "-", {}},
  };
  // Each case builds the controls anew, so scrolling, selection and calls never carry over; a
  // double click follows a press, as the window receives them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rebuild(StripOverList(c.recommended));
    // ScrollDown moves by the same 20-pixel step as the arrow: two steps take East's header from
    // 229 to 189. After one step its header spans 209 to 232, across the list's top, so it is not
    // drawn, which is what the half-hidden case relies on.
    for (int step = 0; step < c.scrollSteps; ++step) list.ScrollDown();
    Mouse(Move::kLButtonDown, c.x, c.y);
    if (c.doubleClick) Mouse(Move::kLButtonDblClk, c.x, c.y);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(SelectionControlsTest, TheSelectedServerStaysTheOneDrawnSelectedWhenAHeaderOpens) {
  Build(kThreeRegions);
  EXPECT_EQ(SelectedServer(marks), std::nullopt);
  // The point lies on w1: West's cells start at 325 in the first column.
  Mouse(Move::kLButtonDown, 430, 330);  // w1
  Mouse(Move::kLButtonDown, 415, 235);  // East collapses...
  Mouse(Move::kLButtonDown, 415, 235);  // ...and opens again
  EXPECT_EQ(calls, (std::vector<std::string>{"pick w1", "region East", "region East"}));
  // The mark follows the cell itself, so West/w1 is still reported after the headers above it
  // moved twice.
  EXPECT_EQ(SelectedServer(marks), (ServerPair{u"West", u"w1"}));
  EXPECT_TRUE(Cell(1, 0).IsSelected());
  Mouse(Move::kLButtonDown, 430, 185);  // a recommended server is entered with the empty region
  EXPECT_EQ(SelectedServer(marks), (ServerPair{u"", u"r1"}));
}

TEST_F(SelectionControlsTest, TheWheelScrollsTheListAndTheThumbShowsWhere) {
  Build(ManyRegions(5));  // 365 pixels from 229; the list shows 262 below its top line
  const Rect atTop = list.ThumbRect();
  // The thumb height is the track's 227 pixels times the 262 shown over the 365 total: 59474 /
  // 365, truncated to 162, so it spans 246 to 408.
  EXPECT_EQ(atTop, (Rect{713, 246, 725, 246 + 227 * 262 / 365})) << "the track runs from 246 to 473";
  // x 300 lies left of the list, so the wheel is refused and nothing scrolls.
  EXPECT_FALSE(list.OnMouseWheel(-1, 300, 300)) << "not over the list";
  // One notch down scrolls two steps of 20: 229 becomes 189.
  EXPECT_TRUE(list.OnMouseWheel(-1, 500, 300));
  EXPECT_EQ(HeaderTops().front(), 229 - 2 * 20);
  EXPECT_GT(list.ThumbRect().top, atTop.top);
  // Five more notches ask for ten steps but stop at 109, the same end the arrows reach.
  list.OnMouseWheel(-5, 500, 300);
  EXPECT_EQ(HeaderTops().front(), 109) << "as far as the arrows go";
  EXPECT_EQ(list.ThumbRect().bottom, 473) << "the thumb at the track's end";
  list.OnMouseWheel(10, 500, 300);
  EXPECT_EQ(list.ThumbRect(), atTop);

  Rebuild(kThreeRegions);
  // The three regions end at 373, inside the list, so there is nothing to scroll.
  EXPECT_TRUE(list.ThumbRect().IsEmpty()) << "everything visible: no thumb";
}

TEST_F(SelectionControlsTest, TheRememberedServerIsScrolledIntoView) {
  Build(ManyRegions(5), {u"R5", u"s6"});  // s6 of R5 lies at 569..594 before scrolling
  EXPECT_EQ(Cell(4, 5).GetRect().bottom, 474);
  EXPECT_TRUE(Cell(4, 5).IsInsideClip());
  // The list is scrolled to its last position: 594 - 120 = 474, the same 109 the arrows stop at.
  EXPECT_EQ(HeaderTops().front(), 109);
}

TEST_F(SelectionControlsTest, LongNamesAreCutWithAnEllipsisInsideTheirCells) {
  const std::string name = "非常非常非常长的服务器名字ABCDEFGH";
  Build("[RegionInfo]\nRegionNumber=1\n[Region1]\nName=East\nlist=" + name + "\n[RecommendServer]\nlist=" +
        name + "\n");
  const uikit::Bitmap strip = Drawn(false);
  EXPECT_GT(Inked(strip, {420, 175, 570, 200}), 0);
  EXPECT_EQ(Inked(strip, {405, 175, 420, 200}), 0) << "nothing left of the cell";
  EXPECT_EQ(Inked(strip, {570, 175, 721, 200}), 0) << "nothing in the next column";
  const uikit::Bitmap all = Drawn();
  EXPECT_GT(Inked(all, {411, 252, 495, 277}), 0);
  EXPECT_EQ(Inked(all, {409, 252, 411, 277}), 0) << "the name's start is not cut off";
  EXPECT_EQ(Inked(all, {495, 252, 515, 277}), 0) << "nor does it run to the frame's end";

  uikit::Bitmap picture = uikit::Bitmap::Create(200, 40);
  uikit::Dc dc(picture);
  dc.SetFont(selection_skin::ServerFont());
  // 84 is the width left for a name: from 411 to 495, as the ink checks above show.
  const std::u16string fitted = selection_skin::FitText(dc, platform::Utf8ToWide(name), 84);
  EXPECT_EQ(fitted.back(), u'…');
  EXPECT_LE(dc.GetTextExtent(fitted).cx, 84);
  // A name that fits comes back unchanged, without an ellipsis.
  EXPECT_EQ(selection_skin::FitText(dc, u"晨曦", 84), u"晨曦");
}

TEST_F(SelectionControlsTest, RememberedPairIsPreselected) {
  Build(kThreeRegions, {u"West", u"w2"});
  EXPECT_EQ(preselectedList, (ServerPair{u"West", u"w2"}));
  // West/w2 exists only in the list, so the strip finds nothing to preselect.
  EXPECT_FALSE(preselectedStrip);
  EXPECT_TRUE(Cell(1, 1).IsSelected());
  EXPECT_EQ(Selected(), "w2");
}

TEST_F(SelectionControlsTest, RememberedPairInBothControlsMarksBothAndAClickClearsTheLastMarked) {
  // The only region has an empty name, so the remembered pair with an empty region matches both
  // the recommended x and the list's x.
  Build("[RegionInfo]\nRegionNumber=1\n[Region1]\nName=\nlist=x,y\n[RecommendServer]\nlist=x\n", {u"", u"x"});
  EXPECT_TRUE(Recommended(0).IsSelected());
  EXPECT_TRUE(Cell(0, 0).IsSelected());

  // The point lies on y, in the second column of the region's first row.
  Mouse(Move::kLButtonDown, 520, 260);  // y, in the list
  EXPECT_TRUE(Recommended(0).IsSelected());  // marked first, never cleared
  EXPECT_FALSE(Cell(0, 0).IsSelected());
  EXPECT_EQ(Selected(), "y");
}

TEST_F(SelectionControlsTest, DestroyedCellsAreNoLongerMarked) {
  Build(kThreeRegions, {u"East", u"a"});
  // The selection comes from the remembered pair, and the move hovers b.
  Mouse(Move::kMove, 520, 260);
  ASSERT_EQ(Selected(), "a");
  ASSERT_EQ(Hovered(), "b");
  // The same teardown as Rebuild; the controls' destruction alone must clear the marks.
  strip.reset();
  list.~RegionControl();
  new (&list) RegionControl();
  EXPECT_EQ(marks.selected, nullptr);
  EXPECT_EQ(marks.hovered, nullptr);
}

TEST_F(SelectionControlsTest, EmptyDirectoryBuildsNoButtons) {
  Build("");
  EXPECT_TRUE(list.Regions().empty());
  // Even with no regions the strip keeps its one region, now without servers.
  ASSERT_EQ(strip->Regions().size(), 1u);
  EXPECT_TRUE(strip->Regions()[0]->Servers().empty());
  Mouse(Move::kLButtonDown, 420, 240);
  EXPECT_TRUE(calls.empty());
  // The rectangle stops at 709, so it takes in the whole list and strip but not the list's arrow
  // column.
  EXPECT_EQ(Inked(Drawn(), {400, 173, 709, 491}), 0);
}

}  // namespace
}  // namespace ui
