#include "ui/dialogs/licence_dlg.h"

#include "platform/text.h"

namespace ui {

std::u16string DecodeLicenceText(std::string_view bytes) {
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // A trailing odd byte is half a character: it is left out.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  } else {
    text = platform::AnsiToWide(bytes.substr(0, bytes.find('\0')));
  }
  return text.substr(0, text.find(u'\0'));
}

CLicenceDlg::CLicenceDlg(platform::Path startDirectory) : startDirectory_(std::move(startDirectory)) {}

bool CLicenceDlg::OnInitDialog() {
  CreateControl(ok_, uikit::kIdOk, uikit::Rect::FromSize(69, 531, 90, 33));
  CreateControl(cancel_, uikit::kIdCancel, uikit::Rect::FromSize(227, 531, 90, 33));
  CreateControl(text_, kTextBoxId, uikit::Rect::FromSize(20, 102, 346, 420));
  // A missing file leaves the box empty; the dialog is shown all the same.
  if (auto bytes = platform::ReadWholeFile(startDirectory_ / "licence.txt")) text_.SetText(DecodeLicenceText(*bytes));
  SetBackgroundBitmap(246, 1);
  SetClientSize(390, 630);
  ok_.SetBitmaps(226, 227, 228, 226, 0, 0, 1, 0, 0);
  cancel_.SetBitmaps(229, 230, 231, 229, 0, 0, 1, 0, 0);
  text_.ShowFromStart();
  ok_.SetFocus();
  SetCaption(u"Fernwick");
  return true;
}

}  // namespace ui
