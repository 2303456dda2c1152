// Child controls of a dialog. Control holds what every child window has; the kinds below are
// the ones the windows use: a static placeholder, the owner-drawn push button (skinned buttons
// derive from it), the read-only multi-line text box. The HTML view is in html_view.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uikit/dc.h"
#include "uikit/geometry.h"
#include "uikit/push_button_state.h"

namespace uikit {

class Dialog;

class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int GetId() const;
  Dialog* GetParent() const;
  std::uint32_t GetStyle() const;
  bool IsWindow() const;

  void MoveWindow(const Rect& rect);  // in the parent's client coordinates
  void SetWindowSize(int width, int height);
  Rect GetWindowRect() const;         // in the parent's client coordinates
  void ShowWindow(bool show);
  bool IsVisible() const;
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  void SetCaption(const std::u16string& text);
  const std::u16string& GetCaption() const;
  void Invalidate();
  void SetFocus();
  bool HasFocus() const;
  void DestroyWindow();

  // A message for OnMessage, delivered later on the UI thread unless the control is gone.
  void QueueMessage(unsigned message, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 protected:
  friend class Dialog;
  // Builds the window; kinds override it to make their own.
  virtual bool CreateWindowFor(Dialog& parent);
  // Called once the window exists, before it is shown (style already set).
  virtual void PreSubclassWindow() {}
  virtual std::intptr_t OnMessage(unsigned, std::intptr_t, std::intptr_t) { return 0; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A placeholder: a rectangle of the dialog that another window takes over later.
class Static : public Control {};

// The read-only multi-line text box.
class TextBox : public Control {
 public:
  void SetText(const std::u16string& text);
  std::u16string GetText() const;
  // Nothing selected, the caret at the start and scrolled into view.
  void ShowFromStart();

 protected:
  bool CreateWindowFor(Dialog& parent) override;
};

// What DrawItem is told about the button.
struct DrawItemState {
  Rect rect;             // the whole button, in its own coordinates
  bool selected = false; // ODS_SELECTED: the pushed bit is set
  bool focus = false;    // ODS_FOCUS
  bool disabled = false; // ODS_DISABLED
};

// An owner-drawn push button, with the behaviour of the system's push button as its default
// handling (PushButtonState): a press captures the pointer and sets the pushed bit; a release
// over the button clears it and sends the button's command to the parent.
class Button : public Control {
 public:
  bool GetPushed() const { return state_.Pushed(); }  // BM_GETSTATE's pushed bit
  void SetPushed(bool pushed) { React(state_.SetPushed(pushed)); }  // BM_SETSTATE
  bool HasCapture() const { return state_.Captured(); }
  void ReleaseCapture() { state_.ReleaseCapture(); }
  // The pointer is over this button (and its shape), as the last pointer event placed it.
  bool IsPointerOver() const { return state_.PointerOver(); }
  // Shapes the window: only these rectangles are shown and take the pointer. Empty: unshaped.
  void SetWindowRegion(const std::vector<Rect>& rects);

 protected:
  bool CreateWindowFor(Dialog& parent) override;
  virtual void DrawItem(Dc& dc, const DrawItemState& state) = 0;
  virtual bool OnEraseBkgnd() { return false; }
  virtual void OnLButtonDown(int x, int y) { React(state_.Press(x, y)); }
  virtual void OnLButtonUp(int x, int y) { React(state_.Release(x, y)); }
  virtual void OnLButtonDblClk(int x, int y) { OnLButtonDown(x, y); }
  virtual void OnMouseMove(int x, int y) { React(state_.Move(x, y)); }
  virtual void OnMouseLeave() {}
  // key: the system's virtual key code (kKeySpace)
  virtual void OnKeyDown(unsigned key) { React(state_.KeyDown(key)); }
  virtual void OnKeyUp(unsigned key) { React(state_.KeyUp(key)); }
  virtual void OnKillFocus() { React(state_.LoseFocus()); }
  PushButtonState& ButtonState() { return state_; }
  // Does what an event asks of the button: focus, repaint, click (in that order).
  void React(const ButtonReaction& reaction);
  // Sends this button's command to the parent (BN_CLICKED).
  void Click();

 private:
  friend struct ButtonEvents;
  PushButtonState state_;
};

}  // namespace uikit
