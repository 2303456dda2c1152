// patchctl regions, run as the built program: the listing of a GBK region list as UTF-8 JSON,
// and selecting a server as the launcher does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace {

// The file's list is written in GBK by SetUp. RegionNumber says 2 but only [Region1] exists, so
// the second region comes out with no name and no servers. Each server's keys are its name with a
// field appended. Region1 has no key for 白虎, and 白虎's address and open time are found under
// [RecommendServer].
constexpr const char* kRegionList =
    "[RegionInfo]\r\nRegionNumber=2\r\n"
    "[Region1]\r\nName=电信一区\r\nurl=http://r1/\r\nlist=青龙:新,白虎\r\n"
    "青龙:新Patch=patch.one\r\n青龙:新Address=1.2.3.4 5.6.7.8,9.9.9.9\r\n青龙:新Maintenance=维护中\r\n"
    "青龙:新TestServer=1\r\n青龙:新Advertizement=2\r\nDefaultServerVersion=1,2,3,4\r\n"
    "[RecommendServer]\r\nlist=白虎\r\n白虎Address=7.7.7.7\r\n白虎OpenTime=周三\r\n";

// The object keys of a JSON text in the order they are printed.
std::vector<std::string> KeysInOrder(const std::string& json) {
  // This only matches ASCII-letter keys printed with no space before the colon, so none of the
  // Chinese or address values are taken for keys.
  static const std::regex kKey("\"([A-Za-z]+)\":");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kKey); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  return keys;
}

// Each test gets a fresh sandbox that already holds patchone2.ini.
class PatchctlRegionsTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    Write("patchone2.ini", platform::Utf8ToAnsi(kRegionList));
  }

  // Runs patchctl with the arguments; its standard output lands in "out.txt".
  int Run(std::initializer_list<std::string> args) {
    // Standard error goes to "err.txt", which the tests print when a run fails and search for
    // names in failure messages.
    return testsupport::RunProgram(testsupport::BuiltProgram("patchctl"), args, "out.txt", "err.txt");
  }
};

TEST_F(PatchctlRegionsTest, ShowJsonKeepsChineseNamesOfAGbkList) {
  ASSERT_EQ(Run({"regions", "show", "patchone2.ini", "--json"}), 0) << Read("err.txt");
  nlohmann::json listing = nlohmann::json::parse(Read("out.txt"));
  // The count comes from RegionNumber, not from how many [RegionN] sections exist.
  EXPECT_EQ(listing["regionCount"], 2);
  const nlohmann::json& region = listing["regions"][0];
  EXPECT_EQ(region["name"], "电信一区");
  EXPECT_EQ(region["url"], "http://r1/");
  const nlohmann::json& server = region["servers"][0];
  EXPECT_EQ(server, nlohmann::json::parse(R"({"name": "青龙:新", "patchServer": "patch.one", "address": "1.2.3.4",
      "extraAddresses": ["5.6.7.8", "9.9.9.9"], "maintenance": "维护中", "standbyPatchServer": "",
      "serverVersion": "1,2,3,4", "openTime": "", "advertisement": 2, "testServer": 1})"));
  // Region 2, counted but never defined, still appears, with empty fields.
  EXPECT_EQ(listing["regions"][1]["name"], "");
  EXPECT_EQ(listing["regions"][1]["servers"].size(), 0u);
  EXPECT_EQ(listing["recommended"][0]["name"], "白虎");
  EXPECT_EQ(listing["recommended"][0]["openTime"], "周三");
}

TEST_F(PatchctlRegionsTest, ShowJsonPrintsKeysInTheDocumentedOrder) {
  ASSERT_EQ(Run({"regions", "show", "patchone2.ini", "--json"}), 0) << Read("err.txt");
  // These are the ten keys of one server object, in printed order.
  const std::vector<std::string> server = {"name", "patchServer", "address", "extraAddresses", "maintenance",
                                           "standbyPatchServer", "serverVersion", "openTime", "advertisement",
                                           "testServer"};
  // Region 1 lists two servers, so its server keys appear twice. Region 2 adds only name, url and
  // servers, with no server keys. The recommended list then adds one more server's keys.
  std::vector<std::string> expected = {"regionCount", "regions", "name", "url", "servers"};
  expected.insert(expected.end(), server.begin(), server.end());  // 青龙:新
  expected.insert(expected.end(), server.begin(), server.end());  // 白虎
  for (const char* key : {"name", "url", "servers", "recommended"}) expected.push_back(key);
  expected.insert(expected.end(), server.begin(), server.end());
  EXPECT_EQ(KeysInOrder(Read("out.txt")), expected) << Read("out.txt");
}

