/*
 * Tests the profile (INI) helpers. GetProfileString and GetProfileInt read one value from a file,
 * and ProfileFile::Load followed by GetString or GetInt must give the same answer.
 * WriteProfileString and WriteProfileStrings change one key and keep every other line, the line
 * endings and the file's encoding: the ANSI code page, UTF-8 with a mark, or UTF-16 little-endian
 * with a mark. File names such as "case.ini" are given bare, and the Sandbox's Write and Read
 * handle the same files. Further cases cover defaults, read-only files, leftover temporaries and
 * writers on several threads.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace {

using platform::GetProfileInt;
using platform::GetProfileString;
using platform::WriteProfileString;

// The text is converted through WideToAnsi, so these bytes are in the ANSI code page that the
// other tests call GBK.
std::string Gbk(std::u16string_view text) { return platform::WideToAnsi(text); }

// Builds UTF-16 little-endian bytes after the FF FE mark, with each code unit written low byte
// first: u'A' (0x0041) gives 0x41 then 0x00.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

class ProfileTest : public testsupport::Sandbox {};

struct ReadCase {
  const char* name;
  std::string file;  // bytes on disk
  std::u16string section;
  std::u16string key;
  std::u16string expected;
  // This is the buffer size in characters, and one of them is not given to the value: a buffer of
  // 4 cuts "abcdef" to "abc".
  std::size_t bufferChars = 2048;
};

// Section and key names match without regard to case and with blanks trimmed, both in the file and
// in the request. One matching pair of outer quotes or apostrophes is dropped, and the first of
// two equal keys wins. A value runs from the first "=", and blanks inside a name are kept. Comment
// lines and keys before any section are never found.
TEST_F(ProfileTest, ReadsValuesByTheProfileRules) {
  const std::vector<ReadCase> cases = {
      {"plain", "[PatchInfo]\r\nIP=patch.example.net\r\n", u"PatchInfo", u"IP", u"patch.example.net"},
      {"names ignore case", "[patchinfo]\nip=h\n", u"PATCHINFO", u"Ip", u"h"},
      {"blanks trimmed", "  [ Sec ]  \n  Key  =  two words \t\n", u"Sec", u"Key", u"two words"},
      {"matching quotes dropped", "[S]\nK=\" padded \"\n", u"S", u"K", u" padded "},
      {"single quote kept", "[S]\nK=\"open\n", u"S", u"K", u"\"open"},
      {"matching apostrophes dropped", "[S]\nK=' padded '\n", u"S", u"K", u" padded "},
      {"unlike quotes kept", "[S]\nK='mixed\"\n", u"S", u"K", u"'mixed\""},
      {"one pair only", "[S]\nK=\"'both'\"\n", u"S", u"K", u"'both'"},
      {"first of two keys", "[S]\nK=1\nK=2\n", u"S", u"K", u"1"},
      {"key of another section", "[A]\nK=a\n[B]\nK=b\n", u"B", u"K", u"b"},
      {"value holds =", "[S]\nK=a=b\n", u"S", u"K", u"a=b"},
      {"key asked for with blanks", "[S]\nK2=v\n", u"S", u" K2 \t", u"v"},
      {"section asked for with blanks", "[S]\nK=v\n", u"\t S ", u"K", u"v"},
      {"blank inside a name kept", "[S]\nA B=v\n", u"S", u"AB", u"default"},
      {"comment is no key", "[S]\n;K=x\n", u"S", u"K", u"default"},
      {"key before any section", "K=x\n[S]\n", u"S", u"K", u"default"},
      {"missing section", "[S]\nK=x\n", u"T", u"K", u"default"},
      {"missing key", "[S]\nK=x\n", u"S", u"L", u"default"},
      {"empty value", "[S]\nK=\n", u"S", u"K", u""},
      {"cut to buffer", "[S]\nK=abcdef\n", u"S", u"K", u"abc", 4},
      {"no line end at the end", "[S]\nK=last", u"S", u"K", u"last"},
      {"GBK text", Gbk(u"[当前区]\r\n区名=电信一区\r\n"), u"当前区", u"区名", u"电信一区"},
      {"UTF-8 with mark", "\xEF\xBB\xBF[S]\nK=" + platform::WideToUtf8(u"网通二区") + "\n", u"S", u"K", u"网通二区"},
      {"UTF-16 with mark", Utf16Le(u"[S]\r\nK=精英测试服\r\n"), u"S", u"K", u"精英测试服"},
  };
  // Each case is checked through both the one-call reader and a loaded ProfileFile, so the two
  // readers must agree.
  for (const ReadCase& c : cases) {
    Write("case.ini", c.file);
    EXPECT_EQ(GetProfileString(c.section, c.key, u"default", "case.ini", c.bufferChars), c.expected) << c.name;
    platform::ProfileFile parsed = platform::ProfileFile::Load("case.ini");
    EXPECT_EQ(parsed.GetString(c.section, c.key, u"default", c.bufferChars), c.expected) << c.name;
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultWithoutTrailingBlanks) {
  // When the file is missing, the default loses its trailing blanks, and a buffer of 5 cuts
  // "fallback" to "fall".
  EXPECT_EQ(GetProfileString(u"S", u"K", u"fallback  ", "none.ini"), u"fallback");
  EXPECT_EQ(GetProfileString(u"S", u"K", u"fallback", "none.ini", 5), u"fall");
  EXPECT_EQ(GetProfileInt(u"S", u"K", 7, "none.ini"), 7);
  // Reading must not create the file.
  EXPECT_FALSE(Exists("none.ini"));
}

TEST_F(ProfileTest, ReadsIntegersByTheProfileRules) {
  // Leading decimal digits are read and the rest is ignored, 0x or 0X starts hex, outer quotes are
  // dropped, and text with no digits gives 0. 4294967297 is 2^32 + 1 and gives 1, so the value is
  // kept to its low 32 bits.
  const std::vector<std::pair<std::string, int>> cases = {
      {"42", 42},
      {"  17  ", 17},
      {"12abc", 12},
      {"abc", 0},
      {"-5", -5},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0xZ", 0},
      {"\"8\"", 8},
      {"4294967297", 1},
      {"", 99 /* an empty value reads as missing */},
  };
  for (const auto& [value, expected] : cases) {
    Write("int.ini", "[S]\nK=" + value + "\n");
    EXPECT_EQ(GetProfileInt(u"S", u"K", 99, "int.ini"), expected) << value;
    EXPECT_EQ(platform::ProfileFile::Load("int.ini").GetInt(u"S", u"K", 99), expected) << value;
  }
  // After the loop int.ini holds only "K=", so a key it lacks must still give the default.
  EXPECT_EQ(GetProfileInt(u"S", u"Missing", 99, "int.ini"), 99);
}

