/*
 * Tests the gate that decides whether the game may start. ReadVersionGateInput gathers the
 * installed version from curpatchinfo.dat and the server version and opening time as raw text from
 * the CurrentRegion section of PatchInfo.ini. ParseServerVersion turns the text "a,b,c,d" into one
 * packed number. CheckVersions compares the two and returns nothing when the game may start, or
 * else the message that says why it may not.
 */
#include "app/version_gate.h"

#include <gtest/gtest.h>

#include "engine/installed_version.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

// Packs the parts one byte each, first part highest, so Packed(1,0,0,2) is 0x01000002. Each part
// is cast before shifting because 200 << 24 is 3355443200, which does not fit in an int.
constexpr std::uint32_t Packed(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

// Blanks around a part are allowed. The text is refused for a wrong number of parts, an empty
// part, a value above 255, a sign, dots, trailing letters or a part written with four digits.
TEST(ParseServerVersionTest, TakesExactlyFourSmallNumbers) {
  const std::pair<std::u16string, std::optional<std::uint32_t>> cases[] = {
      {u"1,0,0,1", Packed(1, 0, 0, 1)},
      {u" 1, 0 ,0,\t1 ", Packed(1, 0, 0, 1)},  // as a region list with blanks after commas gives it
      {u"255,255,255,255", Packed(255, 255, 255, 255)},
      {u"200,0,0,0", Packed(200, 0, 0, 0)},
      {u"", std::nullopt},
      {u"1,0,0", std::nullopt},
      {u"1,0,0,1,5", std::nullopt},
      {u"1,,0,1", std::nullopt},
      {u"1,0,0,256", std::nullopt},
      {u"-1,0,0,1", std::nullopt},
      {u"1.0.0.1", std::nullopt},
      {u"1,0,0,1a", std::nullopt},
      {u"0001,0,0,1", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(app::ParseServerVersion(text), expected) << platform::WideToUtf8(text);
}

// Both versions are compared as unsigned packed numbers.
TEST(CheckVersionsTest, PassesOnlyEqualVersionsAndSaysWhyOtherwise) {
  const std::u16string older = app::kClientOlderMessage;
  const std::u16string newer = app::ClientNewerMessage(u"12月1日 10:00");
  const std::u16string unreadable = app::kServerVersionUnreadableMessage;
  struct Case {
    std::optional<std::uint32_t> installed;
    std::u16string server;
    std::optional<std::u16string> refusal;  // nullopt: the game may start
  };
  const Case cases[] = {
      {Packed(1, 0, 0, 1), u"1,0,0,1", std::nullopt},
      {Packed(1, 0, 0, 2), u"1,0,0,1", newer},
      {Packed(1, 0, 0, 1), u"1,0,1,0", older},
      {Packed(200, 0, 0, 0), u"1,0,0,1", newer},  // compared unsigned: 200 is newer, not negative
      {Packed(1, 0, 0, 1), u"200,0,0,0", older},
      {std::nullopt, u"1,0,0,1", older},  // curpatchinfo.dat missing or short
      {Packed(0, 0, 0, 0), u"", older},
      {Packed(1, 0, 0, 1), u"1,0,0", unreadable},
      {Packed(1, 0, 0, 1), u"1,0,0,256", unreadable},  // a part above 255 is no lower version
      {Packed(1, 0, 0, 1), u"1,0,0,1 beta", unreadable},
      {Packed(1, 0, 0, 1), u"1,0,0,1,0", unreadable},
      {std::nullopt, u"1,0,0,300", unreadable},
      {Packed(1, 0, 0, 1), u"  ", older},
  };
  for (const Case& c : cases) {
    // The opening time only matters for the message shown when the client is newer.
    EXPECT_EQ(app::CheckVersions({c.installed, c.server, u"12月1日 10:00"}), c.refusal) << platform::WideToUtf8(c.server);
  }
}

TEST(CheckVersionsTest, NewerClientMessageNamesTheOpeningTime) {
  // The opening time is placed inside the sentence, which keeps a CRLF line break after its first
  // part.
  EXPECT_EQ(platform::WideToUtf8(app::ClientNewerMessage(u"12月1日 10:00")),
            "您现在的游戏版本高于服务器版本，所以您现在暂时无法登陆服务器，服务器\r\n"
            "将会于12月1日 10:00进行版本更新，更新完成后您将可以正常进行游戏。");
}

class VersionGateInputTest : public testsupport::Sandbox {};

TEST_F(VersionGateInputTest, ReadsTheInstalledVersionAndTheEnteredServer) {
  ASSERT_TRUE(engine::WriteInstalledVersion(dir() / "curpatchinfo.dat", Packed(1, 0, 0, 2)));
  // Both values go into the CurrentRegion section of PatchInfo.ini, and both come back as written
  // without being parsed.
  platform::WriteProfileString(u"CurrentRegion", u"ServerVersion", u"1,0,0,1", dir() / "PatchInfo.ini");
  platform::WriteProfileString(u"CurrentRegion", u"OpenTime", u"明天 08:00", dir() / "PatchInfo.ini");
  app::VersionGateInput input = app::ReadVersionGateInput(dir());
  EXPECT_EQ(input.installed, Packed(1, 0, 0, 2));
  EXPECT_EQ(input.serverVersion, u"1,0,0,1");
  EXPECT_EQ(input.openTime, u"明天 08:00");
}

TEST_F(VersionGateInputTest, AShortOrMissingVersionFileIsNoVersion) {
  EXPECT_EQ(app::ReadVersionGateInput(dir()).installed, std::nullopt);
  // Three bytes are too short to hold a version.
  Write("curpatchinfo.dat", std::string(3, '\xff'));
  EXPECT_EQ(app::ReadVersionGateInput(dir()).installed, std::nullopt);
  Write("curpatchinfo.dat", std::string(4, '\xff'));
  // Bytes that are all 0xff still give 0, so the result is not simply those bytes read as an
  // integer.
  EXPECT_EQ(app::ReadVersionGateInput(dir()).installed, 0u) << "four bytes are version 0,0,0,0";
}

}  // namespace
