// The two files written when the player enters a server: the game's server address file and
// the remembered selection in the local settings file. Both are checked byte for byte.
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "serverdir/region_fixture.h"
#include "support/sandbox.h"

namespace serverdir {
namespace {

using testing::AnsiFile;

// East appears twice: the writers take the last match of a pair, the queries the first.
constexpr const char* kDirectory =
    "[RegionInfo]\nRegionNumber=3\n"
    "[Region1]\nName=East\nlist=P,X,S,A:B,Y\nYAddress=6.6.6.6 x,y\nPAddress=1.1.1.1\nPMaintenance=http://down/p\n"
    "XAddress=2.2.2.2 x,y\nSAddress=3.3.3.3\nSMaintenance=region\nA:BAddress=4.4.4.4\n"
    "A:BServerVersion=4,0,0,0\nA:BOpenTime=region open\n"
    "[Region2]\nName=East\nlist=X\nXAddress=7.7.7.7 z\nXMaintenance=later\n"
    "[Region3]\nName=电信一区\nlist=青龙:新\n青龙:新Address=10.0.0.1 10.0.0.2\n青龙:新Maintenance=维护中\n"
    "青龙:新ServerVersion=1,2,3,4\n青龙:新OpenTime=周三 08:00\n"
    "[RecommendServer]\nlist=S,A:B\nSAddress=8.8.8.8 r1,,r3\nSMaintenance=recommended\n"
    "A:BAddress=5.5.5.5\nDefaultServerVersion=1,2,3,4\nA:BOpenTime=Monday 10:00\nA:BAdvertizement=3\n";

// Loads the GBK copy of kDirectory before every test. The base SetUp runs first so that Write has
// its directory.
class WritersTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    manager_.LoadRegionList(Write("patchone2.ini", AnsiFile(kDirectory)));
  }
  RegionManager manager_;
};

// One address-file case, keyed by region and server name in UTF-8.
struct AddressCase {
  const char* what;
  const char* region;  // UTF-8
  const char* server;
  std::string expected;  // UTF-8, compared after conversion to GBK
};

const AddressCase kAddressCases[] = {
    {"primary address only: the blank is still written", "East", "P",
     "1.1.1.1 \r\n[DownTime]\r\nDownTimeAddress=http://down/p\r\n"},
    {"a pair found nowhere writes nothing", "Nowhere", "", ""},
    {"extras joined by commas, none at the end", "East", "Y", "6.6.6.6 x,y\r\n[DownTime]\r\nDownTimeAddress=\r\n"},
    {"a later region match replaces an earlier one", "East", "X", "7.7.7.7 z\r\n[DownTime]\r\nDownTimeAddress=later\r\n"},
    {"recommended server under the empty region name; empty extras stay", "", "S",
     "8.8.8.8 r1,,r3\r\n[DownTime]\r\nDownTimeAddress=recommended\r\n"},
    {"the region's server of the same name under the region's name", "East", "S",
     "3.3.3.3 \r\n[DownTime]\r\nDownTimeAddress=region\r\n"},
    {"Chinese maintenance text in GBK", "电信一区", "青龙:新",
     "10.0.0.1 10.0.0.2\r\n[DownTime]\r\nDownTimeAddress=维护中\r\n"},
};

// Test names carry the case's description instead of its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.what; }

