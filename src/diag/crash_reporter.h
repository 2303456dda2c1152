// The crash reporter: when the program dies of a fault or an uncaught exception, a report is
// appended to "<program> Crash.txt" beside the executable. Call InstallCrashReporter first
// thing in main: the reporter is this same program started again in a reporter mode.
#pragma once

#include <string>

#include "diag/crash_prompt.h"
#include "platform/files.h"

namespace diag {

// The build's values of the report's recipient and mail server (both empty unless configured).
std::string BuildCrashRecipient();
std::string BuildCrashMailServer();

struct CrashReporterOptions {
  // The prompt is shown only when both are set.
  std::string recipient = BuildCrashRecipient();
  std::string mailServer = BuildCrashMailServer();
  CrashPrompt prompt = ShowCrashPromptOnConsole;
};

// In the reporter started for a crash, writes the report, shows the prompt and ends the process;
// it never returns there. Otherwise installs the fault handlers and the handler of uncaught
// exceptions and returns whether they could be installed.
bool InstallCrashReporter(int argc, char** argv, const CrashReporterOptions& options = {});

// "<folder>/<program name without extension> Crash.txt".
platform::Path CrashReportPath(const platform::Path& program);

}  // namespace diag
