// The install record: what the writer makes reads back as itself, and a record from an untrusted
// server that is not exactly the format, or names what a player must never write, is refused
// with its line.
#include <gtest/gtest.h>

#include <string>

#include "store/install_record.h"
#include "store/object_codec.h"
#include "store/player_files.h"
#include "store/store_layout.h"

namespace store {
namespace {

// kHashB differs from kHashA, so a one-piece file given it no longer matches its piece.
const std::string kHashA(64, 'a');
const std::string kHashB = std::string(63, '0') + "1";

InstallRecord Sample() {
  InstallRecord record;
  record.version = 0x01000003;
  record.playerFiles = {"config.ini", "logs/*.log"};
  const Piece first{300, signing::Digest{1}, 120};
  const Piece second{200, signing::Digest{2}, 90};
  record.files = {{"bin/game.exe", 500, signing::Digest{3}, {first, second}},
                  {"zero.txt", 0, HashOfPiece({}), {}},
                  {"新/檔案.txt", 300, signing::Digest{1}, {first}}};
  record.entries = {{"MAPS/TOWN.MAP", 200, signing::Digest{2}, {second}}};
  return record;
}

TEST(InstallRecord, WhatIsWrittenReadsBackAsItselfAndNamesEachObjectOnce) {
  const InstallRecord record = Sample();
  const std::string text = FormatInstallRecord(record);
  const RecordParse parsed = ParseInstallRecord(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error << "\n" << text;
  EXPECT_EQ(parsed.record, record);
  EXPECT_EQ(FormatInstallRecord(parsed.record), text);
  // Each piece hash is listed once though Digest{1} backs two files; file hashes such as Digest{3}
  // are not objects, and the empty file adds none.
  EXPECT_EQ(ObjectsOf(record), (std::vector<signing::Digest>{signing::Digest{1}, signing::Digest{2}}));
}

TEST(InstallRecord, EveryMalformedOrUnsafeRecordIsRefusedByLine) {
  const std::string head = "autopatch-install-record 1\nversion\t1.0.0.3\n";
  const std::string piece = "piece\t10\t" + kHashA + "\t12\n";
  const std::string file = "file\t10\t" + kHashA + "\t";
  const std::string end1 = "end\t1\t0\t1\n";
  // A fault visible on its own line is reported there, as a 10-byte piece under a 5-byte file; a
  // file left short, 10 of 11, or two names that fold to one, is reported at the end line. 4194305
  // is one byte over 4 MiB.
  const struct {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"another header", "autopatch-install-record 2\n", 1},
      {"a version out of range", "autopatch-install-record 1\nversion\t1.0.0.256\n", 2},
      {"no end line", head + file + "a.txt\n" + piece, 5},
      {"text after the end", head + file + "a.txt\n" + piece + end1 + "x\n", 5},
      {"counts that differ", head + file + "a.txt\n" + piece + "end\t1\t0\t2\n", 5},
      {"pieces short of the size", head + "file\t11\t" + kHashA + "\ta.txt\n" + piece + end1, 5},
      {"pieces past the size", head + "file\t5\t" + kHashA + "\ta.txt\n" + piece + end1, 4},
      {"one piece with another hash", head + "file\t10\t" + kHashB + "\ta.txt\n" + piece + end1, 4},
      {"a piece larger than any cut", head + "file\t4194305\t" + kHashA + "\ta.txt\npiece\t4194305\t" + kHashA + "\t9\n" + end1, 4},
      {"a stored size beyond what zstd makes", head + file + "a.txt\npiece\t10\t" + kHashA + "\t999999\n" + end1, 4},
      {"an upper-case hash", head + "file\t10\t" + std::string(64, 'A') + "\ta.txt\n", 3},
      {"a name that climbs out", head + file + "../evil.txt\n" + piece + end1, 3},
      {"an absolute name", head + file + "/etc/passwd\n" + piece + end1, 3},
      {"a drive name", head + file + "C:/evil.txt\n" + piece + end1, 3},
      {"a backslash", head + file + "a\\b.txt\n" + piece + end1, 3},
      {"a launcher file", head + file + "curpatchinfo.dat\n" + piece + end1, 3},
      {"the store's work folder", head + file + ".autopatch-store/x\n" + piece + end1, 3},
      {"a name Windows refuses", head + file + "con.txt\n" + piece + end1, 3},
      {"files out of order", head + file + "b.txt\n" + piece + file + "a.txt\n" + piece, 5},
      {"two names Windows takes for one", head + file + "A.txt\n" + piece + file + "a.txt\n" + piece + "end\t2\t0\t2\n", 7},
      {"a pattern with a backslash", head + "player\tlogs\\*.log\n", 3},
      {"a pattern twice", head + "player\tx\nplayer\tx\n", 4},
      {"no line end", head + file + "a.txt", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordParse parsed = ParseInstallRecord(c.text);
    EXPECT_FALSE(parsed.ok());
    // rfind from position 0 tests that the error begins with the line prefix.
    EXPECT_EQ(parsed.error.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << parsed.error;
  }
}

// Decoding must fill the output exactly: a buffer one byte short or long fails, as does a byte
// after the compressed frame; MaxStoredBytes bounds the compressed size for a piece size.
TEST(InstallRecord, AnObjectIsUsedOnlyWhenItDecodesToExactlyItsPiecesSize) {
  const std::vector<std::uint8_t> piece(1000, 7);
  std::vector<std::uint8_t> stored = CompressObject(piece);
  std::vector<std::uint8_t> out(piece.size());
  ObjectDecoder decoder;
  EXPECT_TRUE(decoder.Decode(stored, out));
  EXPECT_EQ(out, piece);
  std::vector<std::uint8_t> shorter(piece.size() - 1), longer(piece.size() + 1);
  EXPECT_FALSE(decoder.Decode(stored, shorter));
  EXPECT_FALSE(decoder.Decode(stored, longer));
  stored.push_back(0);
  EXPECT_FALSE(decoder.Decode(stored, out)) << "bytes after the frame";
  EXPECT_LE(CompressObject(piece).size(), MaxStoredBytes(piece.size()));
}

TEST(StoreLayout, ObjectAndRecordNamesReadBackAndNothingElseDoes) {
  // The folder is the hex of the first hash byte, giving the 17-character prefix; a name must sit
  // in its own hash's folder, with no dot segments.
  const signing::Digest hash{0xab, 0xcd};
  const std::string name = ObjectName(hash);
  EXPECT_EQ(name.substr(0, 17), "store/objects/ab/");
  EXPECT_EQ(HashOfObjectName(name), hash);
  EXPECT_FALSE(HashOfObjectName("store/objects/cd/" + name.substr(17)));
  EXPECT_FALSE(HashOfObjectName("store/objects/ab/../" + name.substr(17)));
  // Each byte of the version becomes one decimal part; three parts, a leading zero, a suffix, a
  // part above 255 or letters make no record.
  EXPECT_EQ(RecordName(0x01000203), "store/records/1.0.2.3.rec");
  EXPECT_EQ(VersionOfRecordFile("1.0.2.3.rec"), 0x01000203u);
  for (const char* other : {"1.0.2.rec", "1.0.2.03.rec", "1.0.2.3.rec.tmp", "1.0.2.256.rec", "a.b.c.d.rec"}) {
    EXPECT_FALSE(VersionOfRecordFile(other)) << other;
  }
}

// Case is ignored, and * and ? stop at a slash, so *.ini does not reach into bin/; ? takes exactly
// one character.
TEST(PlayerFiles, PatternsMatchWithinOneFolderWithoutRegardToCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"config.ini", "CONFIG.INI", true},     {"logs/*.log", "logs/today.log", true},
      {"logs/*.log", "logs/old/a.log", false}, {"*.ini", "bin/config.ini", false},
      {"bin/?.dat", "bin/a.dat", true},        {"bin/?.dat", "bin/ab.dat", false},
      {"*", "readme.txt", true},               {"用户/*.cfg", "用户/设置.CFG", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace store
