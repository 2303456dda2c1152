// rclone, the program that carries files to a remote origin: a remote in its own syntax
// ("name:path" of its configuration, or one given on the spot such as ":local:/srv/origin" or
// ":webdav,url='http://host/':"), each run logged to a file that says what it transferred.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace publisher {

class Rclone {
 public:
  // program: empty to find rclone on the PATH. Logs go to workDir.
  Rclone(platform::Path program, std::string remote, platform::Path workDir);

  // REMOTE joined with a name of the tree ("a/b.dat").
  std::string At(const std::string& name) const;
  // Runs rclone with the arguments; its exit code (-1 when it cannot be started). Throws
  // PublishError naming `what` when the exit code is not one of `accepted`.
  int Run(const std::string& what, std::vector<std::string> arguments, const std::vector<int>& accepted = {0});
  // Files the last run copied, by its log.
  int CopiedInLastRun() const;

 private:
  platform::Path program_;
  std::string remote_;
  platform::Path workDir_;
  platform::Path log_;
};

}  // namespace publisher