struct WriteCase {
  const char* name;
  std::string before;
  std::u16string section;
  std::u16string key;
  std::u16string value;
  std::string after;
};

// A key matched without regard to case keeps its stored spelling ("k" rewrites the line K=old). A
// new key goes after the section's last key and before a blank line. A new section is added at the
// end, using the file's own line ending. A last line with no line end gets one before anything is
// added, and bytes that do not decode are copied unchanged.
TEST_F(ProfileTest, WritesKeepEveryOtherLine) {
  const std::vector<WriteCase> cases = {
      {"replace in place", "; top\r\n[S]\r\nA=1\r\nK=old\r\nB=2\r\n", u"S", u"k", u"new",
       "; top\r\n[S]\r\nA=1\r\nK=new\r\nB=2\r\n"},
      {"add key to section", "[S]\nA=1\n\n[T]\nB=2\n", u"s", u"K", u"v", "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
      {"add key to last section", "[S]\nA=1", u"S", u"K", u"v", "[S]\nA=1\nK=v\n"},
      {"append section", "[S]\r\nA=1\r\n", u"New", u"K", u"v", "[S]\r\nA=1\r\n[New]\r\nK=v\r\n"},
      {"append after last line without end", "[S]\nA=1", u"New", u"K", u"v", "[S]\nA=1\n[New]\nK=v\n"},
      {"empty value", "[S]\nK=x\n", u"S", u"K", u"", "[S]\nK=\n"},
      {"undecodable bytes elsewhere kept", "[S]\nX=\x81\xFF\nK=1\n", u"S", u"K", u"2", "[S]\nX=\x81\xFF\nK=2\n"},
      {"GBK file", Gbk(u"[当前区]\r\n区名=旧\r\n"), u"当前区", u"区名", u"电信一区",
       Gbk(u"[当前区]\r\n区名=电信一区\r\n")},
      {"UTF-8 file", "\xEF\xBB\xBF[S]\nK=a\n", u"S", u"K", u"网通",
       "\xEF\xBB\xBF[S]\nK=" + platform::WideToUtf8(u"网通") + "\n"},
      {"UTF-16 file", Utf16Le(u"[S]\r\nK=a\r\n"), u"S", u"L", u"服", Utf16Le(u"[S]\r\nK=a\r\nL=服\r\n")},
  };
  for (const WriteCase& c : cases) {
    Write("w.ini", c.before);
    ASSERT_TRUE(WriteProfileString(c.section, c.key, c.value, "w.ini")) << c.name;
    EXPECT_EQ(Read("w.ini"), c.after) << c.name;
  }
}

// A UTF-16 file cut short in the middle of a code unit: the stray byte holds no character and
// must not shift what is written after it, so every value written reads back, each one as well
// after the writes that follow it.
TEST_F(ProfileTest, Utf16FileWithAnOddByteStaysReadableAcrossWrites) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"mark and one byte", std::string("\xFF\xFE\x41", 3)},
      {"a section, then half a unit", Utf16Le(u"[S]\r\nA=1\r\n") + "\x42"},
      {"last line without end, then half a unit", Utf16Le(u"[S]\r\nA=1") + "\x0D"},
  };
  const std::vector<std::pair<std::u16string, std::u16string>> writes = {
      {u"RegionName", u"电信一区"}, {u"ServerName", u"[新] 青龙"}, {u"A", u"2"}};
  for (const auto& [name, before] : cases) {
    Write("cut.ini", before);
    for (std::size_t i = 0; i < writes.size(); ++i) {
      ASSERT_TRUE(WriteProfileString(u"S", writes[i].first, writes[i].second, "cut.ini")) << name;
      // After each write every earlier value is read again, so a later write that shifted the
      // bytes after the stray byte would show up here.
      for (std::size_t j = 0; j <= i; ++j) {
        EXPECT_EQ(GetProfileString(u"S", writes[j].first, u"?", "cut.ini"), writes[j].second)
            << name << ", after write " << i;
      }
    }
    // An even size means the stray byte is gone after the writes.
    EXPECT_EQ(Read("cut.ini").size() % 2, 0u) << name << ": the file holds whole UTF-16 units";
  }
}

