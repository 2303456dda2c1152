/*
 * Puts an HTML view where a placeholder control stood and turns "app:" links into commands.
 * CreateFromStatic copies the placeholder's rectangle and id. OnBeforeNavigate matches the scheme
 * without regard to case.
 */
#include "ui/dialogs/html_ctrl.h"

#include <algorithm>

namespace ui {

bool CHtmlCtrl::CreateFromStatic(int controlId, uikit::Dialog& parent) {
  uikit::Control* placeholder = parent.GetDlgItem(controlId);
  if (!placeholder) return false;
  const uikit::Rect rect = placeholder->GetWindowRect();
  // The rectangle is read before the placeholder is destroyed.
  placeholder->DestroyWindow();
  return parent.CreateControl(*this, controlId, rect);
}

bool CHtmlCtrl::OnBeforeNavigate(const std::u16string& url) {
  constexpr std::u16string_view kScheme = u"app:";
  const bool isApp = url.size() >= kScheme.size() &&
                     std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char16_t a, char16_t b) {
                       // Only the URL's character is lowered; the scheme is already lowercase, so
                       // "APP:" matches.
                       return a == (b >= u'A' && b <= u'Z' ? static_cast<char16_t>(b - u'A' + u'a') : b);
                     });
  if (!isApp) return false;
  OnAppCommand(url.substr(kScheme.size()));
  return true;
}

}  // namespace ui
