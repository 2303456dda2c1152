// What a name must be so that every player's system holds it: the judge of one name (and its
// words), the publisher's judges of a tree's names, the key under which Windows finds a file, and
// the names of one list that Windows takes for one.
#include "names/portable_name.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace names {
namespace {

std::string Shown(std::u16string_view name) { return platform::WideToUtf8(name); }

struct JudgeCase {
  std::u16string name;
  std::optional<NameRule> rule;  // nullopt: every system holds it
  std::u16string component = {};  // the part named, for a rule of a part
};

void ExpectJudged(const JudgeCase& c, const std::optional<NameProblem>& problem) {
  SCOPED_TRACE(Shown(c.name));
  ASSERT_EQ(problem.has_value(), c.rule.has_value()) << (problem ? problem->Text() : "accepted");
  if (!problem) return;
  EXPECT_EQ(problem->rule, *c.rule) << problem->Text();
  EXPECT_EQ(problem->component, c.component) << problem->Text();
  if (!c.component.empty() && c.rule != NameRule::kControlCharacter) {  // controls are shown as \xNN
    EXPECT_NE(problem->Text().find("\"" + Shown(c.component) + "\""), std::string::npos) << problem->Text();
  }
}

TEST(PortableName, EachRuleNamesThePartAtFault) {
  using R = NameRule;
  const std::u16string longFile(253, u'a');
  const std::u16string longFolder(255, u'b');
  const JudgeCase cases[] = {
      // Device names, in any case, with or without an extension, in any folder.
      {u"bin/nul.txt", R::kDeviceName, u"nul.txt"},
      {u"aux.dat", R::kDeviceName, u"aux.dat"},
      {u"COM1.log", R::kDeviceName, u"COM1.log"},
      {u"bin/CON", R::kDeviceName, u"CON"},
      {u"conin$", R::kDeviceName, u"conin$"},
      {u"CONOUT$.txt", R::kDeviceName, u"CONOUT$.txt"},
      {u"LPT1", R::kDeviceName, u"LPT1"},
      {u"NUL.TXT", R::kDeviceName, u"NUL.TXT"},
      {u"AUX.DAT", R::kDeviceName, u"AUX.DAT"},
      {u"UI\\COM1.PNG", R::kDeviceName, u"COM1.PNG"},
      {u"datas/NUL.TXT", R::kDeviceName, u"NUL.TXT"},
      {u"prn.tar.gz", R::kDeviceName, u"prn.tar.gz"},
      {u"com0", R::kDeviceName, u"com0"},
      {u"lpt9.x", R::kDeviceName, u"lpt9.x"},
      {u"COM\u00B9", R::kDeviceName, u"COM\u00B9"},
      {u"lpt\u00B3.txt", R::kDeviceName, u"lpt\u00B3.txt"},
      {u"NUL .txt", R::kDeviceName, u"NUL .txt"},
      {u"con/readme.txt", R::kDeviceName, u"con"},
      {u"COM\u2074", std::nullopt},  // only the superscripts 1-3 are device digits
      {u"COM10", std::nullopt},
      {u"console.txt", std::nullopt},
      {u"nulx.txt", std::nullopt},
      {u"LPT", std::nullopt},
      {u"x.nul", std::nullopt},
      {u"aux_data/a.dat", std::nullopt},
      // Characters Windows keeps out of names, and control characters.
      {u"a<b", R::kReservedCharacter, u"a<b"},
      {u"dir/a>b", R::kReservedCharacter, u"a>b"},
      {u"a\"b", R::kReservedCharacter, u"a\"b"},
      {u"a|b", R::kReservedCharacter, u"a|b"},
      {u"a*b", R::kReservedCharacter, u"a*b"},
      {u"bin/wh?at", R::kReservedCharacter, u"wh?at"},
      {u"c:d/e", R::kAbsolute},  // a drive
      {u"dir/c:d", R::kReservedCharacter, u"c:d"},
      {u"a\x01" u"b", R::kControlCharacter, u"a\x01" u"b"},
      {u"tab\tname", R::kControlCharacter, u"tab\tname"},
      {u"del\x7F", R::kControlCharacter, u"del\x7F"},
      {u"bad\xD800pair", R::kBrokenText, u"bad\xD800pair"},
      {u"bad\xDC00", R::kBrokenText, u"bad\xDC00"},
      {u"ok\xD83D\xDE00.png", std::nullopt},  // a whole pair
      // Trailing dots and spaces, which Windows drops.
      {u"bin/trail.", R::kTrailingDotOrSpace, u"trail."},
      {u"TRAIL.", R::kTrailingDotOrSpace, u"TRAIL."},
      {u"space /a.dat", R::kTrailingDotOrSpace, u"space "},
      {u"a...", R::kTrailingDotOrSpace, u"a..."},
      {u" lead.dat", std::nullopt},
      {u".hidden", std::nullopt},
      // The shape of the name.
      {u"", R::kEmpty},
      {u"/a.dat", R::kAbsolute},
      {u"\\a.dat", R::kAbsolute},
      {u"a//b", R::kEmptyComponent},
      {u"a/", R::kEmptyComponent},
      {u"a/./b", R::kDotComponent, u"."},
      {u"../a", R::kDotComponent, u".."},
      {u"a\\..\\b", R::kDotComponent, u".."},
      // Lengths: bytes of UTF-8; a file leaves room for ".p".
      {longFile, std::nullopt},
      {longFile + u"a", R::kComponentTooLong, longFile + u"a"},
      {longFolder + u"/a", std::nullopt},
      {longFolder + u"b/a", R::kComponentTooLong, longFolder + u"b"},
      {std::u16string(84, u'\u6587'), std::nullopt},  // 252 bytes
      {std::u16string(85, u'\u6587'), R::kComponentTooLong, std::u16string(85, u'\u6587')},
      // Names every system holds.
      {u"bin/p%41.txt", std::nullopt},
      {u"bin/pA.txt", std::nullopt},
      {u"bin/trail", std::nullopt},
      {u"bin/\u03A9.dat", std::nullopt},
      {u"bin/wh#at", std::nullopt},
      {u"a b+c;d=e&f,g'h!(i)[j]{k}~l@m$n.txt", std::nullopt},
      {u"\u65B0/\u6A94\u6848.txt", std::nullopt},
      {u"bin/Back\\slash", std::nullopt},  // from a server "\" separates folders
  };
  for (const JudgeCase& c : cases) ExpectJudged(c, JudgePortableName(c.name));
}

TEST(PortableName, ProblemsSayTheRuleInWords) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"bin/nul.txt",
       "\"nul.txt\" is the device NUL on Windows (with any extension, in any case): no file can have that name there"},
      {u"COM\u00B2.log", "\"COM\u00B2.log\" is the device COM\u00B2 on Windows"},
      {u"bin/wh?at", "\"wh?at\" holds \"?\", which Windows does not allow in a name (none of < > : \" | ? *)"},
      {u"bin/trail.", "\"trail.\" ends in a dot, which Windows drops: there it names another file"},
      {u"x /y", "\"x \" ends in a space"},
      {u"a\x01" u"b", "\"a\\x01b\" holds the control character U+0001"},
      {u"../a", "\"..\" is no file or folder name"},
  };
  for (const auto& [name, words] : cases) {
    const auto problem = JudgePortableName(name);
    ASSERT_TRUE(problem) << Shown(name);
    EXPECT_NE(problem->Text().find(words), std::string::npos) << problem->Text();
  }
}

