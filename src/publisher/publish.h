// Publishing a release tree to a remote origin through rclone, in an order players never see half
// of: the new files, then the install records, then the small lists that name them (the signed
// manifest last); each list is then fetched back through the players' address and compared; files
// the lists no longer name are removed only once they have been out of the lists for the grace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "publisher/outcome.h"

namespace publisher {

struct PublishRequest {
  platform::Path tree;          // the release tree as patchctl release left it
  std::string remote;           // rclone's syntax
  std::string checkUrl;         // the players' address of the remote's root; empty: no check
  std::int64_t keepOldSeconds = 7 * 86400;
  platform::Path rclone;        // empty: found on the PATH
  std::int64_t now = 0;         // seconds since 1970; 0: the clock
};

struct PublishReport {
  int newFiles = 0;        // transfers of each step
  int installRecords = 0;
  int lists = 0;
  std::vector<std::string> replaced;  // names the live lists named, now with other bytes
  std::vector<std::string> checked;   // lists fetched back through the players' address
  std::vector<std::string> retired;   // out of the lists, kept until their grace is over
  std::vector<std::string> removed;
};

Outcome<PublishReport> Publish(const PublishRequest& request);

}  // namespace publisher
