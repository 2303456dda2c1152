// A run stopped between the steps that put a new pack in place (a crash, a killed process) must
// leave a pack that is wholly old or wholly new once the next run has started. The stopped run is
// a process of its own (stopped_pack_tool) working in the test's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pack/data_pack_tool.h"
#include "pack_fixture.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace {

using packtest::NamedContent;
using packtest::ReadPack;
using packtest::RunTool;
using packtest::SortedByName;
using pack::ReplaceStep;

// The exit code of stopped_pack_tool when its hook reaches the chosen step (std::_Exit(77)).
constexpr int kStopped = 77;

// Runs the tool in a child process that ends abruptly at the given step.
void RunStoppedAt(std::uint32_t mode, const platform::Path& source, const platform::Path& pack, ReplaceStep stopAt) {
  // The value is cast to int so that an enum class is sent as its number, which stopped_pack_tool
  // parses back with stoi/stoul.
  const auto number = [](auto value) { return platform::Utf8ToWide(std::to_string(static_cast<int>(value))); };
  auto child = platform::StartProcess(
      u"", testsupport::CommandLine(testsupport::BuiltProgram("stopped_pack_tool"),
                                    {number(mode), platform::PathToWide(source), platform::PathToWide(pack), number(stopAt)}),
      platform::CurrentDirectory());
  ASSERT_TRUE(child);
  // Any other exit code means the run never reached the step.
  EXPECT_EQ(platform::WaitProcess(*child), kStopped);
}

const std::vector<NamedContent> kOldFiles = {{"A.DAT", "old-a"}, {"B.DAT", "old-b"}};
// A.DAT is unchanged, B.DAT is replaced from src/b.dat and C.DAT is added; the lower-case source
// names enter the pack upper-cased.
const std::vector<NamedContent> kNewFiles = {{"A.DAT", "old-a"}, {"B.DAT", "brand new b"}, {"C.DAT", "c"}};

class InterruptedReplaceTest : public testsupport::Sandbox, public ::testing::WithParamInterface<ReplaceStep> {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Content order {1, 0} stores B before A, so the content file's order differs from the name
    // order.
    packtest::WritePack("pack", kOldFiles, {1, 0});
    Write("src/b.dat", "brand new b");
    Write("src/c.dat", "c");
  }

  void UpdateAndStopAt(ReplaceStep stopAt) { RunStoppedAt(pack::kPackModeUpdate, dir() / "src", dir() / "pack", stopAt); }
};

TEST_P(InterruptedReplaceTest, NextRunFinishesOrDiscardsTheReplacement) {
  // The old bytes are taken before the stop, so a discarded replacement can be checked byte for
  // byte.
  const std::string oldIndex = Read("pack/Datas.sai");
  const std::string oldContent = Read("pack/Datas.sac");
  UpdateAndStopAt(GetParam());

  // The next run (here one with nothing to merge) first settles what the stopped one left.
  packtest::RecordingListener listener;
  // The source folder does not exist, so the only work is settling the leftover replacement. The
  // listener must see nothing but the final end call.
  EXPECT_EQ(RunTool(pack::kPackModeUpdate, "nothing-to-merge", "pack", &listener), 1u);
  EXPECT_EQ(listener.calls, std::vector<std::string>{"end|Done|1"});

  // Stopped right after the temporaries were written, the old pack must stay byte-identical. After
  // either replace step, the new pack must be complete with Tmp.sai gone.
  if (GetParam() == ReplaceStep::TemporariesWritten) {
    EXPECT_EQ(Read("pack/Datas.sai"), oldIndex);
    EXPECT_EQ(Read("pack/Datas.sac"), oldContent);
  } else {
    EXPECT_EQ(SortedByName(ReadPack("pack")), kNewFiles);
    EXPECT_FALSE(Exists("pack/Tmp.sai"));
  }
}

// Whichever pack survives the stop, a later merge adds D.DAT on top of it and leaves no Tmp files.
TEST_P(InterruptedReplaceTest, AnUpdateAfterTheStopMergesIntoAConsistentPack) {
  UpdateAndStopAt(GetParam());
  Write("src2/d.dat", "d");
  ASSERT_EQ(RunTool(pack::kPackModeUpdate, "src2", "pack"), 1u);
  std::vector<NamedContent> expected = GetParam() == ReplaceStep::TemporariesWritten ? kOldFiles : kNewFiles;
  expected.push_back({"D.DAT", "d"});
  EXPECT_EQ(SortedByName(ReadPack("pack")), expected);
  EXPECT_FALSE(Exists("pack/Tmp.sai"));
  EXPECT_FALSE(Exists("pack/Tmp.sac"));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, InterruptedReplaceTest,
                         ::testing::Values(ReplaceStep::TemporariesWritten, ReplaceStep::ContentReplaced,
                                           ReplaceStep::IndexReplaced),
                         [](const ::testing::TestParamInfo<ReplaceStep>& info) {
                           switch (info.param) {
                             case ReplaceStep::TemporariesWritten: return std::string("TemporariesWritten");
                             case ReplaceStep::ContentReplaced: return std::string("ContentReplaced");
                             case ReplaceStep::IndexReplaced: return std::string("IndexReplaced");
                           }
                           // Reached only for a value outside the three cases, so the lambda
                           // returns on every path.
                           return std::string("Unknown");
                         });

// A build stopped after the content was replaced leaves Tmp.sai but no Tmp.sac.
// FinishPendingReplacement alone must then finish the new pack with both files.
TEST(InterruptedReplace, BuildStoppedAfterTheContentIsFinishedByAFollowingBuild) {
  testsupport::TempDir dir;
  const std::string pack = platform::PathToUtf8(dir.path() / "pack");
  const std::string source = platform::PathToUtf8(dir.path() / "src");
  dir.Write("src/one.dat", "1");
  ASSERT_EQ(RunTool(pack::kPackModeBuild, source, pack), 1u);
  dir.Write("src/two.dat", "22");
  RunStoppedAt(pack::kPackModeBuild, dir.path() / "src", dir.path() / "pack", ReplaceStep::ContentReplaced);
  EXPECT_TRUE(dir.Exists("pack/Tmp.sai"));
  EXPECT_FALSE(dir.Exists("pack/Tmp.sac"));
  ASSERT_TRUE(pack::FinishPendingReplacement(dir.path() / "pack"));
  EXPECT_EQ(SortedByName(ReadPack(dir.path() / "pack")),
            (std::vector<NamedContent>{{"ONE.DAT", "1"}, {"TWO.DAT", "22"}}));
}

}  // namespace
