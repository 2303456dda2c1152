// patchctl testserver, run as a program on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/test_server_file.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

class TestServerCommandTest : public testsupport::Sandbox {
 protected:
  // Runs patchctl with the arguments (single quotes group words); returns its exit code.
  int Run(const std::string& arguments, const std::string& output = "out.txt") {
    return testsupport::RunProgram(testsupport::BuiltProgram("patchctl"), testsupport::SplitWords(arguments),
                                   platform::PathFromUtf8(output), "err.txt");
  }
  std::string Out() { return Read("out.txt"); }
  std::string Err() { return Read("err.txt"); }
};

TEST_F(TestServerCommandTest, CreateAddAndShowRoundTripChineseNames) {
  ASSERT_EQ(Run("testserver create t.dat"), 0) << Err();
  ASSERT_EQ(Run("testserver add t.dat 电信一区 精英测试服"), 0) << Err();
  ASSERT_EQ(Run("testserver add t.dat 电信一区 精英测试服"), 0) << Err();  // already there
  ASSERT_EQ(Run("testserver show --json t.dat"), 0) << Err();
  EXPECT_EQ(nlohmann::json::parse(Out()), nlohmann::json::parse(R"({"pairs": [["电信一区", "精英测试服"]]})"));
  ASSERT_EQ(Run("testserver show t.dat"), 0) << Err();
  EXPECT_EQ(Out(), "电信一区\t精英测试服\n");

  // The bytes: the count, then each string's GBK bytes and a zero, scrambled from the first key byte.
  std::string expected("\x01\0\0\0", 4);
  for (std::u16string_view text : {u"电信一区", u"精英测试服"}) {
    std::string bytes = platform::WideToAnsi(text) + '\0';
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    engine::Scramble(data, data, static_cast<int>(bytes.size()));
    expected += std::string{static_cast<char>(bytes.size()), 0, 0, 0} + bytes;
  }
  EXPECT_EQ(Read("t.dat"), expected);
}

// Options start with "-" only: a value that starts with "/" (a path, or a name that reads as an
// option in Windows' style) is a value on every system.
TEST_F(TestServerCommandTest, ValuesStartingWithASlashAreValues) {
  ASSERT_EQ(Run("testserver create t.dat"), 0) << Err();
  ASSERT_EQ(Run("testserver add t.dat /json /help"), 0) << Err();
  ASSERT_EQ(Run("testserver show t.dat"), 0) << Err();
  EXPECT_EQ(Out(), "/json\t/help\n");
}

TEST_F(TestServerCommandTest, FourZeroBytesShowNoPairs) {
  Write("empty.dat", std::string(4, '\0'));
  ASSERT_EQ(Run("testserver show empty.dat --json"), 0) << Err();
  EXPECT_EQ(nlohmann::json::parse(Out()), nlohmann::json::parse(R"({"pairs": []})"));
  ASSERT_EQ(Run("testserver show empty.dat"), 0) << Err();
  EXPECT_EQ(Out(), "");
}

TEST_F(TestServerCommandTest, ReportsCorruptAndMissingFilesOnOneLine) {
  Write("bad.dat", std::string("\x01\0\0\0\x88\x13\0\0", 8) + std::string(5000, 'x'));  // length field 5000
  const std::string before = Read("bad.dat");
  for (const char* command : {"testserver show bad.dat", "testserver add bad.dat r s", "testserver show missing.dat"}) {
    EXPECT_NE(Run(command), 0) << command;
    EXPECT_EQ(Out(), "") << command;
    const std::string error = Err();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << command << ": " << error;
  }
  Run("testserver show bad.dat");
  EXPECT_NE(Err().find("corrupt"), std::string::npos) << Err();
  EXPECT_EQ(Read("bad.dat"), before) << "a failed add leaves the file alone";
  EXPECT_NE(Run("testserver create bad.dat"), 0) << "create does not overwrite";
  EXPECT_EQ(Run("testserver create bad.dat --force"), 0) << Err();
  EXPECT_EQ(Read("bad.dat"), std::string(4, '\0'));
}

