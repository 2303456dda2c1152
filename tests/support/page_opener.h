// The system's browser, replaced while a test runs by a recorder of the pages handed to it: the
// program opens pages the way it always does and the test reads which ones it opened.
// On Linux a stand-in xdg-open stands first on PATH; on Windows the test program test_child is
// the user's handler of http addresses.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace testsupport {

class RecordedPageOpener {
 public:
  // The record and the stand-in live in `folder`.
  explicit RecordedPageOpener(const platform::Path& folder);
  ~RecordedPageOpener();
  RecordedPageOpener(const RecordedPageOpener&) = delete;
  RecordedPageOpener& operator=(const RecordedPageOpener&) = delete;

  // The addresses opened so far, in the order their openers wrote them.
  std::vector<std::string> Pages() const;

 private:
  platform::Path record_;
  std::string previous_;  // what the stand-in replaced, put back at the end
};

}  // namespace testsupport
