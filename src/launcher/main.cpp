// vovUdede.exe, the launcher the player starts instead of the game. It runs in the game folder,
// which is its working directory; its pictures are compiled into it, so the self-update replaces
// one file.
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "diag/crash_reporter.h"
#include "launcher/launcher_ui.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "uikit/ui_thread.h"

int main(int argc, char** argv) {
  platform::LoadSystemLibrariesFromSystemFolderOnly();
  diag::InstallCrashReporter(argc, argv);
  // Argument 0 is the program's full path, as the self-replacement reads it. The others come
  // whole from the wide command line on Windows, not from the narrow argv.
  std::vector<std::u16string> arguments{platform::PathToWide(platform::CurrentProgramPath())};
  const std::vector<std::string> given = platform::ProgramArguments(argc, argv);
  for (std::size_t i = 1; i < given.size(); ++i) arguments.push_back(platform::Utf8ToWide(given[i]));
  if (!uikit::Initialize()) {
    std::fputs("vovUdede.exe: no display to show the launcher on\n", stderr);
    return 1;
  }
  app::AppContext app;
  launcher::LauncherUi ui;
  return app::InitInstance(arguments, app, ui);
}
