// patchctl pack, run as a program on small packs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "platform/path_text.h"
#include "support/child_process.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

// Runs the built patchctl inside the sandbox. Both output file arguments name out.txt, so out()
// reads back whatever the run printed there.
class PackCommandTest : public testsupport::Sandbox {
 protected:
  // Runs patchctl with the arguments; returns its exit code, its output in out().
  int Patchctl(const std::string& arguments) {
    return testsupport::RunProgram(testsupport::BuiltProgram("patchctl"), testsupport::SplitWords(arguments), "out.txt",
                                   "out.txt");
  }
  std::string out() { return Read("out.txt"); }
};

TEST_F(PackCommandTest, ListsEntriesInIndexOrderAsJson) {
  Write("src/新/檔案.dat", "gbk");
  Write("src/a.txt", "abc");
  ASSERT_EQ(Patchctl("pack build src pack"), 0) << out();
  ASSERT_EQ(Patchctl("pack list pack --json"), 0) << out();
  const nlohmann::json listed = nlohmann::json::parse(out());
  EXPECT_EQ(listed["nameAreaSize"], 18);
  ASSERT_EQ(listed["entries"].size(), 2u);
  EXPECT_EQ(listed["entries"][0]["name"], "A.TXT");  // hash 1108 sorts first
  EXPECT_EQ(listed["entries"][1], nlohmann::json({{"name", "新\\檔案.DAT"}, {"hash", 15732}, {"size", 3},
                                                  {"offset", 3}, {"nameOffset", 6}}));
}

// nlohmann::json keeps object keys sorted once parsed, so the key order is taken from the raw text
// instead. The pattern matches only runs of letters in quotes followed by a colon, which no value
// here is.
TEST_F(PackCommandTest, ListJsonPrintsKeysInTheDocumentedOrder) {
  Write("src/a.txt", "abc");
  ASSERT_EQ(Patchctl("pack build src pack"), 0) << out();
  ASSERT_EQ(Patchctl("pack list pack --json"), 0) << out();
  std::vector<std::string> keys;
  static const std::regex kKey("\"([A-Za-z]+)\":");
  const std::string text = out();
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kKey); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"nameAreaSize", "entries", "name", "hash", "size", "offset", "nameOffset"}))
      << text;
}

// Lookup is by pack name: a slash and any letter case reach the stored upper-cased backslash name.
// A name with no entry makes the command fail.
TEST_F(PackCommandTest, ExtractsByNameInAnyCaseAndSeparator) {
  Write("src/sub/file.bin", "payload");
  ASSERT_EQ(Patchctl("pack build src pack"), 0) << out();
  ASSERT_EQ(Patchctl("pack extract pack sub/File.BIN got.bin"), 0) << out();
  EXPECT_EQ(Read("got.bin"), "payload");
  ASSERT_EQ(Patchctl("pack extract pack 'SUB\\FILE.BIN' got2.bin"), 0) << out();
  EXPECT_EQ(Read("got2.bin"), "payload");
  EXPECT_NE(Patchctl("pack extract pack sub/missing.bin x.bin"), 0);
}

TEST_F(PackCommandTest, NamesThatAreNotAsciiKeepTheirEntryNameAndBytes) {
  // Every byte value, so that nothing on the way may treat the content as text either.
  std::string image("\x89PNG\r\n\x1A\n", 8);
  // Since 7 is odd, each 256 steps of i*7%256 give every byte value once, so 4096 steps give each
  // value sixteen times. The PNG signature adds the carriage return, line feed and 0x1A bytes that
  // a text-mode stream would alter.
  for (int i = 0; i < 4096; ++i) image += static_cast<char>(i * 7 % 256);
  Write(platform::PathFromUtf8("源/ui/旧按钮.png"), image);
  ASSERT_EQ(Patchctl("pack build 源 包"), 0) << out();
  ASSERT_EQ(Patchctl("pack list 包 --json"), 0) << out();
  const nlohmann::json listed = nlohmann::json::parse(out());
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["name"], "UI\\旧按钮.PNG");
  EXPECT_EQ(listed["entries"][0]["size"], image.size());
  ASSERT_EQ(Patchctl("pack extract 包 ui/旧按钮.png 取出.png"), 0) << out();
  EXPECT_EQ(Read(platform::PathFromUtf8("取出.png")), image);
}

// A.DAT claims 4 bytes at offset 0 but the content is 2 bytes, so extract must fail without
// touching keep.txt. The second run fails with no content file at all.
TEST_F(PackCommandTest, FailedExtractLeavesTheOutputFileAsItWas) {
  packtest::WritePack("pack", {{"A.DAT", "aaaa"}}, {0});
  Write("pack/Datas.sac", "aa");  // the entry now lies past the end
  Write("keep.txt", "precious");
  EXPECT_NE(Patchctl("pack extract pack a.dat keep.txt"), 0);
  EXPECT_NE(out().find("past the end"), std::string::npos) << out();
  EXPECT_EQ(Read("keep.txt"), "precious");

  platform::EraseFile("pack/Datas.sac");
  EXPECT_NE(Patchctl("pack extract pack a.dat keep.txt"), 0);
  EXPECT_EQ(Read("keep.txt"), "precious");
}

