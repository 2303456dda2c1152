// The publisher's side run as programs: patchctl version and patchinfo, and patchserve serving a
// patch server tree (ranges included) that patchctl update then uses.
#include <signal.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test its own temporary folder, which every patchctl run receives and which holds all
// files the test writes.
class PublisherTools : public ::testing::Test {
 protected:
  // Every patchctl call in these tests goes through here, so each run gets the same temporary
  // folder as its second argument.
  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }
  // Creates the parent folders first so nested names such as "srv/新/b.zip" can be written, and
  // converts the UTF-8 name with PathFromUtf8 so non-ASCII folders land as named; an empty bytes
  // string gives a zero-length file.
  fs::path Write(const std::string& relative, const std::string& bytes) {
    const fs::path path = temp_.path() / platform::PathFromUtf8(relative);
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes unchanged on every platform.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testsupport::TempDir temp_;
};

// Accepted forms are four comma-separated parts of 0 to 255 or one decimal up to 4294967295; for
// example "1,0,0,3" is 1×2^24 + 3 = 16777219, so both spellings store the same value, while
// 4294967296 needs 33 bits and "1,256,0,0" has a part over 255.
TEST_F(PublisherTools, VersionSetAcceptsFourPartsOrADecimalAndNothingElse) {
  const struct {
    const char* text;
    // Held as 64 bits so that 4294967295 and the -1 marker fit in one field.
    std::int64_t value;  // -1: refused
  } cases[] = {
      {"1,0,0,3", 16777219},     {"16777219", 16777219}, {"255,255,255,255", 4294967295},
      {"4294967295", 4294967295}, {"0", 0},               {"4294967296", -1},
      {"1,256,0,0", -1},         {"1,2,3", -1},          {"1,2,3,4,5", -1},
      {"-1", -1},                {" 1,0,0,1", -1},       {"1,0,0,x", -1},
      {"", -1},
  };
  const fs::path game = temp_.path() / "game";
  fs::create_directories(game);
  for (const auto& c : cases) {
    // Each case first stores 7, so a refused case is recognised by 7 still being read back; if
    // this reset failed, every later check would be meaningless.
    ASSERT_EQ(Run({"version", "set", "7", "--dir", platform::PathToUtf8(game)}).exitCode, 0);
    const RunResult set = Run({"version", "set", c.text, "--dir", platform::PathToUtf8(game)});
    // The JSON form of show gives the stored number as "value", read back here as an integer.
    const RunResult show = Run({"--json", "version", "show", "--dir", platform::PathToUtf8(game)});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    const std::int64_t stored = nlohmann::json::parse(show.out).at("value");
    if (c.value < 0) {
      EXPECT_NE(set.exitCode, 0) << c.text;
      EXPECT_EQ(stored, 7) << c.text << ": a refused version must leave the file alone";
    } else {
      EXPECT_EQ(set.exitCode, 0) << c.text << ": " << set.err;
      EXPECT_EQ(stored, c.value) << c.text;
    }
  }
  // The file is the inverted little-endian value.
  ASSERT_EQ(Run({"version", "set", "1,0,0,3", "--dir", platform::PathToUtf8(game)}).exitCode, 0);
  // 1,0,0,3 is 0x01000003, little-endian 03 00 00 01; inverting each byte gives FC FF FF FE.
  EXPECT_EQ(ReadFile(game / "curpatchinfo.dat"), std::string("\xFC\xFF\xFF\xFE", 4));
}

// The temporary folder holds no curpatchinfo.dat, and the error has to name that file.
TEST_F(PublisherTools, VersionShowRefusesAMissingFile) {
  const RunResult show = Run({"version", "show", "--dir", platform::PathToUtf8(temp_.path())});
  EXPECT_NE(show.exitCode, 0);
  EXPECT_NE(show.err.find("curpatchinfo.dat"), std::string::npos) << show.err;
}

