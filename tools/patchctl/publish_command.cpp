// patchctl publish: a release tree pushed to a remote origin through rclone, in the order that
// players never see half of (the publisher's Publish).
#include <memory>
#include <string>

#include "commands.h"
#include "output.h"
#include "platform/path_text.h"
#include "publisher/publish.h"
#include "publisher/publish_state.h"

namespace patchctl {
namespace {

constexpr const char* kHelp =
    "Copies the release tree TREE to REMOTE (rclone's syntax: a configured name:path, or one given on\n"
    "the spot such as :local:/srv/origin or :webdav,url='https://origin.example.net/dav':) in three\n"
    "steps: every file the small lists name (patch files, deltas, content objects, the launcher), the\n"
    "install records, then the lists themselves (patchone2.ini, patchver.ini, patchdelta.idx,\n"
    "patchinfo.pfo, release.sig, release.fresh last). A signed tree's lists also go up in the first\n"
    "step under byhash/HASH, with the bytes the remote serves of each file the publish replaces in\n"
    "place: a launcher that meets lists of two releases takes the copies its manifest names. Files\n"
    "whose bytes changed since the last publish are always sent; the others only when the remote\n"
    "lacks them, so a publish of an unchanged tree sends nothing and a run after an interrupted one\n"
    "finishes its job. With --check-url each list is then fetched from the players' address and\n"
    "compared. Files the lists no longer name are removed once they have been out of them for\n"
    "--keep-old (default 7d); the remote keeps the record of what was published and when each file\n"
    "left the lists in .publish-state.\n";

struct PublishOptions {
  // keepOld starts as "7d", so the default shows in help and is parsed like any given value.
  std::string tree, remote, checkUrl, keepOld = "7d", rclone;
};

void Run(const PublishOptions& options, const GlobalOptions& global) {
  // Parsing happens here, at run time. A bad value ends with exit code 2, the same code main gives
  // a command-line mistake.
  const auto keepOld = publisher::ParseDurationSeconds(options.keepOld);
  if (!keepOld) throw CommandError("--keep-old takes a number with s, m, h or d (7d, 12h), or 0: " + options.keepOld, 2);
  // The fields are filled in declaration order: tree, remote, check URL, grace in seconds, rclone
  // program. An empty --rclone gives an empty path.
  publisher::PublishRequest request{platform::PathFromUtf8(options.tree), options.remote, options.checkUrl, *keepOld,
                                    platform::PathFromUtf8(options.rclone)};
  // Any failure of the publish itself ends the command with its message and exit code 1.
  const publisher::PublishReport report = ValueOrFail(publisher::Publish(request));
  // Each replaced file gets a warning on standard error. This also happens in JSON mode, where it
  // stays apart from the JSON on standard output.
  for (const std::string& name : report.replaced)
    Warn(name + " was published before with other bytes: launchers that check the signed release take the old ones" +
         " from byhash/, others in the middle of the last release may meet the new ones");
  if (global.json) {
    PrintJson(nlohmann::ordered_json{{"newFiles", report.newFiles}, {"installRecords", report.installRecords},
                                     {"lists", report.lists}, {"replaced", report.replaced},
                                     {"checked", report.checked}, {"retired", report.retired},
                                     {"removed", report.removed}});
    return;
  }
  PrintLine("sent " + std::to_string(report.newFiles) + " new files, " + std::to_string(report.installRecords) +
            " install records, " + std::to_string(report.lists) + " lists");
  for (const std::string& name : report.checked) PrintLine("served as released: " + name);
  for (const std::string& name : report.removed) PrintLine("removed, out of the lists for the grace: " + name);
  // Retired files are out of the lists but still within --keep-old, so they stay on the remote
  // until a later publish removes them.
  if (!report.retired.empty())
    PrintLine(std::to_string(report.retired.size()) + " files out of the lists kept until their grace is over");
}

}  // namespace

void AddPublishCommand(CLI::App& app, const GlobalOptions& options) {
  auto* command = app.add_subcommand("publish", "Push a release tree to a remote origin, new files first, lists last");
  command->footer(kHelp);
  // The shared_ptr keeps the option storage alive for the callback after this function returns.
  auto publish = std::make_shared<PublishOptions>();
  command->add_option("TREE", publish->tree, "The release tree")->required();
  command->add_option("REMOTE", publish->remote, "The remote origin, in rclone's syntax")->required();
  command->add_option("--check-url", publish->checkUrl, "The players' address of the remote's root (http://host/path)");
  command->add_option("--keep-old", publish->keepOld, "How long files out of the lists stay (7d, 12h, 0)")->capture_default_str();
  command->add_option("--rclone", publish->rclone, "The rclone program (default: found on the PATH)");
  command->callback([publish, &options] { Run(*publish, options); });
}

}  // namespace patchctl
