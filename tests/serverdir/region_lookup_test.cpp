// Lookups by (region name, server name): the recommended list answers to the empty region
// name, and the search orders differ between the queries.
#include <gtest/gtest.h>

#include "serverdir/region_fixture.h"
#include "support/sandbox.h"

namespace serverdir {
namespace {

// "A" is in the recommended list and in region East with different records; "East" appears
// twice, and only the second one holds "B"; Region3 has no Name, so it answers to the empty
// region name too and holds an "A" marked as a test server.
constexpr const char* kDirectory =
    "[RegionInfo]\nRegionNumber=3\n"
    "[Region1]\nName=East\nurl=http://east/\nlist=A,C\nAPatch=east.patch\nAAddress=1.1.1.1\n"
    "ATestServer=1\nCPatch=c.first\n"
    "[Region2]\nName=East\nurl=http://east2/\nlist=B,C\nBPatch=east2.patch\nBTestServer=2\nCPatch=c.second\n"
    "[Region3]\nlist=A\nATestServer=1\nAPatch=nameless.patch\n"
    "[RecommendServer]\nlist=A,A\nAPatch=rec.patch\nAAddress=9.9.9.9\n";

class RegionLookupTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    manager_.LoadRegionList(Write("patchone2.ini", kDirectory));
  }
  RegionManager manager_;
};

TEST_F(RegionLookupTest, RecommendedCopyUnderEmptyRegionNameRegionCopyUnderItsName) {
  EXPECT_EQ(manager_.GetServer(u"", u"A").patchServer, u"rec.patch");
  EXPECT_EQ(manager_.GetServer(u"", u"A").address, u"9.9.9.9");
  EXPECT_EQ(manager_.GetServer(u"East", u"A").patchServer, u"east.patch");
  EXPECT_EQ(manager_.GetServerPatch(u"", u"A"), u"rec.patch");
  EXPECT_EQ(manager_.GetServerPatch(u"East", u"A"), u"east.patch");
}

TEST_F(RegionLookupTest, RegionWithoutTheServerDoesNotEndTheSearch) {
  EXPECT_EQ(manager_.GetServerPatch(u"East", u"B"), u"east2.patch");
  EXPECT_EQ(manager_.GetServerPatch(u"East", u"C"), u"c.first");  // first match wins
}

TEST_F(RegionLookupTest, AbsentPairsGiveEmptyResults) {
  EXPECT_EQ(manager_.GetServerPatch(u"West", u"A"), u"");
  EXPECT_EQ(manager_.GetServer(u"West", u"A"), ServerState{});
  EXPECT_EQ(manager_.GetServer(u"East", u"a"), ServerState{});  // names are case-sensitive
  EXPECT_FALSE(manager_.IsTestServer(u"West", u"A"));
  EXPECT_FALSE(manager_.HasServer(u"East", u"Z"));
  EXPECT_TRUE(manager_.HasServer(u"East", u"B"));
}

TEST_F(RegionLookupTest, IsTestServerSearchesRegionsBeforeTheRecommendedList) {
  // Region3 answers to the empty name and its "A" is a test server; GetServer still takes the
  // recommended list first.
  EXPECT_TRUE(manager_.IsTestServer(u"", u"A"));
  EXPECT_EQ(manager_.GetServer(u"", u"A").testServer, 0);
  EXPECT_TRUE(manager_.IsTestServer(u"East", u"A"));
  EXPECT_FALSE(manager_.IsTestServer(u"East", u"B"));  // only the value 1 counts
}

TEST_F(RegionLookupTest, RegionUrl) {
  EXPECT_EQ(manager_.GetRegionUrl(u"East"), u"http://east/");
  EXPECT_EQ(manager_.GetRegionUrl(u""), u"");
  EXPECT_EQ(manager_.GetRegionUrl(u"West"), u"");
}

TEST_F(RegionLookupTest, RegionsByIndexAreIndependentCopies) {
  ASSERT_EQ(manager_.GetRegionCount(), 3);
  RegionState copy = manager_.GetRegion(1);
  copy.servers.clear();
  EXPECT_EQ(manager_.GetRegion(1).servers.size(), 2u);
  EXPECT_EQ(manager_.GetRegion(3), RegionState{});
  EXPECT_EQ(manager_.GetRegion(-1), RegionState{});
  EXPECT_EQ(manager_.GetRecommendRegion().servers.size(), 2u);
}

TEST(RecommendedTestServer, FlagInTheRecommendedListCounts) {
  testsupport::TempDir temp;
  RegionManager manager;
  manager.LoadRegionList(temp.Write("list.ini", "[RecommendServer]\nlist=T\nTTestServer=1\n"));
  EXPECT_TRUE(manager.IsTestServer(u"", u"T"));
}

}  // namespace
}  // namespace serverdir
