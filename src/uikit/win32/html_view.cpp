// The HTML view on Windows, for now without a web engine: it keeps the address it was sent to
// and asks OnBeforeNavigate first, as the engine's navigation would, so "app:" addresses reach
// the program and are not followed. Hosting the system's browser control comes in its place.
#include "uikit/html_view.h"

#include "uikit/dialog.h"
#include "uikit/win32/window_private.h"

namespace uikit {

bool HtmlView::CreateWindowFor(Dialog& parent) {
  if (!CreateChildWindow(*this, parent, kPanelClass, 0)) return false;
  impl()->wantsKeys = true;
  return true;
}

// Navigation is asynchronous, as in a web engine: the caller returns before the view decides.
void HtmlView::Navigate(const std::u16string& url) {
  Dialog* parent = GetParent();
  if (!parent) return;
  parent->Post([this, url] {
    if (!IsWindow() || OnBeforeNavigate(url)) return;
    impl()->location = url;
    OnNavigateComplete(url);
  });
}

std::u16string HtmlView::GetLocationUrl() const { return impl()->location; }

bool HtmlView::IsLoading() const { return false; }

}  // namespace uikit