TEST_F(PatchctlRegionsTest, ShowListsRegionsForPeople) {
  ASSERT_EQ(Run({"regions", "show", "patchone2.ini"}), 0) << Read("err.txt");
  std::string out = Read("out.txt");
  EXPECT_NE(out.find("region 1 \"电信一区\" http://r1/"), std::string::npos) << out;
  // "(test server)" is printed because 青龙:新TestServer=1.
  EXPECT_NE(out.find("server \"青龙:新\" (test server)"), std::string::npos) << out;
  EXPECT_NE(out.find("address: 1.2.3.4 (extra: 5.6.7.8,9.9.9.9)"), std::string::npos) << out;
}

TEST_F(PatchctlRegionsTest, SelectWritesBothFilesInTheGivenDirectory) {
  platform::MakeDirectory(dir() / "game");
  ASSERT_EQ(Run({"regions", "select", "patchone2.ini", "电信一区", "青龙:新", "--dir", "game"}), 0) << Read("err.txt");
  // ipaddress.ini keeps the address line exactly as the list has it, followed by a DownTime
  // section with the maintenance text. Both files are written in GBK.
  EXPECT_EQ(Read("game/ipaddress.ini"),
            platform::Utf8ToAnsi("1.2.3.4 5.6.7.8,9.9.9.9\r\n[DownTime]\r\nDownTimeAddress=维护中\r\n"));
  // ServerName is built from "青龙:新" as the part after the colon in brackets, then the part before
  // it.
  EXPECT_EQ(Read("game/PatchInfo.ini"),
            platform::Utf8ToAnsi("[CurrentRegion]\r\nRegionName=电信一区\r\nServerOrigionName=青龙:新\r\n"
                                 "ServerName=[新] 青龙\r\nServerVersion=1,2,3,4\r\nOpenTime=\r\n"
                                 "[Advertizement]\r\nOpen=2\r\n"));
}

TEST_F(PatchctlRegionsTest, SelectWithEmptyRegionTakesTheRecommendedListInTheCurrentDirectory) {
  ASSERT_EQ(Run({"regions", "select", "patchone2.ini", "", "白虎"}), 0) << Read("err.txt");
  // 白虎 has no extra addresses, yet a space still follows its address. The file is all ASCII, so it
  // is compared without conversion.
  EXPECT_EQ(Read("ipaddress.ini"), "7.7.7.7 \r\n[DownTime]\r\nDownTimeAddress=\r\n");
  EXPECT_NE(Read("PatchInfo.ini").find("RegionName=\r\n"), std::string::npos);
}

TEST_F(PatchctlRegionsTest, SelectOfAnUnknownPairFailsAndWritesNothing) {
  // An empty region name selects from the recommended list only, and 青龙:新 is not in it.
  EXPECT_NE(Run({"regions", "select", "patchone2.ini", "", "青龙:新"}), 0);  // in a region, not recommended
  EXPECT_NE(Run({"regions", "select", "patchone2.ini", "电信一区", "朱雀"}), 0);
  // Neither failed selection left either file behind.
  EXPECT_FALSE(Exists("ipaddress.ini"));
  EXPECT_FALSE(Exists("PatchInfo.ini"));
  EXPECT_NE(Read("err.txt").find("朱雀"), std::string::npos);
}

TEST_F(PatchctlRegionsTest, SelectIntoAMissingDirectoryFails) {
  // The error names ipaddress.ini, the file that cannot be written into the missing folder.
  EXPECT_NE(Run({"regions", "select", "patchone2.ini", "", "白虎", "--dir", "missing"}), 0);
  EXPECT_NE(Read("err.txt").find("ipaddress.ini"), std::string::npos);
}

// A PatchInfo.ini in UTF-16 cut short after half a code unit: the selection written into it
// reads back, key by key, and the file stays whole UTF-16.
TEST_F(PatchctlRegionsTest, SelectIntoAUtf16SettingsFileCutShortReadsBack) {
  // The bytes are a UTF-16 little-endian byte-order mark followed by one stray byte.
  Write("PatchInfo.ini", std::string("\xFF\xFE\x41", 3));
  // The second run must replace the keys the first one wrote, not append another section.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run({"regions", "select", "patchone2.ini", "电信一区", "青龙:新"}), 0) << Read("err.txt");
  }
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"RegionName", u"电信一区"}, {u"ServerOrigionName", u"青龙:新"}, {u"ServerName", u"[新] 青龙"},
      {u"ServerVersion", u"1,2,3,4"}};
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(platform::GetProfileString(u"CurrentRegion", key, u"<missing>", dir() / "PatchInfo.ini"), value)
        << platform::WideToUtf8(key);
  }
  EXPECT_EQ(platform::GetProfileString(u"Advertizement", u"Open", u"", dir() / "PatchInfo.ini"), u"2");
  const std::string bytes = Read("PatchInfo.ini");
  // An even length shows the stray odd byte was not kept.
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::u16string text;
  // Reading starts past the two-byte mark and joins each byte pair low byte first.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  EXPECT_EQ(text.find(u"[CurrentRegion]"), text.rfind(u"[CurrentRegion]")) << "the second run wrote no second section";
}

