#include "ui/dialogs/licence_dlg.h"

#include "platform/text.h"
#include "ui/skin/skin_pictures.h"

namespace ui {

CLicenceDlg::CLicenceDlg(platform::Path startDirectory) : startDirectory_(std::move(startDirectory)) {}

bool CLicenceDlg::OnInitDialog() {
  CreateControl(ok_, uikit::kIdOk, uikit::Rect::FromSize(69, 531, 90, 33));
  CreateControl(cancel_, uikit::kIdCancel, uikit::Rect::FromSize(227, 531, 90, 33));
  CreateControl(text_, kTextBoxId, uikit::Rect::FromSize(20, 102, 346, 420));
  // A missing file leaves the box empty; the dialog is shown all the same.
  if (auto bytes = platform::ReadWholeFile(startDirectory_ / "licence.txt")) text_.SetText(platform::DecodeTextFile(*bytes));
  SetBackgroundBitmap(skin::kLicenceBackground.id, 1);
  SetClientSize(skin::kLicenceBackground.width, skin::kLicenceBackground.height);
  skin::SetButtonFaces(ok_, skin::kOkFaces);  // never disabled here
  skin::SetButtonFaces(cancel_, skin::kCancelFaces);
  text_.ShowFromStart();
  ok_.SetFocus();
  SetCaption(u"Fernwick");
  return true;
}

}  // namespace ui
