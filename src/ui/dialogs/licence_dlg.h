// The user agreement shown before anything else: the text of "licence.txt" in the start
// directory, OK to go on (kIdOk), Cancel or closing to stop (kIdCancel).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "ui/dialogs/background_dialog.h"
#include "ui/skin/skin_button.h"
#include "uikit/control.h"

namespace ui {

// The agreement text: UTF-16 little-endian after a byte-order mark, otherwise the ANSI code
// page. Text after a NUL character is not shown.
std::u16string DecodeLicenceText(std::string_view bytes);

class CLicenceDlg : public BackgroundDialog {
 public:
  static constexpr int kTextBoxId = 1021;

  explicit CLicenceDlg(platform::Path startDirectory);
  std::u16string GetShownText() const { return text_.GetText(); }
  const CSkinButton& GetOkButton() const { return ok_; }
  const CSkinButton& GetCancelButton() const { return cancel_; }

 protected:
  bool OnInitDialog() override;

 private:
  platform::Path startDirectory_;
  CSkinButton ok_;
  CSkinButton cancel_;
  uikit::TextBox text_;
};

}  // namespace ui
