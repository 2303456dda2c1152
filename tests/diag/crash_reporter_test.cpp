// Programs that crash on purpose, and the reports their reporter appends beside them.
#include <signal.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 120 * 1000;
constexpr char kFrameLine[] = "//=====================================================";

// How a crashed program ends: of its signal on Linux, with the exception's code on Windows (the
// C runtime's 3 after abort()).
#ifdef _WIN32
constexpr std::uint32_t kEndedByAccessViolation = 0xC0000005;
constexpr std::uint32_t kEndedByDivision = 0xC0000094;
constexpr std::uint32_t kEndedByAbort = 3;
constexpr std::uint32_t kEndedByStackOverflow = 0xC00000FD;
constexpr char kAbortCodeLine[] = "Exception code: 00000016 Aborted";
#else
constexpr std::uint32_t kEndedByAccessViolation = SIGSEGV;
constexpr std::uint32_t kEndedByDivision = SIGFPE;
constexpr std::uint32_t kEndedByAbort = SIGABRT;
constexpr std::uint32_t kEndedByStackOverflow = SIGSEGV;
constexpr char kAbortCodeLine[] = "Exception code: 00000006 Aborted";
#endif

// Whether the crash children carry debug information the platform's reader can read (on
// Windows a PDB, which only the clang build makes).
#if defined(_WIN32) && !defined(CRASH_CHILD_PDB)
constexpr const char* kNoSymbols = "GCC writes DWARF, which the debug-help library cannot read: the windows-clang build "
                                   "(PDB files) runs this";
#else
constexpr const char* kNoSymbols = nullptr;
#endif

#define SKIP_WITHOUT_SYMBOLS() \
  if (kNoSymbols) GTEST_SKIP() << kNoSymbols

struct Outcome {
  std::uint32_t ending = 0;  // the signal that ended the program, or its exit code on Windows
  std::string errors;        // its standard error
};

// The frame's function as the report names it: on Windows the symbol names carry no parameter list.
std::string FunctionName(const std::string& withParameters) {
#ifdef _WIN32
  const std::size_t scope = withParameters.rfind("::");
  const std::size_t parameters = withParameters.find('(', scope == std::string::npos ? 0 : scope);
  return withParameters.substr(0, parameters);
#else
  return withParameters;
#endif
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The line of crash_child.cpp that carries a marker comment.
unsigned SourceLine(const std::string& marker) {
  std::ifstream source(CRASH_CHILD_SOURCE);
  std::string line;
  for (unsigned number = 1; std::getline(source, line); ++number) {
    if (line.find(marker) != std::string::npos) return number;
  }
  return 0;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

#ifdef _WIN32
// The test's own environment with the variables named in `set` replaced (an empty value removes
// one), as a block for CreateProcessW.
std::wstring ChildEnvironment(const std::map<std::string, std::string>& set) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const std::wstring_view name = text.substr(0, text.find(L'=', 1));
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& variable) {
      const std::u16string wide = platform::Utf8ToWide(variable.first);
      return ::CompareStringOrdinal(name.data(), static_cast<int>(name.size()),
                                    reinterpret_cast<const wchar_t*>(wide.data()), static_cast<int>(wide.size()),
                                    TRUE) == CSTR_EQUAL;
    });
    if (!replaced) block.append(text) += L'\0';
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : set) {
    if (value.empty()) continue;
    const std::u16string wide = platform::Utf8ToWide(name + "=" + value);
    block.append(wide.begin(), wide.end()) += L'\0';
  }
  return block += L'\0';
}

// Runs the program with its standard error into a file; kills it when the deadline passes first.
Outcome RunCrashing(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const fs::path& errors) {
  std::u16string line = testsupport::CommandLine(program, {});
  for (const std::string& argument : arguments) line += u" \"" + platform::Utf8ToWide(argument) + u"\"";
  std::wstring command(line.begin(), line.end());
  std::wstring block = ChildEnvironment(environment);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE errorFile = ::CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = errorFile;
  PROCESS_INFORMATION started{};
  const bool ok = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &started);
  ::CloseHandle(errorFile);
  Outcome outcome;
  if (!ok) {
    ADD_FAILURE() << "the crashing program could not be started";
    return outcome;
  }
  ::CloseHandle(started.hThread);
  if (::WaitForSingleObject(started.hProcess, kDeadlineMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the crashing program did not end in time";
    ::TerminateProcess(started.hProcess, 1);
    ::WaitForSingleObject(started.hProcess, INFINITE);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);
  outcome.ending = code;
  return outcome;
}
#else
// The crashing program runs with the AddressSanitizer's runtime, which installs fault handlers
// of its own at start-up. A program's handler replaces them only while the runtime allows user
// handlers (its default); the tests make sure of it whatever the caller's options say. The
// runtime would also give every thread an alternate stack of its own; it is told not to, so that
// a thread's stack overflow is reported only when the program gave the thread one.
// Variables named in `set` take the given values (an empty value removes the variable).
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (name != "ASAN_OPTIONS" && !set.contains(name)) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : set) {
    if (!value.empty()) environment.push_back(name + "=" + value);
  }
  const char* options = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") +
                        ":allow_user_segv_handler=1:use_sigaltstack=0");
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