TEST_F(ProfileTest, WritingCreatesAMissingFileInTheAnsiCodePage) {
  // The file does not exist yet; the first write creates it with its section, and the second adds
  // to that section.
  ASSERT_TRUE(WriteProfileString(u"当前区", u"RegionName", u"电信一区", "new.ini"));
  ASSERT_TRUE(WriteProfileString(u"当前区", u"ServerName", u"精英", "new.ini"));
  // A file the writes create uses the ANSI code page and \r\n line ends.
  EXPECT_EQ(Read("new.ini"), Gbk(u"[当前区]\r\nRegionName=电信一区\r\nServerName=精英\r\n"));
  EXPECT_EQ(GetProfileString(u"当前区", u"regionname", u"", "new.ini"), u"电信一区");
}

// Keys written together end as the same keys written one after another, whatever the file held.
TEST_F(ProfileTest, KeysWrittenTogetherEndAsWrittenOneByOne) {
  // The batch repeats section S under the spelling "s", writes key A twice and ends with an empty
  // value, so it must keep the same rules as writes made one at a time.
  const std::vector<platform::ProfileValue> values = {
      {u"S", u"A", u"1"}, {u"New", u"K", u"网通"}, {u"s", u"b", u"2"}, {u"S", u"A", u"again"}, {u"New", u"L", u""}};
  const std::vector<std::pair<const char*, std::optional<std::string>>> starts = {
      {"no file", std::nullopt},
      {"sections of its own", "; top\r\n[T]\r\nX=1\r\n[S]\r\nB=old\r\n"},
      {"UTF-16 file", Utf16Le(u"[S]\r\nA=0\r\n")},
  };
  for (const auto& [name, before] : starts) {
    for (const char* file : {"together.ini", "one-by-one.ini"}) {
      // Both files are erased and then given the same start, so every start begins fresh.
      platform::EraseFile(dir() / platform::PathFromUtf8(file));
      if (before) Write(file, *before);
    }
    ASSERT_TRUE(platform::WriteProfileStrings(values, "together.ini")) << name;
    for (const platform::ProfileValue& value : values) {
      ASSERT_TRUE(WriteProfileString(value.section, value.key, value.value, "one-by-one.ini")) << name;
    }
    EXPECT_EQ(Read("together.ini"), Read("one-by-one.ini")) << name;
  }
}

