// The HTML view on Windows: the system's web browser control in a child window. Every
// navigation asks OnBeforeNavigate first, links and frames included, so "app:" addresses reach
// the program and are not followed. Where the system gives no browser control, the view stays
// an empty panel that still goes where it is sent (it keeps the address) and still hands every
// address to OnBeforeNavigate: the window around it works on.
#include "uikit/html_view.h"

#include "uikit/dialog.h"
#include "uikit/win32/window_private.h"

namespace uikit {

bool HtmlView::CreateWindowFor(Dialog& parent) {
  if (!CreateChildWindow(*this, parent, kPanelClass, WS_CLIPCHILDREN)) return false;
  impl()->wantsKeys = true;
  BrowserHost::Events events;
  events.beforeNavigate = [this](const std::u16string& url, bool topFrame) {
    if (OnBeforeNavigate(url)) return true;
    if (topFrame) impl()->location = url;
    return false;
  };
  events.navigateComplete = [this](const std::u16string& url) {
    impl()->location = url;
    OnNavigateComplete(url);
  };
  impl()->browser = BrowserHost::Create(impl()->hwnd, std::move(events));
  return true;
}

void HtmlView::Navigate(const std::u16string& url) {
  if (!IsWindow()) return;
  if (impl()->browser) {
    impl()->browser->Navigate(url);
    return;
  }
  // Without a control the address is decided at once, as the control decides before it loads.
  if (!OnBeforeNavigate(url)) impl()->location = url;
}

std::u16string HtmlView::GetLocationUrl() const { return impl()->location; }

bool HtmlView::IsLoading() const { return impl()->browser && impl()->browser->IsBusy(); }

}  // namespace uikit