[[noreturn]] void ExecWithErrorsTo(const fs::path& program, char** argv, char** environment,
                                   const fs::path& errors) {
  const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
  execve(program.c_str(), argv, environment);
  _exit(127);
}

// Waits for the child's end, or kills it when the deadline passes first.
int WaitWithDeadline(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd ready{pidfd, POLLIN, 0};
  if (pidfd < 0 || poll(&ready, 1, kDeadlineMs) != 1) {
    ADD_FAILURE() << "the crashing program did not end in time";
    kill(pid, SIGKILL);
  }
  if (pidfd >= 0) close(pidfd);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

Outcome RunCrashing(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environmentSet, const fs::path& errors) {
  std::vector<std::string> argvTexts{platform::PathToUtf8(program)};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = ChildEnvironment(environmentSet);
  std::vector<char*> argv = Pointers(argvTexts);
  std::vector<char*> environment = Pointers(environmentTexts);
  const pid_t pid = fork();
  if (pid == 0) ExecWithErrorsTo(program, argv.data(), environment.data(), errors);
  const int status = WaitWithDeadline(pid);
  Outcome outcome;
  if (WIFSIGNALED(status)) outcome.ending = static_cast<std::uint32_t>(WTERMSIG(status));
  return outcome;
}
#endif

class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy per test: the report lies beside the program, and tests run side by side. On
    // Windows its symbols travel with it, as they are shipped: the PDB beside the program.
    fs::copy_file(platform::PathFromUtf8(CRASH_CHILD_PATH), program_);
#ifdef CRASH_CHILD_PDB
    fs::copy_file(platform::PathFromUtf8(CRASH_CHILD_PDB), temp_.path() / "crash_child.pdb");
#endif
  }

  Outcome Crash(const std::vector<std::string>& arguments) {
    Outcome outcome = RunCrashing(program_, arguments, environment_, temp_.path() / "stderr.txt");
    outcome.errors = temp_.Read("stderr.txt");
    return outcome;
  }

  std::string Report() const { return temp_.Read("crash_child Crash.txt"); }
  fs::path ReportPath() const { return temp_.path() / "crash_child Crash.txt"; }

  testsupport::TempDir temp_;
#ifdef _WIN32
  const fs::path program_ = temp_.path() / "crash_child.exe";
  // Where a report that cannot lie beside the program goes: never the real user's folders.
  std::map<std::string, std::string> environment_{{"LOCALAPPDATA", platform::PathToUtf8(temp_.path() / "state")}};
#else
  const fs::path program_ = temp_.path() / "crash_child";
  // Where a report that cannot lie beside the program goes: never the real user's folders.
  std::map<std::string, std::string> environment_{{"XDG_STATE_HOME", platform::PathToUtf8(temp_.path() / "state")},
                                                  {"HOME", platform::PathToUtf8(temp_.path() / "home")}};
#endif
};

// The index of the frame line that names the function, or -1.
int FrameOf(const std::vector<std::string>& lines, const std::string& function) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Address:", 0) == 0 && lines[i].find("Function: " + function) != std::string::npos) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ExpectFramed(const std::string& report) {
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 8u) << report;
  EXPECT_EQ(lines.front(), kFrameLine);
  const std::regex begin("Begin Exception occur time: (\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})");
  std::smatch time;
  ASSERT_TRUE(std::regex_match(lines[1], time, begin)) << lines[1];
  // ..., "", "End ...", frame line, then two empty lines.
  EXPECT_EQ(lines[lines.size() - 5], "");
  EXPECT_EQ(lines[lines.size() - 4], "End Exception occur time: " + time[1].str());
  EXPECT_EQ(lines[lines.size() - 3], kFrameLine);
  EXPECT_EQ(report.substr(report.size() - 6), "\r\n\r\n\r\n");
}

