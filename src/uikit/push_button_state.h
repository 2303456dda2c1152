// The system push button's rules, apart from any window system: a press captures the pointer
// and sets the pushed bit; while captured the pushed bit follows the pointer in and out of the
// button; a release clears it and clicks when it was set; the space key pushes and, let go,
// clicks. Whether the pointer is over the button comes from the points of the pointer events
// and the button's shape, never from asking where the pointer is now.
#pragma once

#include <vector>

#include "uikit/geometry.h"

namespace uikit {

// The space key, with the value of the system's virtual key code.
inline constexpr unsigned kKeySpace = 0x20;

// What a button has to do after an event.
struct ButtonReaction {
  bool focus = false;    // take the keyboard focus
  bool repaint = false;  // its look changed
  bool click = false;    // send its command to the parent

  ButtonReaction& operator|=(const ButtonReaction& other) {
    focus = focus || other.focus;
    repaint = repaint || other.repaint;
    click = click || other.click;
    return *this;
  }
};

class PushButtonState {
 public:
  // The button's size; points are in its own coordinates.
  void SetSize(int width, int height) { size_ = {width, height}; }
  // Only these rectangles take the pointer; empty: the whole button.
  void SetShape(std::vector<Rect> shape) { shape_ = std::move(shape); }
  const std::vector<Rect>& Shape() const { return shape_; }
  // The point lies on the button: inside it and, when shaped, inside its shape.
  bool Hits(int x, int y) const;

  bool Pushed() const { return pushed_; }
  bool Captured() const { return captured_; }
  // Over the button as the last pointer event placed the pointer.
  bool PointerOver() const { return pointerOver_; }

  ButtonReaction SetPushed(bool pushed);
  ButtonReaction Press(int x, int y);
  ButtonReaction Release(int x, int y);
  ButtonReaction Move(int x, int y);
  void Leave() { pointerOver_ = false; }
  ButtonReaction KeyDown(unsigned key);
  ButtonReaction KeyUp(unsigned key);
  ButtonReaction LoseFocus();
  void ReleaseCapture() { captured_ = false; }

 private:
  Size size_;
  std::vector<Rect> shape_;
  bool pushed_ = false;
  bool captured_ = false;
  bool pointerOver_ = false;
};

}  // namespace uikit