// A publisher's tree on Linux: "/" alone separates, so a backslash is a character of a name.
TEST(PortableName, TreeNamesRefuseABackslashInsideAName) {
  const JudgeCase cases[] = {
      {u"bin/Back\\slash", NameRule::kBackslash, u"Back\\slash"},
      {u"a\\b/c.dat", NameRule::kBackslash, u"a\\b"},
      {u"bin/back/slash", std::nullopt},
      {u"bin/aux.dat", NameRule::kDeviceName, u"aux.dat"},
      {u"bin/trail.", NameRule::kTrailingDotOrSpace, u"trail."},
  };
  for (const JudgeCase& c : cases) ExpectJudged(c, JudgeTreeName(c.name));
  EXPECT_EQ(JudgeTreeName(u"bin/Back\\slash")->Text(), "\"Back\\slash\" holds a backslash, which players take for a folder separator");
}

TEST(PortableName, PublishedItemNamesLeaveRoomForTheGameFolder) {
  const std::u16string longest = u"dir/" + std::u16string(kMaxItemNameChars - 4, u'x');
  const JudgeCase cases[] = {
      {longest, std::nullopt},
      {longest + u"x", NameRule::kNameTooLong},
      {u"bin/Back\\slash", NameRule::kBackslash, u"Back\\slash"},
  };
  for (const JudgeCase& c : cases) ExpectJudged(c, JudgePublishedItemName(c.name));
  EXPECT_EQ(kMaxItemNameChars + kDownloadSuffixChars + 77, 257u);  // the resume record's longest path
}

