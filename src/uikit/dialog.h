// A dialog window: undecorated, of a fixed client size in pixels, drawn by its handlers through
// device contexts, with child controls, timers, and a modal loop. Handlers run on the UI thread.
//
//   class MyDlg : public uikit::Dialog {
//     bool OnInitDialog() override { SetClientSize(390, 630); CreateControl(ok_, kIdOk, {...}); ... }
//     bool OnEraseBkgnd(uikit::Dc& dc) override { dc.BitBlt(...); return true; }
//     void OnCommand(int id) override { if (id == 1014) ...; else Dialog::OnCommand(id); }
//   };
//   int result = MyDlg().DoModal(owner);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/dc.h"
#include "uikit/geometry.h"
#include "uikit/window_style.h"

namespace uikit {

class Control;
class WindowPosts;

class Dialog {
 public:
  Dialog();
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window, runs OnInitDialog, shows it and runs a modal loop until EndDialog (its
  // result) or a posted quit (-1). `owner` may be null.
  int DoModal(Dialog* owner = nullptr);
  void EndDialog(int result);
  // Ends the innermost modal loop running on the UI thread, later (a posted quit). Any thread.
  static void PostQuit();
  // A modeless window: created, initialised and shown; ended by DestroyWindow.
  bool Create(Dialog* owner = nullptr);
  void DestroyWindow();
  bool IsWindow() const;

  void SetClientSize(int width, int height);  // keeps the position
  Rect GetClientRect() const;
  Rect GetScreenRect() const;                 // where the client area is on the screen
  void MoveTo(int screenX, int screenY);
  void SetCaption(const std::u16string& text);
  std::u16string GetCaption() const;
  void SetIcon(int resourceId);
  void Minimize();
  // Raises the window over the others.
  void BringToFront();

  // Repaints (erase then paint) the given part at the next drawing.
  void Invalidate(bool erase = true);
  void InvalidateRect(const Rect& rect, bool erase = true);
  // Runs the pending erase and paint now.
  void UpdateWindow();
  // A DC that draws straight into the window; what it draws shows when it goes away.
  Dc GetClientDc();

  // Runs `work` on the UI thread while this window exists, in the order of posting, from any
  // thread: work posted before the window is up waits until it is (after OnInitDialog); once the
  // window has closed or the object has gone, work is dropped. The one way for a worker to reach
  // a window.
  void Post(std::function<void()> work);
  // A mouse move in client coordinates, handled later as if the pointer had moved there (a
  // child control passes the moves it receives on to the window it stands in).
  void PostMouseMove(int x, int y);

  void SetTimer(int id, int periodMs);
  void KillTimer(int id);

  // Moves the window with the pointer while the left button stays down (a caption drag).
  void BeginDrag();
  bool IsLeftButtonDown() const;  // the left button is down now

  // Child controls. The control stays owned by the caller and must outlive the window.
  bool CreateControl(Control& control, int id, const Rect& rect, std::uint32_t style = 0);
  Control* GetDlgItem(int id) const;
  // The controls of `control`'s group, in creation order, starting after `control` and going
  // round (a group starts at a control with kStyleGroup).
  std::vector<Control*> GetGroupMembers(const Control* control) const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 protected:
  virtual bool OnInitDialog() { return true; }
  // Fills the invalid part; the default fills with the button face colour.
  virtual bool OnEraseBkgnd(Dc& dc);
  virtual void OnPaint(Dc&) {}
  // The default left-button handler drags the window (no title bar: it drags from anywhere).
  virtual void OnLButtonDown(int x, int y);
  virtual void OnLButtonUp(int, int) {}
  virtual void OnLButtonDblClk(int, int) {}
  virtual void OnMouseMove(int, int) {}
  virtual void OnMouseLeave() {}
  // The wheel turned by `notches` (positive away from the player, up) over (x, y).
  virtual void OnMouseWheel(int /*notches*/, int /*x*/, int /*y*/) {}
  virtual void OnTimer(int) {}
  // Commands from controls and keys: kIdOk (Enter) runs OnOK, kIdCancel (Escape, closing) OnCancel.
  virtual void OnCommand(int id);
  virtual void OnOK() { EndDialog(kIdOk); }
  virtual void OnCancel() { EndDialog(kIdCancel); }
  virtual void OnDestroy() {}

 private:
  friend struct DialogEvents;
  friend struct DialogState;  // runs the handlers of the drawing and of commands
  // The window is up: what was posted meanwhile runs next.
  void RunPostsWhenUp();
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<WindowPosts> posts_;
};

}  // namespace uikit
