// The HTML view (WebKit) as a child control of a dialog.
#pragma once

#include <string>

#include "uikit/control.h"

namespace uikit {

class HtmlView : public Control {
 public:
  void Navigate(const std::u16string& url);
  std::u16string GetLocationUrl() const;
  bool IsLoading() const;

 protected:
  bool CreateWindowFor(Dialog& parent) override;
  // Asked before every navigation, the view's own link clicks included; true cancels it.
  virtual bool OnBeforeNavigate(const std::u16string&) { return false; }
  virtual void OnNavigateComplete(const std::u16string&) {}

 private:
  friend struct HtmlViewEvents;
};

}  // namespace uikit