struct CrashCase {
  const char* mode;
  std::uint32_t ending;
  const char* codeLine;
  const char* function;  // a frame that names it, with the source line of the marker
  const char* marker;
};

const CrashCase kCrashes[] = {
    {"null-write", kEndedByAccessViolation, "Exception code: C0000005 ACCESS_VIOLATION",
     "(anonymous namespace)::WriteThroughNull(", "// crash: null write"},
    {"divide", kEndedByDivision, "Exception code: C0000094 INT_DIVIDE_BY_ZERO",
     "(anonymous namespace)::Divide(int, int)", "// crash: divide"},
    {"abort", kEndedByAbort, kAbortCodeLine, "(anonymous namespace)::Crash(", "// crash: abort"},
    {"overflow", kEndedByStackOverflow, "Exception code: C00000FD STACK_OVERFLOW",
     "(anonymous namespace)::Recurse(int)", nullptr},
    {"throw", kEndedByAbort, "Exception code: E06D7363 C++ exception std::runtime_error: disk on fire",
     "(anonymous namespace)::ThrowUncaught()", "// crash: throw"},
    {"thread", kEndedByAccessViolation, "Exception code: C0000005 ACCESS_VIOLATION",
     "(anonymous namespace)::WriteThroughNull(", "// crash: null write"},
    // A thread the program started runs out of stack: its own alternate stack takes the handler.
    {"worker-overflow", kEndedByStackOverflow, "Exception code: C00000FD STACK_OVERFLOW",
     "(anonymous namespace)::Recurse(int)", nullptr},
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.mode; }

