// Stands in for the game's entry program and its companion: appends one line saying how it was
// started to "launches.log" in its working directory, then ends.
//   <program name as started>\t<working directory>\t<argument 1>\t<argument 2>...
#include <unistd.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char cwd[4096];
  const std::string directory = getcwd(cwd, sizeof cwd) ? cwd : "?";
  std::string line = argv[0] + std::string("\t") + directory;
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  std::ofstream("launches.log", std::ios::app) << line << '\n';
  return 0;
}
