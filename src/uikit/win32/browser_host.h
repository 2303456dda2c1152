// Inside the window layer only: the system's web browser control in a child window, hosted by an
// OLE container of our own (the client site, the in-place site and frame, and the sink of the
// control's navigation events).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <memory>
#include <string>

namespace uikit {

class BrowserSite;

class BrowserHost {
 public:
  struct Events {
    // Before the control goes to an address (links and frames included; topFrame: the page
    // itself, not a frame inside it); true cancels it.
    std::function<bool(const std::u16string& url, bool topFrame)> beforeNavigate;
    // The window's page has arrived at an address.
    std::function<void(const std::u16string& url)> navigateComplete;
  };

  // The control filling `container`; null when the system has no browser control to give.
  static std::unique_ptr<BrowserHost> Create(HWND container, Events events);
  // Closes the control and lets go of it, before the container window goes.
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // False when the control refused the address outright.
  bool Navigate(const std::u16string& url);
  bool IsBusy() const;
  // The control is as big as its container again.
  void FitContainer();

 private:
  BrowserHost() = default;

  HWND container_ = nullptr;
  BrowserSite* site_ = nullptr;        // our container's side, one reference held
  IUnknown* control_ = nullptr;        // the control's identity, one reference held
  DWORD eventsCookie_ = 0;             // the sink's connection to the control's events
};

}  // namespace uikit
