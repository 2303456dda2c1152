/*
 * Records pages instead of opening them. It writes a shell script named xdg-open into a folder
 * placed first on PATH; the script appends its first argument as one line to the record file. The
 * destructor restores the saved PATH.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "platform/path_text.h"
#include "support/page_opener.h"

namespace testsupport {

RecordedPageOpener::RecordedPageOpener(const platform::Path& folder) : record_(folder / "opened.txt") {
  const platform::Path bin = folder / "opener-bin";
  platform::MakeDirectoryPath(bin);
  const platform::Path opener = bin / "xdg-open";
  platform::WriteWholeFile(opener, "#!/bin/sh\necho \"$1\" >> '" + platform::PathToUtf8(record_) + "'\n");
  chmod(platform::PathToUtf8(opener).c_str(), 0755);
  previous_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (platform::PathToUtf8(bin) + ":" + previous_).c_str(), 1);
}

RecordedPageOpener::~RecordedPageOpener() { setenv("PATH", previous_.c_str(), 1); }

std::vector<std::string> RecordedPageOpener::Pages() const {
  std::vector<std::string> lines;
  // If no page was ever opened, the record file was never written, so it reads as empty and gives
  // no pages.
  std::istringstream text(platform::ReadWholeFile(record_).value_or(""));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
