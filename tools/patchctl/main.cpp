// patchctl: headless updates for players and support staff, and the inspection and build
// commands for every file the patcher reads, for publishers.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "diag/crash_reporter.h"
#include "platform/console.h"
#include "platform/process.h"
#include "output.h"

namespace {

// A mistake on the command line, told apart from a command that failed.
constexpr int kExitUsage = 2;

constexpr const char* kFooter =
    "--json may be given anywhere on the line. A failure prints one line on standard error and ends\n"
    "with a non-zero exit code (2 for a mistake on the command line).\n";

// CLI11's own report is two lines; patchctl reports every failure on one.
std::string UsageError(const CLI::App*, const CLI::Error& error) {
  return std::string("patchctl: ") + error.what() + " (see --help)\n";
}

int Fail(const char* message, int exitCode) {
  std::fprintf(stderr, "patchctl: %s\n", message);
  return exitCode;
}

// For the crash reporter's tests, left out of the help: a fault on a thread of the program's own,
// as a fault anywhere in it would be.
void AddFaultForTestCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("fault-a-thread-for-test", "")->group("");
  command->callback([] {
    std::thread([] {
      static int* volatile nowhere = nullptr;
      *nowhere = 1;
    }).join();
  });
}

// Output that could not be written (a full disk, a closed pipe) is a failure, not a success.
int FinishOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write to standard output", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::LoadSystemLibrariesFromSystemFolderOnly();
  // Next: a crash anywhere after this leaves a report beside the program.
  diag::InstallCrashReporter(argc, argv);
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::UseBinaryStandardStreams();
  CLI::App app{"patchctl: update a game install and build or inspect the patcher's files", "patchctl"};
  // Arguments are options only when they start with "-": "/" starts an absolute path.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  patchctl::GlobalOptions options;
  app.fallthrough();  // --json may follow the subcommand
  app.add_flag("--json", options.json, "Print machine-readable JSON");
  app.set_version_flag("--version", "patchctl " AUTOPATCH_VERSION);
  patchctl::AddTestServerCommand(app, options);
  patchctl::AddRegionsCommand(app, options);
  patchctl::AddPackCommand(app, options);
  patchctl::AddPatchInfoCommand(app, options);
  patchctl::AddVersionCommand(app, options);
  patchctl::AddUpdateCommand(app, options);
  patchctl::AddReleaseCommand(app, options);
  patchctl::AddSignCommands(app, options);
  patchctl::AddRootCommand(app, options);
  patchctl::AddDeltaCommand(app, options);
  patchctl::AddStoreCommands(app, options);
  patchctl::AddPublishCommand(app, options);
  AddFaultForTestCommand(app);
  app.footer(kFooter);
  app.failure_message(UsageError);
  std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? FinishOutput() : kExitUsage;
  } catch (const patchctl::CommandError& e) {
    return Fail(e.what(), e.exitCode());
  } catch (const std::exception& e) {
    return Fail(e.what(), 1);
  }
  return FinishOutput();
}
