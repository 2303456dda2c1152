// patchctl: headless updates for players and support staff, and the inspection and build
// commands for every file the patcher reads, for publishers.
#include <clocale>
#include <cstdio>
#include <exception>

#include "commands.h"
#include "output.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  CLI::App app{"patchctl: update a game install and build or inspect the patcher's files"};
  app.require_subcommand(1);
  patchctl::GlobalOptions options;
  app.fallthrough();  // --json may follow the subcommand
  app.add_flag("--json", options.json, "Print machine-readable JSON");
  patchctl::AddTestServerCommand(app, options);
  patchctl::AddRegionsCommand(app, options);
  patchctl::AddPackCommand(app, options);
  patchctl::AddPatchInfoCommand(app, options);
  patchctl::AddVersionCommand(app, options);
  patchctl::AddUpdateCommand(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const patchctl::CommandError& e) {
    std::fprintf(stderr, "patchctl: %s\n", e.what());
    return e.exitCode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "patchctl: %s\n", e.what());
    return 1;
  }
  return 0;
}