class CrashKindTest : public CrashReporterTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, ReportNamesTheFaultAndTheFunctionAndTheProcessDiesOfItsSignal) {
  const CrashCase& crash = GetParam();
  const Outcome outcome = Crash({crash.mode});
  EXPECT_EQ(outcome.ending, crash.ending) << outcome.errors;
  const std::string report = Report();
  ExpectFramed(report);
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], crash.codeLine);
  SKIP_WITHOUT_SYMBOLS();
  const int frame = FrameOf(lines, FunctionName(crash.function));
  ASSERT_GE(frame, 0) << report;
  const std::string source = lines[static_cast<std::size_t>(frame) + 1];
  EXPECT_EQ(source.rfind("SourceFile: ", 0), 0u) << source;
  EXPECT_NE(source.find("crash_child.cpp line "), std::string::npos) << source;
  if (crash.marker) {
    EXPECT_TRUE(source.ends_with(" line " + std::to_string(SourceLine(crash.marker)))) << source;
  }
  EXPECT_EQ(Count(report, "Begin Exception occur time: "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashKindTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           std::string name = info.param.mode;
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(CrashReporterTest, CrashAddressNamesTheProgramItsSectionAndOffset) {
  Crash({"null-write"});
  const std::vector<std::string> lines = Lines(Report());
  ASSERT_GE(lines.size(), 4u);
  const std::regex shape("Crash address:  ([0-9A-F]{16}) ([0-9A-F]{2}):([0-9A-F]{8}) (.*)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[3], parts, shape)) << lines[3];
  EXPECT_NE(parts[2].str(), "00");
  EXPECT_TRUE(fs::equivalent(platform::PathFromUtf8(parts[4].str()), program_)) << parts[4].str();
  SKIP_WITHOUT_SYMBOLS();
  // The crash address is the faulting instruction, the first frame's address.
  const int frame = FrameOf(lines, FunctionName("(anonymous namespace)::WriteThroughNull("));
  ASSERT_GE(frame, 0);
  EXPECT_EQ(lines[static_cast<std::size_t>(frame)].rfind("Address:" + parts[1].str(), 0), 0u);
}

TEST_F(CrashReporterTest, CrashAddressOutsideEveryModuleHasNoModuleSectionOrOffset) {
  EXPECT_EQ(Crash({"null-call"}).ending, kEndedByAccessViolation);
  const std::string report = Report();
  ExpectFramed(report);
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Exception code: C0000005 ACCESS_VIOLATION");
  EXPECT_EQ(lines[3], "Crash address:  0000000000000000 00:00000000 ");
}

TEST_F(CrashReporterTest, RegistersUseTheMachinesNamesAndWidths) {
  Crash({"null-write"});
  const std::string report = Report();
  const std::regex registers(
      "\r\nRegisters:\r\n"
      "RAX:[0-9A-F]{16}  RBX:[0-9A-F]{16}  RCX:[0-9A-F]{16}  RDX:[0-9A-F]{16}  RSI:[0-9A-F]{16}  RDI:[0-9A-F]{16}\r\n"
      "R8:[0-9A-F]{16}  R9:[0-9A-F]{16}  R10:[0-9A-F]{16}  R11:[0-9A-F]{16}  R12:[0-9A-F]{16}  R13:[0-9A-F]{16}  "
      "R14:[0-9A-F]{16}  R15:[0-9A-F]{16}\r\n"
      "CS:RIP:[0-9A-F]{4}:[0-9A-F]{16}  SS:RSP:[0-9A-F]{4}:[0-9A-F]{16}  RBP:[0-9A-F]{16}  "
      "DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}\r\n"
      "Flags:[0-9A-F]{8}\r\n"
      "========================\r\n"
      "Call Stack With Local Variables And Parameters Of Function\r\n");
  EXPECT_TRUE(std::regex_search(report, registers)) << report;
}

TEST_F(CrashReporterTest, ParametersAndLocalsShowTheirValuesAndStructureMembers) {
  SKIP_WITHOUT_SYMBOLS();
  Crash({"null-write"});
  const std::string report = Report();
  EXPECT_NE(report.find("\tParameter 'value'(4) = 42\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\tParameter 'shape'(32) Shape\r\n"
                        "\t\t width = 3\r\n"
                        "\t\t inner\r\n"
                        "\t\t\t depth = 2\r\n"
                        "\t\t\t ratio = 0.500000\r\n"
                        "\t\t label = \"crash label\"\r\n"
                        "\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\tLocal 'greeting'(8) = \"hello from the crash\"\r\n"), std::string::npos) << report;
  // A character pointer to memory that cannot be read shows the pointer.
  EXPECT_NE(report.find("\tLocal 'nowhere'(8) = 0X:10\r\n"), std::string::npos) << report;
}

TEST_F(CrashReporterTest, TwoCrashesAppendTwoFramedReports) {
  Crash({"null-write"});
  const std::string first = Report();
  Crash({"divide"});
  const std::string both = Report();
  ASSERT_EQ(both.substr(0, first.size()), first);
  ExpectFramed(first);
  ExpectFramed(both.substr(first.size()));
  EXPECT_EQ(Count(both, kFrameLine), 4u);
}

TEST_F(CrashReporterTest, StackOverflowWalkStopsAfterItsFrameLimit) {
  EXPECT_EQ(Crash({"overflow"}).ending, kEndedByStackOverflow);
  const std::string report = Report();
  EXPECT_NE(report.find("The walk stops after 256 frames.\r\n"), std::string::npos);
  SKIP_WITHOUT_SYMBOLS();
  EXPECT_EQ(Count(report, "Function: " + FunctionName("(anonymous namespace)::Recurse(int)") + "+"), 256u);
}

TEST_F(CrashReporterTest, PromptIsShownOnlyWhenRecipientAndMailServerAreSet) {
  const Outcome quiet = Crash({"null-write"});
  EXPECT_EQ(quiet.errors.find("ErrorReport"), std::string::npos) << quiet.errors;
  const Outcome asked = Crash({"null-write", "--prompt"});
  EXPECT_EQ(asked.ending, kEndedByAccessViolation);
  const std::string report = Report();
  const std::vector<std::string> last = Lines(report.substr(report.rfind("Begin Exception occur time: ")));
  ASSERT_GE(last.size(), 3u);
  const std::string crashLine = last[2];
  ASSERT_EQ(crashLine.rfind("Crash address:  ", 0), 0u);
  EXPECT_EQ(asked.errors,
            "ErrorReport\n"
            "程序发生一个严重错误，是否发送错误报告给开发者？\r\n"
            "程序發生一個嚴重錯誤，是否發送錯誤報告給開發者？\r\n"
            "Program occurs a fatal error,will you send error reprot to developer?\r\n" +
                crashLine + "\r\n");
}

TEST_F(CrashReporterTest, UnopenableReportFileGivesNoReportAndNoPromptAndTheProcessStillDies) {
  ASSERT_TRUE(fs::create_directory(ReportPath()));
  temp_.Write("state", "a file where the state folder would be");
#ifndef _WIN32
  environment_["HOME"] = platform::PathToUtf8(temp_.path() / "state");
#endif
  const Outcome outcome = Crash({"null-write", "--prompt"});
  EXPECT_EQ(outcome.ending, kEndedByAccessViolation);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_TRUE(fs::is_directory(ReportPath()));
  EXPECT_TRUE(fs::is_empty(ReportPath()));
}

// The program's folder cannot take the report (here a folder stands where the report file would
// be; the tests run as a user whom no permission stops): it goes to the user's state folder, and
// the path is said on the terminal.
TEST_F(CrashReporterTest, AReportThatCannotLieBesideTheProgramGoesToTheUserStateFolder) {
  ASSERT_TRUE(fs::create_directory(ReportPath()));
  const struct {
    const char* what;
    std::string stateHome;  // the variable naming the state folder ("" unset)
    fs::path expected;
  } cases[] = {
#ifdef _WIN32
      {"LOCALAPPDATA", platform::PathToUtf8(temp_.path() / "local"),
       temp_.path() / "local" / "autopatch" / "crash_child Crash.txt"},
#else
      {"XDG_STATE_HOME", platform::PathToUtf8(temp_.path() / "xdg"), temp_.path() / "xdg" / "autopatch" / "crash_child Crash.txt"},
      {"no XDG_STATE_HOME", "", temp_.path() / "home" / ".local" / "state" / "autopatch" / "crash_child Crash.txt"},
      {"a relative XDG_STATE_HOME", "relative/state",
       temp_.path() / "home" / ".local" / "state" / "autopatch" / "crash_child Crash.txt"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    environment_["LOCALAPPDATA"] = c.stateHome;
#else
    environment_["XDG_STATE_HOME"] = c.stateHome;
#endif
    fs::remove(c.expected);
    const Outcome outcome = Crash({"null-write"});
    EXPECT_EQ(outcome.ending, kEndedByAccessViolation);
    ASSERT_TRUE(fs::exists(c.expected)) << outcome.errors;
    std::ifstream file(c.expected, std::ios::binary);
    const std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ExpectFramed(report);
    EXPECT_NE(outcome.errors.find("crash report written to " + platform::PathToUtf8(c.expected) + "\n"), std::string::npos)
        << outcome.errors;
    EXPECT_TRUE(fs::is_empty(ReportPath()));
  }
}

TEST_F(CrashReporterTest, AnUncaughtExceptionIsSummedUpOnTheTerminalToo) {
  const Outcome outcome = Crash({"throw"});
  EXPECT_EQ(outcome.ending, kEndedByAbort);
  // The crashing program writes as its system does, lines ending in "\r\n" on Windows.
#ifdef _WIN32
  const std::string said = "crash_child.exe: C++ exception std::runtime_error: disk on fire\r\n";
#else
  const std::string said = "crash_child: C++ exception std::runtime_error: disk on fire\n";
#endif
  EXPECT_NE(outcome.errors.find(said), std::string::npos)
      << outcome.errors;
  EXPECT_NE(Report().find("C++ exception std::runtime_error: disk on fire"), std::string::npos);
}

#ifdef _WIN32
LINUX_ONLY_TEST_F(CrashReporterTest, WithoutDebugInformationFramesLackFunctionAndSourceButTheReportEnds,
                  "a program without its PDB still names where the build left it, which the debug-help library "
                  "finds")
#else
TEST_F(CrashReporterTest, WithoutDebugInformationFramesLackFunctionAndSourceButTheReportEnds) {
  ASSERT_EQ(std::system(("strip --strip-all '" + platform::PathToUtf8(program_) + "'").c_str()), 0);
  EXPECT_EQ(Crash({"null-write"}).ending, kEndedByAccessViolation);
  const std::string report = Report();
  ExpectFramed(report);
  const std::vector<std::string> lines = Lines(report);
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Address:", 0) == 0; });
  ASSERT_NE(first, lines.end()) << report;
  EXPECT_EQ(first->find("Function:"), std::string::npos) << *first;
  EXPECT_NE(first->find("Module: " + platform::PathToUtf8(program_)), std::string::npos) << *first;
  EXPECT_EQ(*std::next(first), "") << report;  // no source line, no variables
}
#endif

}  // namespace