TEST_F(ProfileTest, ReadOnlyFileIsNotRewrittenAndNoTemporaryIsLeft) {
  Write("ro.ini", "[S]\nK=1\n");
  ASSERT_TRUE(platform::SetReadOnly(dir() / "ro.ini"));
  // The write fails and the read-only file keeps its old bytes.
  EXPECT_FALSE(WriteProfileString(u"S", u"K", u"2", "ro.ini"));
  EXPECT_EQ(Read("ro.ini"), "[S]\nK=1\n");
  ASSERT_TRUE(WriteProfileString(u"S", u"K", u"2", "rw.ini"));
#ifdef _WIN32
  ASSERT_TRUE(WriteProfileString(u"S", u"K", u"3", "rw.ini"));  // Windows files have no permission bits
#else
  namespace fs = std::filesystem;
  const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(dir() / "rw.ini", privateFile);
  ASSERT_TRUE(WriteProfileString(u"S", u"K", u"3", "rw.ini"));
  // On POSIX the rewrite must keep the owner-only permissions.
  EXPECT_EQ(fs::status(dir() / "rw.ini").permissions(), privateFile) << "a rewrite keeps the permissions";
#endif
  auto entries = platform::ListDirectory(dir());
  ASSERT_TRUE(entries);
  // Only ro.ini and rw.ini may remain; anything more is a temporary left behind by a failed or a
  // finished write.
  EXPECT_EQ(entries->size(), 2u) << "a temporary file was left behind";
}

// The settings file is written from more than one thread (the window's and the session's); each
// write reads the file, changes one line and writes it back, and none may undo another's.
TEST_F(ProfileTest, WritesFromSeveralThreadsAreNotLost) {
  // 4 threads each write 40 different keys, 160 keys in all, into one section of one file.
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 40;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int k = 0; k < kKeysEach; ++k) {
        std::u16string key = platform::Utf8ToWide("K" + std::to_string(t) + "_" + std::to_string(k));
        // The result is not checked here; a write lost to another thread's read and rewrite shows
        // up in the count below.
        WriteProfileString(u"S", key, u"v", "shared.ini");
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  platform::ProfileFile file = platform::ProfileFile::Load("shared.ini");
  int missing = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysEach; ++k) {
      std::u16string key = platform::Utf8ToWide("K" + std::to_string(t) + "_" + std::to_string(k));
      if (file.GetString(u"S", key, u"") != u"v") ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
