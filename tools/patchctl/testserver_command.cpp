// patchctl testserver: the local test-server list TestServer.dat, created, added to and shown.
#include <string>

#include "commands.h"
#include "engine/test_server_file.h"
#include "output.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace patchctl {
namespace {

// One TestServerOptions serves create, add and show; each subcommand fills only the fields it
// binds.
struct TestServerOptions {
  std::string file;
  std::string region;
  std::string server;
  bool force = false;
};

// A missing file and an unreadable one are reported as separate errors. Load failing counts as
// corrupt.
engine::TestServerFile LoadList(const platform::Path& file) {
  if (!platform::FileExists(file)) throw CommandError(platform::PathToUtf8(file) + ": no such file");
  engine::TestServerFile list;
  if (!list.Load(file)) throw CommandError(platform::PathToUtf8(file) + ": corrupt test-server list (cannot be read back)");
  return list;
}

void SaveList(const engine::TestServerFile& list, const platform::Path& file) {
  if (!list.Save(file)) throw CommandError(platform::PathToUtf8(file) + ": cannot be written");
}

// An existing file is refused unless --force is given. The file written is a default-constructed
// list, which means an empty list.
void Create(const TestServerOptions& options) {
  const platform::Path file = platform::PathFromUtf8(options.file);
  if (platform::FileExists(file) && !options.force) {
    throw CommandError(platform::PathToUtf8(file) + ": already exists (use --force to replace it with an empty list)");
  }
  SaveList(engine::TestServerFile(), file);
}

// The list holds its names in GBK; a name it cannot hold would be stored as "?" and never match.
void RequireGbk(const std::string& name) {
  const std::u16string wide = Wide(name);
  // The name is converted to the platform's ANSI text and back. Any name that comes back different
  // is refused before the file is even loaded, so the file is left untouched.
  if (platform::AnsiToWide(platform::WideToAnsi(wide)) != wide) {
    throw CommandError("\"" + name + "\" cannot be stored in the list (it holds GBK text only)");
  }
}

void Add(const TestServerOptions& options) {
  RequireGbk(options.region);
  RequireGbk(options.server);
  const platform::Path file = platform::PathFromUtf8(options.file);
  engine::TestServerFile list = LoadList(file);
  // A pair already present is not an error. A false return is reported as a name too long, with
  // the limit given as one byte less than kMaxEncodedStringBytes.
  if (!list.AddIfMissing(Wide(options.region), Wide(options.server))) {
    throw CommandError("region or server name too long for the list (at most " +
                       std::to_string(engine::kMaxEncodedStringBytes - 1) + " bytes each in GBK)");
  }
  // The list is saved only after the pair has been added successfully.
  SaveList(list, file);
}

void Show(const TestServerOptions& options, const GlobalOptions& global) {
  const engine::TestServerFile list = LoadList(platform::PathFromUtf8(options.file));
  if (global.json) {
    nlohmann::json pairs = nlohmann::json::array();
    // Each pair is emitted as a two-element JSON array, region first.
    for (const auto& [region, server] : list.pairs()) pairs.push_back({Utf8(region), Utf8(server)});
    PrintJson({{"pairs", pairs}});
    return;
  }
  for (const auto& [region, server] : list.pairs()) PrintLine(Utf8(region) + "\t" + Utf8(server));
}

}  // namespace

void AddTestServerCommand(CLI::App& app, const GlobalOptions& global) {
  auto* testserver = app.add_subcommand("testserver", "Create, extend or show a test-server list (TestServer.dat)");
  // require_subcommand(1) makes a bare "testserver" with no action an error.
  testserver->require_subcommand(1);
  auto options = std::make_shared<TestServerOptions>();

  auto* create = testserver->add_subcommand("create", "Write an empty list");
  create->add_option("FILE", options->file, "List file")->required();
  create->add_flag("--force", options->force, "Replace an existing file");
  create->callback([options] { Create(*options); });

  auto* add = testserver->add_subcommand("add", "Add a (region, server) pair unless it is there already");
  add->add_option("FILE", options->file, "List file")->required();
  add->add_option("REGION", options->region, "Region name")->required();
  add->add_option("SERVER", options->server, "Server name")->required();
  add->callback([options] { Add(*options); });

  auto* show = testserver->add_subcommand("show", "Print the pairs, one per line (region, tab, server)");
  show->add_option("FILE", options->file, "List file")->required();
  show->callback([options, &global] { Show(*options, global); });
}

}  // namespace patchctl