TEST_F(TestServerCommandTest, NamesTheListCannotHoldAreRefused) {
  ASSERT_EQ(Run("testserver create t.dat"), 0) << Err();
  const std::string before = Read("t.dat");
  for (const char* arguments : {"testserver add t.dat 电信一区 'caf\xC3\xA9 😀'", "testserver add t.dat '한국' s"}) {
    EXPECT_EQ(Run(arguments), 1) << arguments;
    EXPECT_NE(Err().find("GBK"), std::string::npos) << arguments << ": " << Err();
  }
  EXPECT_EQ(Read("t.dat"), before);
}

TEST_F(TestServerCommandTest, CommandLineMistakesAreOneLineUsageErrors) {
  for (const char* arguments : {"", "frobnicate", "testserver", "testserver show", "testserver show a.dat b.dat",
                                "testserver show --bogus a.dat", "testserver add t.dat region-only"}) {
    EXPECT_EQ(Run(arguments), 2) << arguments;
    EXPECT_EQ(Out(), "") << arguments;
    const std::string error = Err();
    EXPECT_EQ(error.rfind("patchctl: ", 0), 0u) << arguments << ": " << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << arguments << ": " << error;
  }
}

TEST_F(TestServerCommandTest, HelpNamesEveryCommandAndTheJsonSwitch) {
  ASSERT_EQ(Run("--help"), 0) << Err();
  for (const char* word : {"testserver", "regions", "pack", "patchinfo", "version", "update", "--json"})
    EXPECT_NE(Out().find(word), std::string::npos) << word;
  EXPECT_EQ(Out().rfind("patchctl", 0), 0u);
  ASSERT_EQ(Run("testserver show --help"), 0) << Err();
  EXPECT_NE(Out().find("Usage: patchctl testserver show"), std::string::npos) << Out();
}

// Standard output carries bytes as they are written: a Windows console program's text mode would
// put "\r" before every "\n", and a key copied from the output would not read back.
TEST_F(TestServerCommandTest, PrintedOutputHasNoCarriageReturns) {
  ASSERT_EQ(Run("keygen publisher.key"), 0) << Err();
  const std::string key = Out();
  ASSERT_EQ(key.size(), 45u) << key;  // base64 of 32 bytes and a line feed
  EXPECT_EQ(key.back(), '\n');
  EXPECT_EQ(key.find('\r'), std::string::npos);
  ASSERT_EQ(Run("testserver create t.dat"), 0) << Err();
  ASSERT_EQ(Run("testserver add t.dat 电信一区 精英测试服"), 0) << Err();
  ASSERT_EQ(Run("testserver show t.dat"), 0) << Err();
  EXPECT_NE(Out().find('\n'), std::string::npos);
  EXPECT_EQ(Out().find('\r'), std::string::npos) << Out();
}

#ifdef _WIN32
// Standard output is a pipe nobody reads any more (Windows has no device that is always full).
TEST_F(TestServerCommandTest, OutputThatCannotBeWrittenIsAFailure) {
  ASSERT_EQ(Run("testserver create t.dat"), 0) << Err();
  ASSERT_EQ(Run("testserver add t.dat r s"), 0) << Err();
  for (const char* arguments : {"testserver show t.dat", "testserver show t.dat --json"}) {
    EXPECT_EQ(testsupport::RunProgramIntoAClosedPipe(testsupport::BuiltProgram("patchctl"),
                                                     testsupport::SplitWords(arguments), "err.txt"),
              1)
        << arguments;
    EXPECT_NE(Err().find("standard output"), std::string::npos) << arguments << ": " << Err();
  }
}
#else
TEST_F(TestServerCommandTest, OutputThatCannotBeWrittenIsAFailure) {
  ASSERT_EQ(Run("testserver create t.dat"), 0) << Err();
  ASSERT_EQ(Run("testserver add t.dat r s"), 0) << Err();
  for (const char* arguments : {"testserver show t.dat", "testserver show t.dat --json"}) {
    EXPECT_EQ(Run(arguments, "/dev/full"), 1) << arguments;
    EXPECT_NE(Err().find("standard output"), std::string::npos) << arguments << ": " << Err();
  }
}
#endif

}  // namespace
