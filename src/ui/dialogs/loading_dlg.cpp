#include "ui/dialogs/loading_dlg.h"

#include "ui/skin/skin_pictures.h"

namespace ui {

CLoadingDlg::CLoadingDlg() { SetBackgroundBitmap(skin::kLoadingBackground.id, 1); }

bool CLoadingDlg::OnInitDialog() {
  const uikit::Bitmap& picture = GetBackgroundBitmap();
  if (!picture.IsEmpty()) SetClientSize(picture.Width(), picture.Height());
  SetCaption(u"Fernwick");
  initialised_ = 1;
  return true;
}

}  // namespace ui
