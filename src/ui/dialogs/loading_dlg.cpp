/*
 * A splash sized to its bitmap that raises a flag once initialised.
 */
#include "ui/dialogs/loading_dlg.h"

namespace ui {

CLoadingDlg::CLoadingDlg() { SetBackgroundBitmap(247, 1); }

bool CLoadingDlg::OnInitDialog() {
  const uikit::Bitmap& picture = GetBackgroundBitmap();
  // Without a bitmap the default size stays.
  if (!picture.IsEmpty()) SetClientSize(picture.Width(), picture.Height());
  SetCaption(u"Fernwick");
  // Set last, after sizing and caption.
  initialised_ = 1;
  return true;
}

}  // namespace ui