TEST(PortableName, WindowsNameKeyFoldsAsNtfsDoes) {
  const std::pair<std::u16string, std::u16string> same[] = {
      {u"bin/\u03A9.dat", u"bin/\u03C9.dat"},  // Ω ω
      {u"\u0411", u"\u0431"},                  // Б б
      {u"\uFF38", u"\uFF58"},                  // Ｘ ｘ
      {u"\u00C0\u00FF", u"\u00E0\u0178"},      // À ÿ / à Ÿ
      {u"\u0100\u0101", u"\u0101\u0100"},      // Latin Extended-A pairs
      {u"bin/trail.", u"bin/trail"},
      {u"bin/trail. .", u"BIN/TRAIL"},
      {u"Bin\\Back\\slash", u"bin/back/slash"},
      {u"a//b", u"a/b"},
      {u"a/./b", u"A/B"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(WindowsNameKey(a), WindowsNameKey(b)) << Shown(a) << " / " << Shown(b);
  const std::pair<std::u16string, std::u16string> apart[] = {
      {u"\u00DF", u"SS"},                       // ß has no one-unit upper case
      {u"\xD801\xDC28", u"\xD801\xDC00"},       // beyond the BMP: a pair is never folded
      {u"bin/p%41.txt", u"bin/pA.txt"},
      {u"a.b", u"ab"},
  };
  for (const auto& [a, b] : apart) EXPECT_NE(WindowsNameKey(a), WindowsNameKey(b)) << Shown(a) << " / " << Shown(b);
  EXPECT_EQ(WindowsNameKey(u"bin/\u03C9.dat"), u"BIN/\u03A9.DAT");
}

TEST(PortableName, CollisionsAreFoundAgainstTheFirstName) {
  using K = NameCollision::Kind;
  struct Case {
    std::vector<std::u16string> names;
    std::vector<NameCollision> expected;
  };
  const Case cases[] = {
      {{u"bin/\u03A9.dat", u"bin/\u03C9.dat"}, {{0, 1, K::kSameFile}}},
      {{u"bin/trail", u"bin/other", u"bin/trail."}, {{0, 2, K::kSameFile}}},
      {{u"bin/Back\\slash", u"bin/back/slash"}, {{0, 1, K::kSameFile}}},
      {{u"a.dat", u"A.DAT", u"a.DAT"}, {{0, 1, K::kSameFile}, {0, 2, K::kSameFile}}},
      {{u"bin", u"BIN/x.dat"}, {{0, 1, K::kFileAndFolder}}},
      {{u"Data/a/b.dat", u"data/A"}, {{0, 1, K::kFileAndFolder}}},
      {{u"bin/p%41.txt", u"bin/pA.txt", u"bin/a", u"bin/b/a"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<NameCollision> found = FindNameCollisions(c.names);
    ASSERT_EQ(found.size(), c.expected.size()) << Shown(c.names.empty() ? u"" : c.names[0]);
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].first, c.expected[i].first);
      EXPECT_EQ(found[i].second, c.expected[i].second);
      EXPECT_EQ(found[i].kind, c.expected[i].kind);
    }
  }
  const NameCollision collision{0, 1, K::kSameFile};
  EXPECT_EQ(collision.Text(u"bin/\u03A9.dat", u"bin/\u03C9.dat"),
            "Windows takes \"bin/\u03C9.dat\" for \"bin/\u03A9.dat\" (names that differ only in case, or in dots "
            "and spaces at their ends, are one file there)");
  const NameCollision folder{0, 1, K::kFileAndFolder};
  EXPECT_NE(folder.Text(u"bin", u"BIN/x.dat").find("\"bin\" and \"BIN/x.dat\""), std::string::npos);
}

}  // namespace
}  // namespace names