// Three files are written: 1234 bytes, 77 bytes and an empty one; the third --record repeats FROM
// 1,0,0,1 and the fourth gives 16777219, which is 1,0,0,3, with no files at all.
TEST_F(PublisherTools, PatchInfoBuildReadsSizesStoresGbkNamesAndShowsThemBack) {
  Write("srv/data/a.z", std::string(1234, 'a'));
  Write("srv/新/b.zip", std::string(77, 'b'));
  Write("srv/c.dat", "");
  const fs::path pfo = temp_.path() / "srv" / "patchinfo.pfo";
  // Names are relative to the folder holding patchinfo.pfo (srv), so each size is that of a file
  // written above.
  const RunResult build = Run({"patchinfo", "build", platform::PathToUtf8(pfo), "--record", "1,0,0,1=data/a.z,新/b.zip",
                               "--record", "1,0,0,2=c.dat", "--record", "1,0,0,1=c.dat", "--record",
                               "16777219="});
  ASSERT_EQ(build.exitCode, 0) << build.err;

  // Bytes: 3 records; the name of the second item in GBK with its zero counted.
  const std::string bytes = ReadFile(pfo);
  // A little-endian count of 3: the two 1,0,0,1 records became one.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\0\0\0", 4));
  // The 32-bit length 9 counts the 8 name bytes (two for the GBK character, six for "/b.zip") plus
  // the terminating zero; 4 + 9 gives the 13 bytes searched for.
  EXPECT_NE(bytes.find(std::string("\x09\0\0\0\xD0\xC2/b.zip\0", 13)), std::string::npos);

  // show turns the stored GBK names back into UTF-8, which is why "新/b.zip" compares equal below.
  const RunResult show = Run({"--json", "patchinfo", "show", platform::PathToUtf8(pfo)});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  const auto info = nlohmann::json::parse(show.out);
  EXPECT_EQ(info.at("target"), "1,0,0,3");
  const auto& records = info.at("records");
  ASSERT_EQ(records.size(), 3u);
  // The same FROM given twice is one record with the files in the order given.
  const auto& first = records[0].at("items");
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].at("name"), "data/a.z");
  // The sizes are those on disk; c.dat, an empty file, is still listed.
  EXPECT_EQ(first[0].at("size"), 1234);
  EXPECT_EQ(first[1].at("name"), "新/b.zip");
  EXPECT_EQ(first[1].at("size"), 77);
  EXPECT_EQ(first[2].at("name"), "c.dat");
  // The record given as the decimal 16777219 reads back in four-part form, with no items.
  EXPECT_EQ(records[2].at("from"), "1,0,0,3");
  EXPECT_TRUE(records[2].at("items").empty());
}

// Refused specs: a name leaving srv, an absolute path, a file that does not exist, a trailing
// comma leaving an empty name, and text without "=".
TEST_F(PublisherTools, PatchInfoBuildRefusesNamesItCannotPublish) {
  Write("srv/ok.dat", "x");
  Write("outside.dat", "x");
  for (const char* spec : {"1=../outside.dat", "1=/etc/passwd", "1=missing.dat", "1=ok.dat,", "nonsense"}) {
    // Each case uses the same output path, so a file left by one refused case would also fail the
    // next case's check.
    const fs::path pfo = temp_.path() / "srv" / "patchinfo.pfo";
    const RunResult build = Run({"patchinfo", "build", platform::PathToUtf8(pfo), "--record", spec});
    EXPECT_NE(build.exitCode, 0) << spec;
    EXPECT_FALSE(fs::exists(pfo)) << spec << ": nothing is written for a refused record";
  }
}

// patchserve on a free port: the first line names it; ranges are served; an update works.
TEST_F(PublisherTools, PatchServeServesATreeWithRangesForAnUpdate) {
  // The sample holds a server tree and game copies at several versions.
  auto sample = MakeSample(temp_.path());
  ASSERT_TRUE(sample);
  Child::Options options;
  options.pipeStdout = true;
  options.stderrFile = temp_.path() / "patchserve.err";
  // Standard output is piped so the address line can be read; standard error goes to a file.
  auto server = Child::Start({platform::PathToUtf8(testsupport::BuiltProgram("patchserve")), platform::PathToUtf8(sample->server())}, options);
  ASSERT_TRUE(server);
  const auto first = server->ReadLine(30s);
  // The port is free and chosen at run time, so the only way to learn it is the first line, read
  // within 30 s.
  ASSERT_TRUE(first && first->starts_with("listening on 127.0.0.1:")) << first.value_or("(nothing)");
  const std::string host = first->substr(std::string("listening on ").size());

  Child::Options curlOptions;
  curlOptions.stdoutFile = temp_.path() / "range.out";
  curlOptions.stderrFile = temp_.path() / "range.err";
  // -r 1000- asks for byte 1000 to the end, and -f makes an HTTP error give a non-zero exit, so a
  // refused range fails the Wait check.
  auto curl = Child::Start({"curl", "-sf", "-r", "1000-", "http://" + host + "/bin/game.bin.z"}, curlOptions);
  ASSERT_TRUE(curl);
  ASSERT_EQ(curl->Wait(60s), 0) << ReadFile(curlOptions.stderrFile);
  // A correct range reply is the file without its first 1000 bytes.
  EXPECT_EQ(ReadFile(curlOptions.stdoutFile), ReadFile(sample->server() / "bin" / "game.bin.z").substr(1000));

  const fs::path game = temp_.path() / "game";
  // A player's game at 1,0,0,1, updated against the running patchserve.
  fs::copy(sample->game(1), game, fs::copy_options::recursive);
  const RunResult update = Run({"update", "--dir", platform::PathToUtf8(game), host});
  ASSERT_EQ(update.exitCode, 0) << update.err;
  ExpectUpdated(*sample, game, "1,0,0,1", temp_.path());
  // Stops the server; Wait must not return -1 within 30 s.
  server->Signal(SIGTERM);
  EXPECT_NE(server->Wait(30s), -1);
}

}  // namespace
}  // namespace e2e
