// Windowless buttons: a rectangle of the main window, drawn into its device context and fed
// with mouse messages (main-window client coordinates) by the control that owns it.
#pragma once

#include <array>
#include <functional>

#include "uikit/bitmap.h"
#include "uikit/dc.h"
#include "uikit/geometry.h"

namespace uikit {
class Dialog;
}

namespace ui {

class VirtualButton {
 public:
  using Callback = std::function<void(VirtualButton*)>;

  VirtualButton() = default;
  virtual ~VirtualButton() = default;
  VirtualButton(const VirtualButton&) = delete;
  VirtualButton& operator=(const VirtualButton&) = delete;

  // Each handler: when enabled and its callback is set, hot := 1 and the callback runs.
  virtual void OnMouseMove(int x, int y);
  virtual void OnLButtonDown(int x, int y);
  virtual void OnMouseLeave();
  virtual void OnLButtonDblClk(int x, int y);
  virtual void Draw(uikit::Dc& dc) = 0;
  // Enabled and the point inside the rectangle (right and bottom edges outside).
  virtual bool HitTest(int x, int y) const;
  // The rectangle lies wholly inside the clip rectangle.
  virtual bool IsInsideClip() const;
  // Hit where the player sees it: HitTest, and only while the button is drawn (inside its
  // clip). A button laid out beyond its clip is not drawn and must not take a click meant for
  // what is drawn there.
  bool IsDrawnAt(int x, int y) const { return HitTest(x, y) && IsInsideClip(); }

  void SetRect(int left, int top, int right, int bottom) { rect_ = {left, top, right, bottom}; }
  void SetClipRect(int left, int top, int right, int bottom) { clip_ = {left, top, right, bottom}; }
  void SetEnabled(int enabled) { enabled_ = enabled; }
  int IsEnabled() const { return enabled_; }
  const uikit::Rect& GetRect() const { return rect_; }
  const uikit::Rect& GetClipRect() const { return clip_; }
  void SetHot(int hot) { hot_ = hot; }
  int IsHot() const { return hot_; }
  void SetOnMouseMove(Callback callback) { onMouseMove_ = std::move(callback); }
  void SetOnLButtonDown(Callback callback) { onLButtonDown_ = std::move(callback); }
  void SetOnMouseLeave(Callback callback) { onMouseLeave_ = std::move(callback); }
  void SetOnLButtonDblClk(Callback callback) { onLButtonDblClk_ = std::move(callback); }

  // The window the button is drawn in; its redraws go there. None: state changes only.
  void SetHost(uikit::Dialog* host) { host_ = host; }
  uikit::Dialog* GetHost() const { return host_; }

 protected:
  // Shows a changed look at once: the window repaints what the button covers now, its
  // background first, so nothing is drawn over its own earlier pixels (anti-aliased text
  // would thicken with every pass) and what lies on top stays on top.
  void Redraw();
  // What the button's Draw covers; its rectangle unless it draws beyond it.
  virtual uikit::Rect DrawnArea() const { return rect_; }

  uikit::Rect rect_;
  uikit::Rect clip_;
  int enabled_ = 0;
  int hot_ = 0;

 private:
  void Fire(const Callback& callback);

  Callback onMouseMove_, onLButtonDown_, onMouseLeave_, onLButtonDblClk_;
  uikit::Dialog* host_ = nullptr;
};

// A windowless button whose look follows the mouse: hover on a move, pressed on a press (a
// double click is a second press), normal when the mouse leaves. Releasing the mouse button
// changes nothing: a pressed button looks pressed until the mouse leaves it. Each change is
// drawn at once; then the base handler runs.
class MouseStateButton : public VirtualButton {
 public:
  enum MouseState { kNormal = 0, kHover = 1, kPressed = 2 };

  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }
  MouseState GetMouseState() const { return mouseState_; }

 private:
  void Enter(MouseState state);

  MouseState mouseState_ = kNormal;
};

// The general bitmap button of this kind (the scroll arrows): one bitmap per state.
class FourStateButton : public MouseStateButton {
 public:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kFourth = 3 };

  void Draw(uikit::Dc& dc) override;

  bool LoadStateBitmap(int state, int resourceId);
  void SetStateBitmap(int state, const uikit::Bitmap& bitmap);
  // Where the bitmap goes, relative to the button's top-left corner; (0, 0, 18, 18) by default.
  void SetBitmapRect(const uikit::Rect& rect) { bitmapRect_ = rect; }
  int GetState() const { return GetMouseState(); }

 private:
  std::array<uikit::Bitmap, 4> bitmaps_;
  uikit::Rect bitmapRect_{0, 0, 18, 18};
};

}  // namespace ui
