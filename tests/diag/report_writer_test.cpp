/*
 * Checks how crash reports are written: ReportWriter over an open platform::File cuts each piece
 * to its buffer, a report file opens for appending and only once at a time, and CrashReportPath
 * puts the report beside the program. Each ReportWriter test writes into a fresh temporary folder
 * and compares the whole file.
 */
#include "diag/report_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/crash_reporter.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace {

class ReportWriterTest : public ::testing::Test {
 protected:
  // Opens report.txt for appending, hands write a writer over it, closes the file and returns what
  // the file then holds.
  std::string Written(const std::function<void(diag::ReportWriter&)>& write) {
    const platform::Path path = temp_.path() / "report.txt";
    auto file = platform::File::Open(path, platform::File::Mode::Append);
    EXPECT_TRUE(file);
    diag::ReportWriter writer(*file);
    write(writer);
    file->Close();
    return temp_.Read("report.txt");
  }

  testsupport::TempDir temp_;
};

TEST_F(ReportWriterTest, PiecesLongerThanTheBufferAreCutToFit) {
  const std::string longText(3000, 'x');
  const std::string written = Written([&](diag::ReportWriter& out) {
    out.Write("%s\r\n", longText.c_str());
    out.Write("next\r\n");
  });
  // The 3000 characters and their line end are cut to kBufferSize - 1 characters, so the cut piece
  // loses its \r\n and next follows on the same line.
  EXPECT_EQ(written, std::string(diag::ReportWriter::kBufferSize - 1, 'x') + "next\r\n");
}

TEST_F(ReportWriterTest, IndentedLineKeepsItsLineEndWhenCut) {
  const std::string longText(3000, 'v');
  const std::string written = Written([&](diag::ReportWriter& out) {
    out.WriteIndentedLine(longText.data(), longText.size());
    out.WriteIndentedLine("short", 5);
  });
  // Here the cut keeps the line end: 1 tab, kBufferSize - 4 characters and 2 for \r\n make the
  // same kBufferSize - 1 in all.
  EXPECT_EQ(written, "\t" + std::string(diag::ReportWriter::kBufferSize - 4, 'v') + "\r\n\tshort\r\n");
}

TEST_F(ReportWriterTest, ReportFileIsAppendedAndNotSharedWhileOpen) {
  const platform::Path path = temp_.path() / "report.txt";
  ASSERT_TRUE(platform::WriteWholeFile(path, "earlier\r\n"));
  auto first = platform::File::Open(path, platform::File::Mode::Append);
  ASSERT_TRUE(first);
  // A second open while the first is still open fails; after Close the same open succeeds again.
  EXPECT_FALSE(platform::File::Open(path, platform::File::Mode::Append));
  ASSERT_TRUE(first->Write("later\r\n", 7));
  first->Close();
  EXPECT_TRUE(platform::File::Open(path, platform::File::Mode::Append));
  EXPECT_EQ(temp_.Read("report.txt"), "earlier\r\nlater\r\n");
}

TEST(CrashReportPathTest, LiesBesideTheProgramNamedAfterIt) {
  EXPECT_EQ(diag::CrashReportPath("/opt/game/patchctl"), platform::Path("/opt/game/patchctl Crash.txt"));
  EXPECT_EQ(diag::CrashReportPath("/opt/game/launcher.exe"), platform::Path("/opt/game/launcher Crash.txt"));
  EXPECT_EQ(diag::CrashReportPath(platform::PathFromUtf8("/opt/游戏/补丁 v2.bin")),
            platform::PathFromUtf8("/opt/游戏/补丁 v2 Crash.txt"));
}

}  // namespace
