// Children of a test: started from a program built beside the tests, waited for on an event with
// a deadline, and killed the hard way (as a crash or the task manager would end them).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

// Ends the child at once, without giving it a chance to clean up, and reaps it.
void KillProcess(const platform::ProcessInfo& process);

// The content of a file once it exists, or nullopt when it has not appeared within the deadline.
std::optional<std::string> WaitForFile(const platform::Path& file,
                                       std::chrono::milliseconds deadline = std::chrono::seconds(60));

// A command line that quotes each argument by the Windows rules (none may end in "\" or hold '"').
std::u16string CommandLine(const platform::Path& program, std::initializer_list<std::u16string> arguments);

// Words separated by blanks, single quotes grouping (as a shell reads the tests' command lines).
std::vector<std::string> SplitWords(std::string_view line);

// Runs a program with UTF-8 arguments, no shell in between, in the current directory; its
// standard output goes to out and its standard error to err (one file when they are the same).
// Returns its exit code, or -1 when it could not be started or did not exit.
int RunProgram(const platform::Path& program, const std::vector<std::string>& arguments, const platform::Path& out,
               const platform::Path& err);

#ifdef _WIN32
// The same with standard output a pipe whose reading end is closed: every write to it fails.
int RunProgramIntoAClosedPipe(const platform::Path& program, const std::vector<std::string>& arguments,
                              const platform::Path& err);
#endif

}  // namespace testsupport