// Every file whose entry some player's system cannot hold is named with its rule; build makes no
// pack folder and update leaves the pack as it was.
#ifdef _WIN32
LINUX_ONLY_TEST_F(PackCommandTest, BuildAndUpdateRefuseNamesPlayersCannotHoldAndWriteNothing,
                  "Windows holds none of these names, so no folder there can")
#else
TEST_F(PackCommandTest, BuildAndUpdateRefuseNamesPlayersCannotHoldAndWriteNothing) {
  // Ω and Ｘ are valid on their own, but their lower-case partners are taken for them on Windows,
  // so each pair yields one refusal. That makes eight refusals in all, while ok.txt is never
  // named.
  for (const char* file : {"src/ok.txt", "src/ui/nul.png", "src/Aux", "src/trail.", "src/ui/a:b", "src/ui/Ω.png", "src/ui/ω.png",
                           "src/ui/Ｘ.png", "src/ui/ｘ.png", "src/back\\slash", "src/con/x.png"}) {
    Write(file, "x");
  }
  EXPECT_NE(Patchctl("pack build src pack"), 0);
  for (const char* refusal : {"ui/nul.png: \"nul.png\" is the device NUL", "Aux: \"Aux\" is the device AUX",
                              "trail.: \"trail.\" ends in a dot", "ui/a:b: \"a:b\" holds \":\"",
                              "ui/ω.png: Windows takes \"ui/ω.png\" for \"ui/Ω.png\"",
                              "ui/ｘ.png: Windows takes \"ui/ｘ.png\" for \"ui/Ｘ.png\"",
                              "back\\slash: \"back\\slash\" holds a backslash", "con/x.png: \"con\" is the device CON"}) {
    EXPECT_NE(out().find(refusal), std::string::npos) << refusal << "\n" << out();
  }
  EXPECT_EQ(out().find("ok.txt"), std::string::npos) << out();
  EXPECT_NE(out().find("8 names cannot be published; nothing was packed"), std::string::npos) << out();
  // Every name is checked before anything is written, so the refused build leaves no pack folder.
  EXPECT_FALSE(Exists("pack"));

  // A valid pack lets the refused update be checked against an index that already exists:
  // Datas.sai must come out byte for byte the same.
  Write("good/ok.txt", "ok");
  ASSERT_EQ(Patchctl("pack build good pack"), 0) << out();
  const std::string index = Read("pack/Datas.sai");
  EXPECT_NE(Patchctl("pack update src pack"), 0);
  EXPECT_NE(out().find("8 names cannot be published; nothing was packed"), std::string::npos) << out();
  EXPECT_EQ(Read("pack/Datas.sai"), index);
}
#endif

// Update needs an existing index; the tool's own message, naming the missing path, reaches the
// output.
TEST_F(PackCommandTest, UpdateFailureExitsWithTheToolsMessage) {
  Write("src/a.txt", "a");
  EXPECT_NE(Patchctl("pack update src nopack"), 0);
  EXPECT_NE(out().find("Error: opening index file failed[nopack/Datas.sai]"), std::string::npos) << out();
}

TEST_F(PackCommandTest, VerifyReportsEveryKindOfDamage) {
  // Hash that does not match its name, content past the end, overlapping entries, unsorted.
  pack::PackIndex index;
  index.AddEntry("A.DAT", 9);
  index.AddEntry("B.DAT", pack::PackNameHash("B.DAT"));
  index.AddEntry("C.DAT", pack::PackNameHash("C.DAT"));
  // Fields are set as hash, size, offset and name offset. A.DAT gets hash 9 and bytes 0..3, B.DAT
  // gets bytes 2..5 over A's, and C.DAT claims 100 bytes at offset 0 of a 10-byte content file.
  index.entries()[0] = {9, 4, 0, 0};
  index.entries()[1].size = 4;
  index.entries()[1].offset = 2;   // overlaps A.DAT
  index.entries()[2].size = 100;   // past the end
  std::string bytes = index.Serialize();
  Write("pack/Datas.sai", bytes);
  Write("pack/Datas.sac", "0123456789");
  EXPECT_NE(Patchctl("pack verify pack"), 0);
  const std::string report = out();
  EXPECT_NE(report.find("(A.DAT): hash 9, its name hashes to"), std::string::npos) << report;
  EXPECT_NE(report.find("(C.DAT): bytes 0+100 past the end"), std::string::npos) << report;
  EXPECT_NE(report.find("overlap"), std::string::npos) << report;

  // A sound pack, including a zero-size B.DAT, must verify with exit code 0, so an empty entry
  // counts as no damage.
  packtest::WritePack("good", {{"A.DAT", "aa"}, {"B.DAT", ""}, {"C.DAT", "c"}}, {0, 1, 2});
  EXPECT_EQ(Patchctl("pack verify good"), 0) << out();
}

}  // namespace
