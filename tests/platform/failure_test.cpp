#include "platform/failure.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

class FailureTest : public testsupport::Sandbox {};

// A failure report is UTF-8 on one line, whatever language and code page the system has: the
// cause of a failed call is read in the system's own words and joins the report unchanged. (On
// Windows this also runs under a Chinese system locale, where the ANSI code page is GBK.)
TEST_F(FailureTest, TheSystemsCauseReadsAsUtf8OnOneLine) {
  Write("file", "x");
  struct Case {
    const char* name;
    bool (*fail)();
  };
  const Case cases[] = {
      {"a missing file", [] { return platform::File::Open("missing", platform::File::Mode::Read).has_value(); }},
      {"a folder below a file", [] { return platform::MakeDirectory("file/below"); }},
      {"a missing folder", [] { return platform::EraseEmptyDirectory("no-folder"); }},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.fail()) << c.name;
    const std::error_code cause = platform::LastSystemError();
    ASSERT_TRUE(cause) << c.name;
    const std::string text = platform::Failure{"cannot do it with", "file", "", cause}.Text();
    ASSERT_TRUE(text.starts_with("cannot do it with file: ")) << text;
    EXPECT_GT(text.size(), std::string("cannot do it with file: ").size()) << c.name;
    EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide(text)), text) << c.name << ": not UTF-8";
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << c.name;
  }
}

// A cause that is no system error is told in words, where the system's would stand.
TEST_F(FailureTest, ACauseInWordsFollowsTheFile) {
  EXPECT_EQ((platform::Failure{"refusing a file of", "patchinfo.pfo", "", {}, "it is a device"}.Text()),
            "refusing a file of patchinfo.pfo: it is a device");
  EXPECT_EQ((platform::Failure{"cannot rename", "a.p", "a", {}}.Text()), "cannot rename a.p to a");
}

}  // namespace
