// The splash shown while the region list loads: one bitmap. Its owner closes it once the flag
// says it has been initialised.
#pragma once

#include <atomic>

#include "ui/dialogs/background_dialog.h"

namespace ui {

class CLoadingDlg : public BackgroundDialog {
 public:
  CLoadingDlg();
  int IsInitialised() const { return initialised_.load(); }

 protected:
  bool OnInitDialog() override;

 private:
  std::atomic<int> initialised_{0};
};

}  // namespace ui
