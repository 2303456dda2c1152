/*
 * Tests how the publisher orders and remembers a release. StepOf puts each file name of a tree
 * into one of three steps, ListRank orders the list files, and IsLocalOnly marks names that are
 * never published. A PublishState holds the digest of each published file and the time each file
 * left the lists, and it is formatted to text and parsed back. NextPublishState builds the next
 * state from the last one, the new tree, the current time and a grace period, and reports which
 * files have expired. ParseDurationSeconds reads the command-line durations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publisher/publish_order.h"
#include "publisher/publish_state.h"

namespace publisher {
namespace {

struct StepCase {
  const char* name;
  PublishStep step;
};

// Only top-level list names are lists, and only names under exactly store/records/ are install
// records. Everything else is a new file, including list names inside folders and store/recordsx.
TEST(PublishOrderTest, EachFileGoesInTheStepThatKeepsPlayersWhole) {
  const StepCase cases[] = {
      {"patchinfo.pfo", PublishStep::kLists},
      {"patchver.ini", PublishStep::kLists},
      {"patchdelta.idx", PublishStep::kLists},
      {"release.sig", PublishStep::kLists},
      {"release.fresh", PublishStep::kLists},
      {"patchone2.ini", PublishStep::kLists},
      {"store/records/1.0.0.3", PublishStep::kInstallRecords},
      {"bin/game.bin.z", PublishStep::kNewFiles},
      {"delta/1.0.0.3/data/map.dat.4cce54618aaf561d", PublishStep::kNewFiles},
      {"vovUdede.exe", PublishStep::kNewFiles},
      {"store/objects/ab/abcdef", PublishStep::kNewFiles},
      {"root/2.root", PublishStep::kNewFiles},
      // A list's name below a folder is a game file of that name, not the list.
      {"data/patchinfo.pfo", PublishStep::kNewFiles},
      {"bin/release.sig", PublishStep::kNewFiles},
      {"store/recordsx/1.0.0.3", PublishStep::kNewFiles},
  };
  for (const StepCase& c : cases) EXPECT_EQ(StepOf(c.name), c.step) << c.name;
}

TEST(PublishOrderTest, TheSignedManifestGoesAfterEveryListItCovers) {
  // Every other list must rank below release.sig.
  for (const char* list : {"patchone2.ini", "patchver.ini", "patchdelta.idx", "patchinfo.pfo"})
    EXPECT_LT(ListRank(list), ListRank("release.sig")) << list;
  EXPECT_LT(ListRank("patchdelta.idx"), ListRank("patchinfo.pfo"));  // the index names items of the records
  EXPECT_LT(ListRank("release.sig"), ListRank("release.fresh"));  // the freshness record vouches for it
  EXPECT_TRUE(IsLocalOnly(".release-staging"));
  EXPECT_TRUE(IsLocalOnly(".publish-state"));
  EXPECT_FALSE(IsLocalOnly("bin"));
}

// Sets the size and fills every hash byte with one value, so tests can make different digests
// without hashing anything.
signing::FileDigest Digest(std::uint64_t size, std::uint8_t fill) {
  signing::FileDigest digest;
  digest.size = size;
  digest.hash.fill(fill);
  return digest;
}

TEST(PublishStateTest, FormatsAndParsesBackAndRefusesDamage) {
  PublishState state;
  state.files["bin/新.dat"] = Digest(12, 0xab);
  state.files["patchinfo.pfo"] = Digest(0, 0x01);
  state.retired["old.z"] = 1700000000;
  const std::string text = FormatPublishState(state);
  const auto parsed = ParsePublishState(text);
  ASSERT_TRUE(parsed);
  // Formatting the parsed state must give back the same text.
  EXPECT_EQ(FormatPublishState(*parsed), text);
  EXPECT_EQ(parsed->retired.at("old.z"), 1700000000);
  // A text cut by one character, a bare header line, a hash that is not hex, a retirement time
  // that is not a number and an unknown line tag must each parse to nothing.
  for (const std::string& damaged : {text.substr(0, text.size() - 1), std::string("autopatch-publish-state 2\n"),
                                     text + "file\tx\t1\tnothex\n", text + "retired\tx\tsoon\n", text + "what\n"})
    EXPECT_FALSE(ParsePublishState(damaged)) << damaged;
}

struct GraceCase {
  const char* what;
  // 0 means the file was still in the previous state's files.
  std::int64_t retiredAt;  // 0: still in the lists last time
  bool inTree;
  std::int64_t keepOld;
  bool expired;
  bool retired;
};

// A file of the last publish that the new tree lacks retires now; one retired earlier keeps its
// time; it goes only when its grace is over, and never while the tree names it again.
TEST(PublishStateTest, FilesOutOfTheListsGoOnlyAfterTheirGrace) {
  constexpr std::int64_t kNow = 1'000'000;
  // A file expires when its time out of the lists reaches keepOld. Retired at kNow - 3600 with
  // keepOld 3600, it expires; retired at kNow - 100, it stays retired with its old time. With
  // keepOld 0 it expires as soon as it leaves. A file named by the tree again leaves the retired
  // map.
  const GraceCase cases[] = {
      {"left the lists now", 0, false, 3600, false, true},
      {"left now, no grace", 0, false, 0, true, false},
      {"left within the grace", kNow - 100, false, 3600, false, true},
      {"left before the grace", kNow - 3600, false, 3600, true, false},
      {"back in the lists", kNow - 7200, true, 3600, false, false},
      {"still listed", 0, true, 0, false, false},
  };
  for (const GraceCase& c : cases) {
    PublishState previous;
    if (c.retiredAt == 0) previous.files["a.z"] = Digest(1, 1);
    else previous.retired["a.z"] = c.retiredAt;
    // The tree always holds patchinfo.pfo, so next.files must match the tree in size with or
    // without a.z.
    std::map<std::string, signing::FileDigest> tree{{"patchinfo.pfo", Digest(2, 2)}};
    if (c.inTree) tree["a.z"] = Digest(1, 1);
    std::vector<std::string> expired;
    const PublishState next = NextPublishState(previous, tree, kNow, c.keepOld, expired);
    EXPECT_EQ(expired == std::vector<std::string>{"a.z"}, c.expired) << c.what;
    EXPECT_EQ(next.retired.contains("a.z"), c.retired) << c.what;
    if (c.retired) {
      // A file that just left the lists is stamped kNow; one retired earlier keeps its first time.
      EXPECT_EQ(next.retired.at("a.z"), c.retiredAt == 0 ? kNow : c.retiredAt) << c.what;
    }
    EXPECT_EQ(next.files.size(), tree.size()) << c.what;
    EXPECT_EQ(next.files.contains("a.z"), c.inTree) << c.what;
  }
}

TEST(PublishStateTest, DurationsOfTheCommandLine) {
  EXPECT_EQ(ParseDurationSeconds("0"), 0);
  EXPECT_EQ(ParseDurationSeconds("90s"), 90);
  // Durations need an s, m, h or d unit, except a bare 0; 7d is 7 × 86400 = 604800 seconds.
  EXPECT_EQ(ParseDurationSeconds("30m"), 1800);
  EXPECT_EQ(ParseDurationSeconds("12h"), 43200);
  EXPECT_EQ(ParseDurationSeconds("7d"), 604800);
  // An empty text, a missing unit or number, a sign, an unknown unit, a fraction and an inner
  // blank are all refused.
  for (const char* wrong : {"", "7", "d", "-1d", "1w", "1.5h", "7 d"}) EXPECT_FALSE(ParseDurationSeconds(wrong)) << wrong;
}

}  // namespace
}  // namespace publisher
