// Stands in for the patcher in start-up tests: runs the real start-up steps, then appends what
// it did to "fake_patcher.log" in its working directory.
//   --hold        after starting, stay until a file "release" appears in the working directory
//   --hand-over   after starting, wait for a downloaded "vovUdede.exe.p" to appear, hand over to
//                 it as the old patcher does, then hold
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace {

// Binary: the tests compare the log byte for byte, and a text stream on Windows writes "\r\n".
void Record(const std::string& line) {
  std::ofstream log("fake_patcher.log", std::ios::app | std::ios::binary);
  log << line << '\n';
}

// Bounded, so a failing test never leaves a process behind for long.
void WaitForFile(const char* name) {
  for (int waited = 0; waited < 120000 && !platform::FileExists(name); waited += 10) {
    platform::SleepMilliseconds(10);
  }
}

std::string Describe(const std::vector<std::u16string>& arguments, const engine::TestServerFile& list) {
  std::string line = "started " + platform::PathToUtf8(platform::PathFromWide(arguments.front()).filename());
  for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + platform::WideToUtf8(arguments[i]);
  return line + " pairs=" + std::to_string(list.pairs().size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (const std::string& argument : platform::ProgramArguments(argc, argv)) {
    arguments.push_back(platform::Utf8ToWide(argument));
  }
  app::InstanceMutex instanceMutex;
  engine::TestServerFile testServers;
  switch (app::RunStartup(arguments, app::StartDirectory(), instanceMutex, testServers)) {
    case app::StartupResult::AlreadyRunning:
      Record("already-running");
      return 0;
    case app::StartupResult::BrokenTestList:
      Record("broken-test-list");
      return 0;
    case app::StartupResult::Continue:
      break;
  }
  Record(Describe(arguments, testServers));
  const bool handOver = std::find(arguments.begin(), arguments.end(), u"--hand-over") != arguments.end();
  const bool hold = std::find(arguments.begin(), arguments.end(), u"--hold") != arguments.end();
  if (handOver) {
    WaitForFile("vovUdede.exe.p");
    auto handingOver = app::BeginSelfReplacement(app::StartDirectory(), &instanceMutex);
    Record("handing-over");
    WaitForFile("release");
  } else if (hold) {
    Record("holding");
    WaitForFile("release");
  }
  Record("ended");
  return 0;
}
