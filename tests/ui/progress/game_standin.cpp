// Stands in for the game's entry program and its companion: appends one line saying how it was
// started to "launches.log" in its working directory, then ends. The line is UTF-8 on every
// system (on Windows read from the wide command line, so a non-ASCII folder arrives whole):
//   <program name as started>\t<working directory>\t<argument 1>\t<argument 2>...
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path_text.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  std::string line = (arguments.empty() ? std::string("?") : arguments[0]) + "\t" +
                     platform::PathToUtf8(platform::CurrentDirectory());
  for (std::size_t i = 1; i < arguments.size(); ++i) line += "\t" + arguments[i];
  line += "\n";
  // The companion and the game start together: the one that finds the log held by the other
  // tries again.
  for (int tries = 0; tries < 500; ++tries) {
    if (auto log = platform::File::Open(platform::PathFromUtf8("launches.log"), platform::File::Mode::Append))
      return log->Write(line.data(), line.size()) ? 0 : 1;
    platform::SleepMilliseconds(10);
  }
  return 1;
}
