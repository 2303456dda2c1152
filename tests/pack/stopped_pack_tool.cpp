// The pack tool in a process of its own that ends abruptly (exit code 77, nothing cleaned up)
// when the replacement of the pack reaches the given step, as a crash or a killed process would:
//   stopped_pack_tool <mode number> <source folder> <pack folder> <step number>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/data_pack_tool.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  if (arguments.size() != 5) return 2;
  const auto stopAt = static_cast<pack::ReplaceStep>(std::stoi(arguments[4]));
  pack::DataPackTool tool;
  tool.SetMode(static_cast<std::uint32_t>(std::stoul(arguments[1])));
  tool.SetSourceDirectory(arguments[2]);
  tool.SetPackDirectory(arguments[3]);
  tool.SetReplaceStepHook([stopAt](pack::ReplaceStep step) {
    if (step == stopAt) std::_Exit(77);
  });
  tool.Run();
  return 0;
}
