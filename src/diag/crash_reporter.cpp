#include "diag/crash_reporter.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "branding.h"
#include "diag/crash_report.h"
#include "diag/demangle.h"
#include "platform/console.h"
#include "platform/fault_trap.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/text.h"

namespace diag {
namespace {

constexpr char kReporterSwitch[] = "--crash-reporter";
// The folder below the user's state folder that takes reports the program's folder cannot.
constexpr char kProductFolder[] = "autopatch";
// The reporter's command line: program, switch, report path, recipient, mail server, and the
// descriptor the fault trap adds.
constexpr int kReporterArgumentCount = 6;

// The descriptor the fault trap passed; never one of the standard three.
std::optional<int> Channel(const char* text) {
  int channel = 0;
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, channel);
  if (error != std::errc() || last != end || channel <= 2) return std::nullopt;
  return channel;
}

bool IsReporterCall(const std::vector<std::string>& arguments) {
  return arguments.size() == kReporterArgumentCount && arguments[1] == kReporterSwitch &&
         Channel(arguments[5].c_str());
}

// "C++ exception <type>: <what()>" on one line, or empty when no exception is in flight.
std::string DescribeCurrentException() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return {};
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string text = "C++ exception " + (type ? Demangle(type->name()) : std::string("of unknown type"));
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    text += std::string(": ") + e.what();
  } catch (...) {
  }
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

// The exception's description travels with the abort that follows to the reporter, and is
// said on the terminal too, where the report may never be looked for.
[[noreturn]] void OnTerminate() {
  const std::string summary = DescribeCurrentException();
  platform::SetFaultNote(summary);
  if (!summary.empty()) {
    const std::string program = platform::PathToUtf8(platform::CurrentProgramPath().filename());
    std::fprintf(stderr, "%s: %s\n", program.c_str(), summary.c_str());
  }
  std::abort();
}

// The report file, opened for appending: beside the program, or, when that folder cannot be
// written, in the user's state folder (then named on the terminal).
std::optional<platform::File> OpenReport(const platform::Path& besideProgram) {
  if (auto file = platform::File::Open(besideProgram, platform::File::Mode::Append)) return file;
  const platform::Path folder = platform::UserStateDirectory() / kProductFolder;
  const platform::Path elsewhere = folder / besideProgram.filename();
  platform::MakeDirectoryPath(folder);
  auto file = platform::File::Open(elsewhere, platform::File::Mode::Append);
  if (file) std::fprintf(stderr, "crash report written to %s\n", platform::PathToUtf8(elsewhere).c_str());
  return file;
}

// The arguments are UTF-8 (on Windows taken from the wide command line: the report path may
// hold any character).
int RunReporter(const std::vector<std::string>& arguments, const CrashReporterOptions& options) {
#ifndef _WIN32
  // A reporter of a dying process does not wait for symbol servers on the network.
  unsetenv("DEBUGINFOD_URLS");
#endif
  // What the reporter says on the terminal is the same bytes on every system.
  platform::UseBinaryStandardStreams();
  const std::optional<platform::FaultRecord> record = platform::ReceiveFaultRecord(*Channel(arguments[5].c_str()));
  if (!record) return 1;
  std::optional<platform::File> file = OpenReport(platform::PathFromUtf8(arguments[2]));
  if (!file) return 1;  // no report, and so nothing to ask about
  ReportWriter writer(*file);
  const std::string crashLine = WriteCrashReport(writer, *record);
  file->Sync();
  file->Close();
  const bool prompted = !arguments[3].empty() && !arguments[4].empty();
  if (prompted && options.prompt) options.prompt(kCrashPromptCaption, CrashPromptText(crashLine));
  return writer.Failed() ? 1 : 0;
}

}  // namespace

std::string BuildCrashRecipient() { return platform::WideToUtf8(branding::kCrashRecipient); }

std::string BuildCrashMailServer() { return platform::WideToUtf8(branding::kCrashMailServer); }

platform::Path CrashReportPath(const platform::Path& program) {
  platform::Path report = program.parent_path() / program.stem();
  return report += " Crash.txt";
}

bool InstallCrashReporter(int argc, char** argv, const CrashReporterOptions& options) {
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  if (IsReporterCall(arguments)) platform::ExitProcess(RunReporter(arguments, options));
  std::set_terminate(OnTerminate);
  const platform::Path report = CrashReportPath(platform::CurrentProgramPath());
  return platform::InstallFaultTrap({kReporterSwitch, platform::PathToUtf8(report), options.recipient, options.mailServer});
}

}  // namespace diag
