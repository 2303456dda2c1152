// The HTML view as a child control of a dialog: WebKitGTK, or the system's web browser control
// on Windows.
#pragma once

#include <string>

#include "uikit/control.h"

namespace uikit {

class HtmlView : public Control {
 public:
  void Navigate(const std::u16string& url);
  std::u16string GetLocationUrl() const;
  bool IsLoading() const;
  // Shown instead of the web engine's own error page when a page cannot be loaded.
  void SetFailurePage(std::u16string html) { failurePage_ = std::move(html); }

 protected:
  bool CreateWindowFor(Dialog& parent) override;
  // Asked before every navigation, the view's own link clicks included; true cancels it.
  virtual bool OnBeforeNavigate(const std::u16string&) { return false; }
  virtual void OnNavigateComplete(const std::u16string&) {}

 private:
  friend struct HtmlViewEvents;
  std::u16string failurePage_;
};

}  // namespace uikit
