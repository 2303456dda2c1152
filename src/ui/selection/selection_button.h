// The windowless buttons of the selection controls: a rectangle of the main window that the
// owning control feeds with mouse events and asks to draw. This header holds the part every
// such button shares (rectangle, clip rectangle, enabled, hot, callbacks) and the scroll arrow.
// Nothing here touches a window: a change of look is reported to the button's redraw sink, and
// drawing goes through a SelectionPainter.
#pragma once

#include <functional>

namespace ui {

// Left and top inclusive, right and bottom exclusive, in main-window client coordinates.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Where a button reports that its part of the window must be drawn again.
class IRedrawSink {
 public:
  virtual ~IRedrawSink() = default;
  virtual void InvalidateRect(const Rect& rect) = 0;
};

class SelectionPainter;

// The mouse messages the controls route, with the values of the system's messages.
enum class MouseMessage { kMove = 0x0200, kLButtonDown = 0x0201, kLButtonDblClk = 0x0203, kOther = 0 };

class SelectionButton {
 public:
  using Callback = std::function<void(SelectionButton&)>;

  virtual ~SelectionButton() = default;
  // Each calls its callback, when the button is enabled and the callback set, after setting hot.
  virtual void OnMouseMove(int x, int y);
  virtual void OnLButtonDown(int x, int y);
  virtual void OnMouseLeave();
  virtual void OnLButtonDblClk(int x, int y);
  virtual void Draw(SelectionPainter& painter) = 0;
  virtual bool HitTest(int x, int y) const { return enabled_ && rect_.Contains(x, y); }
  // The rectangle lies wholly inside the clip rectangle; only such a button is drawn.
  bool IsInsideClip() const;

  void SetRect(const Rect& rect) { rect_ = rect; }
  void SetClipRect(const Rect& rect) { clip_ = rect; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  void SetHot(bool hot) { hot_ = hot; }
  void SetRedrawSink(IRedrawSink* sink) { sink_ = sink; }
  void SetOnMouseMove(Callback callback) { onMouseMove_ = std::move(callback); }
  void SetOnLButtonDown(Callback callback) { onLButtonDown_ = std::move(callback); }
  void SetOnMouseLeave(Callback callback) { onMouseLeave_ = std::move(callback); }
  void SetOnLButtonDblClk(Callback callback) { onLButtonDblClk_ = std::move(callback); }

  const Rect& GetRect() const { return rect_; }
  const Rect& GetClipRect() const { return clip_; }
  bool IsEnabled() const { return enabled_; }
  bool IsHot() const { return hot_; }

 protected:
  void Redraw() const { Invalidate(rect_); }
  void Invalidate(const Rect& rect) const;
  IRedrawSink* Sink() const { return sink_; }

 private:
  void Call(const Callback& callback);

  Callback onMouseMove_;
  Callback onLButtonDown_;
  Callback onMouseLeave_;
  Callback onLButtonDblClk_;
  Rect rect_;
  Rect clip_;
  bool enabled_ = false;
  bool hot_ = false;
  IRedrawSink* sink_ = nullptr;
};

// A scroll arrow: four looks by state, of which the handlers set normal, hover and pressed.
// Releasing the mouse button changes nothing: a pressed arrow looks pressed until left.
class ArrowButton : public SelectionButton {
 public:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kFourth = 3 };

  ArrowButton(int normal, int hover, int pressed, int fourth);
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }
  void Draw(SelectionPainter& painter) override;

  State GetState() const { return state_; }
  int BitmapFor(State state) const { return bitmaps_[state]; }

 private:
  void ChangeState(State state);

  State state_ = kNormal;
  int bitmaps_[4];
};

}  // namespace ui
