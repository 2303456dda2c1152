// What the end-to-end tests share: child processes (patchctl, nginx) with bounded waits, an
// nginx on a free loopback port with its own prefix directory and an access log of every
// request's range, and the sample install made by make_sample.py with its expected result.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace e2e {

// A started program. Its output goes to files, or standard output to a pipe read line by line.
class Child {
 public:
  struct Options {
    platform::Path workingDirectory;
    platform::Path stdoutFile;  // empty with pipeStdout
    platform::Path stderrFile;
    bool pipeStdout = false;
    int pipeSize = 0;  // bytes the pipe holds before the child blocks in a write; 0 the default
  };
  static std::optional<Child> Start(const std::vector<std::string>& argv, const Options& options);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();  // kills a child still running

  // The next line of the piped output, without its newline; nullopt at its end or on timeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  void Signal(int signal);
  // Stops the child and returns once every thread of it is stopped, so that nothing it does
  // lands after the call; false when it ended first.
  bool Stop();
  // Exit code, or 128 + signal number; kills the child and returns -1 after the timeout.
  int Wait(std::chrono::milliseconds timeout);
  bool Running();
  int pid() const { return pid_; }

 private:
  Child(int pid, int pipeFd) : pid_(pid), pipeFd_(pipeFd) {}
  int pid_ = -1;
  int pipeFd_ = -1;
  std::optional<int> status_;
  std::string pending_;
};

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs patchctl with the arguments and waits up to two minutes.
RunResult Patchctl(const std::vector<std::string>& args, const platform::Path& scratch);
// Runs argv (a program and its arguments) to its end, within two minutes, its output in these files.
RunResult RunProgram(const std::vector<std::string>& argv, const platform::Path& out, const platform::Path& err);

// One line of the access log: "$uri $status $body_bytes_sent $http_range".
struct AccessEntry {
  std::string uri;
  int status = 0;
  std::uint64_t bytesSent = 0;
  std::string range;  // "-" when the request had none
};

class Nginx {
 public:
  struct Options {
    std::string limitRate = "0";  // nginx limit_rate per response, e.g. "4m"; 0 unlimited
    int port = 0;                 // a fixed port (a program built to use it); 0 picks a free one
  };
  // Serves root on a free port of 127.0.0.1; prefix holds its configuration and logs.
  Nginx(const platform::Path& root, const platform::Path& prefix, const Options& options);
  ~Nginx();
  bool running() const { return child_.has_value(); }
  // Stops at once, as a host that goes away: open connections are cut, new ones refused.
  void Stop();
  int port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<AccessEntry> AccessLog() const;
  std::vector<AccessEntry> Requests(const std::string& uri) const;

 private:
  bool TryStart(const Options& options);
  platform::Path root_, prefix_;
  int port_ = 0;
  std::optional<Child> child_;
};

// A sample made by make_sample.py in dir (arguments appended to its command line).
struct Sample {
  platform::Path dir;
  platform::Path server() const { return dir / "server"; }
  platform::Path game(int fromVersion) const { return dir / ("game" + std::to_string(fromVersion)); }
  platform::Path expected() const { return dir / "expected"; }
};
std::optional<Sample> MakeSample(const platform::Path& dir, const std::vector<std::string>& extraArgs = {});

// Game trees game1, game2, ... made by make_game_trees.py in dir (arguments appended); false, with
// the script's errors reported as a test failure, when it failed.
bool MakeGameTrees(const platform::Path& dir, const std::vector<std::string>& extraArgs = {});

// A publisher key written to keyFile by patchctl keygen; its public half, or nothing (a test failure
// says why) when keygen failed.
std::optional<std::string> MakePublisherKey(const platform::Path& keyFile, const platform::Path& scratch);

// Checks the game directory against the sample's 1,0,0,3: plain files byte for byte, the pack's
// names and contents through patchctl pack list/extract, the installed version, the bookkeeping,
// and nothing left over (no .p file, no download.ifo, no staging folder, no stray file).
// alsoThere: files that belong in the folder besides the game's (the launcher's own).
void ExpectUpdated(const Sample& sample, const platform::Path& game, const std::string& fromVersion,
                   const platform::Path& scratch, const std::vector<std::string>& alsoThere = {});

// Every regular file below dir, relative, "/" separated.
std::vector<std::string> FilesBelow(const platform::Path& dir);
// A Linux path as a Windows program under Wine names it: Wine maps the root to drive Z:.
std::string WindowsPath(const platform::Path& path);
std::string ReadFile(const platform::Path& path);
// Damage as a bad disk leaves it: the byte at offset, flipped in place.
void FlipByte(const platform::Path& file, std::uint64_t offset);

// Libraries planted beside a Windows program under the names of the system's libraries that it
// must take from the system folder only (tests/e2e/planted_library_win32.c; each leaves
// "planted-<name>.ran" beside itself when it is loaded), found in the folder
// AUTOPATCH_WINDOWS_PLANTED_LIBRARIES names. Under Wine a library beside a program is taken
// before Wine's own only when the program is started with Overrides() in WINEDLLOVERRIDES, as
// Windows takes one for a name outside its KnownDLLs.
namespace planted {
// Why they cannot be planted here (the tests report themselves skipped with it); empty when they can.
std::string Missing();
std::vector<std::string> Names();
// A program importing each of those libraries as the programs did before they kept them out.
platform::Path ControlProgram();
void PlantIn(const platform::Path& folder);
std::string Overrides();
// The names of the planted libraries that ran in the folder.
std::vector<std::string> RanIn(const platform::Path& folder);
}  // namespace planted

}  // namespace e2e
