// The HTML view of the news pane, put where a placeholder control of a dialog stands. Links to
// "app:" addresses are commands for the program, handed to OnAppCommand and never followed.
#pragma once

#include <string>

#include "uikit/dialog.h"
#include "uikit/html_view.h"

namespace ui {

class CHtmlCtrl : public uikit::HtmlView {
 public:
  // Replaces the parent's control `controlId` by this view, with its rectangle and id.
  bool CreateFromStatic(int controlId, uikit::Dialog& parent);

 protected:
  // The text after "app:"; this system gives such links no meaning.
  virtual void OnAppCommand(const std::u16string&) {}
  bool OnBeforeNavigate(const std::u16string& url) override;
};

}  // namespace ui
