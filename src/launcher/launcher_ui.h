// The windows the start-up runs in the launcher program: message boxes, the agreement, the main
// window with the progress window it shows, and the wait at the end that keeps them answering.
#pragma once

#include "app/application.h"

namespace launcher {

class LauncherUi : public app::IStartupUi {
 public:
  void ShowMessage(std::u16string_view text) override;
  bool RunAgreement(const app::AppContext& app) override;
  void RunMainWindow(app::AppContext& app) override;
  void WaitUntil(const std::function<bool()>& done) override;
};

}  // namespace launcher
