// Programs that crash on purpose, and the reports their reporter appends beside them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "support/sandbox.h"
#include "platform/path_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 120 * 1000;
constexpr char kFrameLine[] = "//=====================================================";

struct Outcome {
  int signal = 0;    // the signal that ended the program, 0 when it exited
  int exitCode = -1;
  std::string errors;  // its standard error
};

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

class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy per test: the report lies beside the program, and tests run side by side.
    fs::copy_file(CRASH_CHILD_PATH, program_);
  }

  Outcome Crash(const std::vector<std::string>& arguments) {
    const fs::path errors = temp_.path() / "stderr.txt";
    std::vector<std::string> argvTexts{platform::PathToUtf8(program_)};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = ChildEnvironment(environment_);
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<char*> environment = Pointers(environmentTexts);
    const pid_t pid = fork();
    if (pid == 0) ExecWithErrorsTo(program_, argv.data(), environment.data(), errors);
    const int status = WaitWithDeadline(pid);
    Outcome outcome;
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    outcome.errors = temp_.Read("stderr.txt");
    return outcome;
  }

  std::string Report() const { return temp_.Read("crash_child Crash.txt"); }
  fs::path ReportPath() const { return temp_.path() / "crash_child Crash.txt"; }

  testsupport::TempDir temp_;
  const fs::path program_ = temp_.path() / "crash_child";
  // Where a report that cannot lie beside the program goes: never the real user's folders.
  std::map<std::string, std::string> environment_{{"XDG_STATE_HOME", platform::PathToUtf8(temp_.path() / "state")},
                                                  {"HOME", platform::PathToUtf8(temp_.path() / "home")}};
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
  int signal;
  const char* codeLine;
  const char* function;  // a frame that names it, with the source line of the marker
  const char* marker;
};

const CrashCase kCrashes[] = {
    {"null-write", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION", "(anonymous namespace)::WriteThroughNull(",
     "// crash: null write"},
    {"divide", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO", "(anonymous namespace)::Divide(int, int)",
     "// crash: divide"},
    {"abort", SIGABRT, "Exception code: 00000006 Aborted", "(anonymous namespace)::Crash(", "// crash: abort"},
    {"overflow", SIGSEGV, "Exception code: C00000FD STACK_OVERFLOW", "(anonymous namespace)::Recurse(int)",
     nullptr},
    {"throw", SIGABRT, "Exception code: E06D7363 C++ exception std::runtime_error: disk on fire",
     "(anonymous namespace)::ThrowUncaught()", "// crash: throw"},
    {"thread", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION", "(anonymous namespace)::WriteThroughNull(",
     "// crash: null write"},
    // A thread the program started runs out of stack: its own alternate stack takes the handler.
    {"worker-overflow", SIGSEGV, "Exception code: C00000FD STACK_OVERFLOW", "(anonymous namespace)::Recurse(int)",
     nullptr},
};

class CrashKindTest : public CrashReporterTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, ReportNamesTheFaultAndTheFunctionAndTheProcessDiesOfItsSignal) {
  const CrashCase& crash = GetParam();
  const Outcome outcome = Crash({crash.mode});
  EXPECT_EQ(outcome.signal, crash.signal) << outcome.errors;
  const std::string report = Report();
  ExpectFramed(report);
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], crash.codeLine);
  const int frame = FrameOf(lines, crash.function);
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
  EXPECT_EQ(platform::PathFromUtf8(parts[4].str()), program_);
  // The crash address is the faulting instruction, the first frame's address.
  const int frame = FrameOf(lines, "(anonymous namespace)::WriteThroughNull(");
  ASSERT_GE(frame, 0);
  EXPECT_EQ(lines[static_cast<std::size_t>(frame)].rfind("Address:" + parts[1].str(), 0), 0u);
}

TEST_F(CrashReporterTest, CrashAddressOutsideEveryModuleHasNoModuleSectionOrOffset) {
  EXPECT_EQ(Crash({"null-call"}).signal, SIGSEGV);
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
  EXPECT_EQ(Crash({"overflow"}).signal, SIGSEGV);
  const std::string report = Report();
  EXPECT_NE(report.find("The walk stops after 256 frames.\r\n"), std::string::npos);
  EXPECT_EQ(Count(report, "Function: (anonymous namespace)::Recurse(int)+"), 256u);
}

TEST_F(CrashReporterTest, PromptIsShownOnlyWhenRecipientAndMailServerAreSet) {
  const Outcome quiet = Crash({"null-write"});
  EXPECT_EQ(quiet.errors.find("ErrorReport"), std::string::npos) << quiet.errors;
  const Outcome asked = Crash({"null-write", "--prompt"});
  EXPECT_EQ(asked.signal, SIGSEGV);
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
  environment_["HOME"] = platform::PathToUtf8(temp_.path() / "state");
  const Outcome outcome = Crash({"null-write", "--prompt"});
  EXPECT_EQ(outcome.signal, SIGSEGV);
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
    std::string stateHome;  // XDG_STATE_HOME ("" unset)
    fs::path expected;
  } cases[] = {
      {"XDG_STATE_HOME", platform::PathToUtf8(temp_.path() / "xdg"), temp_.path() / "xdg" / "autopatch" / "crash_child Crash.txt"},
      {"no XDG_STATE_HOME", "", temp_.path() / "home" / ".local" / "state" / "autopatch" / "crash_child Crash.txt"},
      {"a relative XDG_STATE_HOME", "relative/state",
       temp_.path() / "home" / ".local" / "state" / "autopatch" / "crash_child Crash.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    environment_["XDG_STATE_HOME"] = c.stateHome;
    fs::remove(c.expected);
    const Outcome outcome = Crash({"null-write"});
    EXPECT_EQ(outcome.signal, SIGSEGV);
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
  EXPECT_EQ(outcome.signal, SIGABRT);
  EXPECT_NE(outcome.errors.find("crash_child: C++ exception std::runtime_error: disk on fire\n"), std::string::npos)
      << outcome.errors;
  EXPECT_NE(Report().find("C++ exception std::runtime_error: disk on fire"), std::string::npos);
}

TEST_F(CrashReporterTest, WithoutDebugInformationFramesLackFunctionAndSourceButTheReportEnds) {
  ASSERT_EQ(std::system(("strip --strip-all '" + platform::PathToUtf8(program_) + "'").c_str()), 0);
  EXPECT_EQ(Crash({"null-write"}).signal, SIGSEGV);
  const std::string report = Report();
  ExpectFramed(report);
  const std::vector<std::string> lines = Lines(report);
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Address:", 0) == 0; });
  ASSERT_NE(first, lines.end()) << report;
  EXPECT_EQ(first->find("Function:"), std::string::npos) << *first;
  EXPECT_NE(first->find("Module: " + platform::PathToUtf8(program_)), std::string::npos) << *first;
  EXPECT_EQ(*std::next(first), "") << report;  // no source line, no variables
}

}  // namespace