// A list of 1000 regions of 2047 empty names each (2 MB) is loaded within the limits, and the
// listing says what was left out.
TEST_F(PatchctlRegionsTest, ShowOfAHostileListSaysWhatWasCut) {
  // 1000 lists of 2047 names each make 2,047,000 names. Only 16384 load, so 2,030,616 are cut.
  std::string ini = "[RegionInfo]\nRegionNumber=1000\n";
  for (int i = 1; i <= 1000; ++i) ini += "[Region" + std::to_string(i) + "]\nlist=" + std::string(2047, ',') + "\n";
  Write("hostile.ini", ini);
  ASSERT_EQ(Run({"regions", "show", "hostile.ini"}), 0) << Read("err.txt");
  const std::string out = Read("out.txt");
  // rfind with start position 0 only matches at the start of the output, so the cut line must come
  // before "regions: 1000".
  EXPECT_EQ(out.rfind("cut: 2030616 servers not loaded (at most 512 per list, 16384 in all regions, 16777216 "
                     "characters of text in all servers)\nregions: 1000\n",
                     0),
            0u)
      << out.substr(0, 400);
  ASSERT_EQ(Run({"regions", "show", "hostile.ini", "--json"}), 0) << Read("err.txt");
  const nlohmann::json listing = nlohmann::json::parse(Read("out.txt"));
  // The JSON listing carries the same single cut report.
  EXPECT_EQ(listing["cut"].size(), 1u);
  ASSERT_EQ(Run({"regions", "show", "patchone2.ini", "--json"}), 0);
  // The normal list stays within every limit, so its listing has no "cut" key.
  EXPECT_FALSE(nlohmann::json::parse(Read("out.txt")).contains("cut")) << "nothing cut, nothing said";
}

// Publishers write lists with blanks after the commas. The reader trims the key names it is
// asked for, so " 二服Patch" finds the line 二服Patch; the names stay as the list gives them.
TEST_F(PatchctlRegionsTest, ShowFindsTheKeysOfNamesWithBlanksAfterTheCommas) {
  Write("spaced.ini", platform::Utf8ToAnsi(
                          "[RegionInfo]\r\nRegionNumber=1\r\n"
                          "[Region1]\r\nName=网通\r\nlist=一服, 二服,\t三服 \r\n"
                          "一服Patch=p1\r\n二服Patch=p2\r\n二服Address=2.2.2.2 3.3.3.3\r\n二服TestServer=1\r\n"
                          "三服Address=4.4.4.4\r\nDefaultServerVersion=1,0,0,9\r\n"
                          "[RecommendServer]\r\nlist=一服,  二服\r\n二服OpenTime=周五\r\n"));
  ASSERT_EQ(Run({"regions", "show", "spaced.ini", "--json"}), 0) << Read("err.txt");
  const nlohmann::json listing = nlohmann::json::parse(Read("out.txt"));
  struct Expected {
    std::string name, patchServer, address;
    int testServer;
  };
  const Expected expected[] = {
      {"一服", "p1", "", 0}, {" 二服", "p2", "2.2.2.2", 1}, {"\t三服", "", "4.4.4.4", 0}};
  const nlohmann::json& servers = listing["regions"][0]["servers"];
  ASSERT_EQ(servers.size(), 3u) << servers;  // the list's value is trimmed at its end: no fourth name
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(servers[i]["name"], expected[i].name);
    EXPECT_EQ(servers[i]["patchServer"], expected[i].patchServer);
    EXPECT_EQ(servers[i]["address"], expected[i].address);
    EXPECT_EQ(servers[i]["testServer"], expected[i].testServer);
    EXPECT_EQ(servers[i]["serverVersion"], "1,0,0,9");
  }
  EXPECT_EQ(servers[1]["extraAddresses"], nlohmann::json::array({"3.3.3.3"}));
  // Two blanks stay in the recommended name, and its OpenTime is still found under the trimmed
  // key.
  EXPECT_EQ(listing["recommended"][1]["name"], "  二服");
  EXPECT_EQ(listing["recommended"][1]["openTime"], "周五");
}

TEST_F(PatchctlRegionsTest, ShowOfAMissingFileFails) {
  // A list that cannot be read gives a nonzero exit.
  EXPECT_NE(Run({"regions", "show", "absent.ini"}), 0);
}

}  // namespace