// Combines the loaded directory with the address cases.
class AddressFileTest : public WritersTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressFileTest, WritesExactBytes) {
  const AddressCase& c = GetParam();
  // Names arrive as UTF-16, the way the manager receives them.
  GameServerFileResult result =
      manager_.WriteGameServerFile(dir(), platform::Utf8ToWide(c.region), platform::Utf8ToWide(c.server));
  if (c.expected.empty()) {
    EXPECT_EQ(result, GameServerFileResult::ServerNotFound) << c.what;
    // No match means no file is created at all.
    EXPECT_FALSE(Exists("ipaddress.ini")) << c.what;
  } else {
    EXPECT_EQ(result, GameServerFileResult::Written) << c.what;
    // The expected text is converted to GBK, because the writer produces ANSI bytes.
    EXPECT_EQ(Read("ipaddress.ini"), AnsiFile(c.expected)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressFileTest, ::testing::ValuesIn(kAddressCases));

// A:B in Region1 has no Maintenance key. The section and key are still written, with an empty
// value.
TEST_F(WritersTest, AddressFileWithEmptyMaintenanceKeepsTheSection) {
  ASSERT_EQ(manager_.WriteGameServerFile(dir(), u"East", u"A:B"), GameServerFileResult::Written);
  EXPECT_EQ(Read("ipaddress.ini"), "4.4.4.4 \r\n[DownTime]\r\nDownTimeAddress=\r\n");
}

// The second write replaces the whole file instead of merging with the first.
TEST_F(WritersTest, AddressFileIsRewrittenFromScratch) {
  ASSERT_EQ(manager_.WriteGameServerFile(dir(), u"", u"S"), GameServerFileResult::Written);
  ASSERT_EQ(manager_.WriteGameServerFile(dir(), u"East", u"P"), GameServerFileResult::Written);
  EXPECT_EQ(Read("ipaddress.ini"), "1.1.1.1 \r\n[DownTime]\r\nDownTimeAddress=http://down/p\r\n");
}

TEST_F(WritersTest, AddressFileReadsBackThroughTheProfileRules) {
  ASSERT_EQ(manager_.WriteGameServerFile(dir(), u"电信一区", u"青龙:新"), GameServerFileResult::Written);
  // The "?" default would show if the key were not readable. Getting the Chinese text back shows
  // that the GBK bytes round-trip.
  EXPECT_EQ(platform::GetProfileString(u"DownTime", u"DownTimeAddress", u"?", dir() / "ipaddress.ini"), u"维护中");
}

// A pair that is not found returns before the file is opened, so the old content stays.
TEST_F(WritersTest, UnknownPairLeavesAnExistingAddressFileAlone) {
  Write("ipaddress.ini", "old");
  EXPECT_EQ(manager_.WriteGameServerFile(dir(), u"East", u"Z"), GameServerFileResult::ServerNotFound);
  EXPECT_EQ(Read("ipaddress.ini"), "old");
}

TEST_F(WritersTest, AddressFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  // The writer does not create a missing directory.
  EXPECT_EQ(manager_.WriteGameServerFile(dir() / "missing", u"East", u"P"), GameServerFileResult::CannotWrite);
  EXPECT_FALSE(Exists("missing"));

  // Opening fails when a directory occupies the file's path, and the directory is left in place.
  platform::MakeDirectory(dir() / "ipaddress.ini");  // a directory where the file belongs
  EXPECT_EQ(manager_.WriteGameServerFile(dir(), u"East", u"P"), GameServerFileResult::CannotWrite);
  EXPECT_TRUE(platform::IsDirectory(dir() / "ipaddress.ini"));
}

// The selection keys in the order the settings file gets them.
std::string SelectionBytes(std::string_view region, std::string_view origin, std::string_view display,
                           std::string_view version, std::string_view openTime, std::string_view open) {
  // Two sections. Open carries the server's advertisement number as decimal text.
  std::string text = "[CurrentRegion]\r\nRegionName=" + std::string(region) + "\r\nServerOrigionName=" +
                     std::string(origin) + "\r\nServerName=" + std::string(display) + "\r\nServerVersion=" +
                     std::string(version) + "\r\nOpenTime=" + std::string(openTime) + "\r\n[Advertizement]\r\nOpen=" +
                     std::string(open) + "\r\n";
  return text;
}

// The recommended A:B has no ServerVersion key, so the section-wide DefaultServerVersion 1,2,3,4
// is used. The display name splits at the colon: "[B] A".
TEST_F(WritersTest, SelectionOfARecommendedServerHasAnEmptyRegionName) {
  ASSERT_TRUE(manager_.SaveSelection(dir(), u"", u"A:B"));
  EXPECT_EQ(Read("PatchInfo.ini"), SelectionBytes("", "A:B", "[B] A", "1,2,3,4", "Monday 10:00", "3"));
}

TEST_F(WritersTest, SelectionOfARegionServerInGbk) {
  ASSERT_TRUE(manager_.SaveSelection(dir(), u"电信一区", u"青龙:新"));
  // Region3's server has no advertisement key, so Open is "0".
  EXPECT_EQ(Read("PatchInfo.ini"), AnsiFile(SelectionBytes("电信一区", "青龙:新", "[新] 青龙", "1,2,3,4", "周三 08:00", "0")));
  platform::Path settings = dir() / "PatchInfo.ini";
  EXPECT_EQ(platform::GetProfileString(u"CurrentRegion", u"RegionName", u"", settings), u"电信一区");
  EXPECT_EQ(platform::GetProfileString(u"CurrentRegion", u"ServerOrigionName", u"", settings), u"青龙:新");
}

// An existing UTF-16 file keeps its encoding and its byte-order mark, and the new sections follow
// its current content.
TEST_F(WritersTest, SelectionIntoAUtf16SettingsFileStaysUtf16) {
  Write("PatchInfo.ini", testing::Utf16File("[PatchInfo]\r\nIP=patch.example\r\n"));
  ASSERT_TRUE(manager_.SaveSelection(dir(), u"电信一区", u"青龙:新"));
  EXPECT_EQ(Read("PatchInfo.ini"),
            testing::Utf16File("[PatchInfo]\r\nIP=patch.example\r\n" +
                               SelectionBytes("电信一区", "青龙:新", "[新] 青龙", "1,2,3,4", "周三 08:00", "0")));
}

// The second save replaces the values of the same keys in place. East A:B takes 4,0,0,0 and
// "region open" from Region1, and Open falls back to 0.
TEST_F(WritersTest, SelectionReplacesEarlierValuesAndKeepsOtherKeys) {
  Write("PatchInfo.ini", "[PatchInfo]\r\nIP=patch.example\r\n");
  ASSERT_TRUE(manager_.SaveSelection(dir(), u"", u"A:B"));
  ASSERT_TRUE(manager_.SaveSelection(dir(), u"East", u"A:B"));
  EXPECT_EQ(Read("PatchInfo.ini"),
            "[PatchInfo]\r\nIP=patch.example\r\n" + SelectionBytes("East", "A:B", "[B] A", "4,0,0,0", "region open", "0"));
}

// A region name that matches while the server name does not still counts as unknown. Neither call
// creates the settings file.
TEST_F(WritersTest, SelectionOfAnUnknownPairTouchesNothing) {
  EXPECT_FALSE(manager_.SaveSelection(dir(), u"East", u"Z"));  // region matches, server does not
  EXPECT_FALSE(manager_.SaveSelection(dir(), u"West", u"P"));
  EXPECT_FALSE(Exists("PatchInfo.ini"));
}

// The missing directory is not created, so the save reports failure.
TEST_F(WritersTest, SelectionIntoADirectoryThatCannotHoldItFails) {
  EXPECT_FALSE(manager_.SaveSelection(dir() / "missing", u"East", u"P"));
}

// The name splits at the first colon only: "a:b:c" becomes "[b:c] a". Each part is cut to 255
// characters, so 300 p's become 255. A name without a colon is returned unchanged.
TEST(FormatServerName, Table) {
  const std::u16string part300(300, u'p');
  const std::u16string part255(255, u'p');
  struct {
    std::u16string name;
    std::u16string display;
  } cases[] = {
      {u"abc", u"abc"},
      {u"East1:New", u"[New] East1"},
      {u"a:b:c", u"[b:c] a"},
      {u":x", u"[x] "},
      {u"x:", u"[] x"},
      {u"", u""},
      {u"青龙:新", u"[新] 青龙"},
      {part300, part255},
      {part300 + u":" + part300, u"[" + part255 + u"] " + part255},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatServerName(c.name), c.display) << testing::U8(c.name);
}

}  // namespace
}  // namespace serverdir
