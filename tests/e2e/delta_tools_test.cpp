// patchctl delta run as a program: a publisher makes a delta, applies it to get the new file back
// byte for byte, and checks a tree's delta index; damaged deltas and indexes are refused with a
// one-line reason and nothing is written.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

#include "delta/delta_index.h"
#include "e2e/e2e_support.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

// Bytes from a seeded generator: the same seed gives the same bytes on every run, and random bytes
// barely compress, so a small delta can only come from content shared with its base.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Reads the first 2 * digest.size() hex characters, two per byte; a shorter string makes substr or
// stoi throw.
signing::Digest FromHex(const std::string& hex) {
  signing::Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return digest;
}

class DeltaTools : public testsupport::Sandbox {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return Patchctl(args, dir()); }
  std::string At(const char* relative) { return platform::PathToUtf8(dir() / relative); }

  // Makes tree/deltas/map.zd from base to new and lists it in tree/patchdelta.idx.
  void PublishDelta() {
    const std::string base = Noise(200 << 10, 1);
    Write("base", base);
    // Base is 200 << 10 = 204800 bytes. The new file keeps bytes 0 to 4999, inserts 10 bytes,
    // keeps 5000 to 94999, drops 95000 to 99999 and keeps the rest: 199810 bytes, nearly all
    // shared with base, hence a delta under 1024 bytes.
    Write("new", base.substr(0, 5000) + "a new line" + base.substr(5000, 90000) + base.substr(100000));
    platform::MakeDirectoryPath(dir() / "tree" / "deltas");
    // With --json the tool reports deltaSize and the base's and result's hashes; the index entry
    // below is built from exactly these values.
    const RunResult made = Run({"--json", "delta", "make", At("base"), At("new"), At("tree/deltas/map.zd")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto json = nlohmann::json::parse(made.out);
    EXPECT_LT(json.at("deltaSize").get<std::uint64_t>(), 1024u);
    delta::DeltaIndex index;
    index.items = {{"data/map.dat.z", 1}};
    index.deltas = {{"data/map.dat.z", "data/map.dat", FromHex(json["base"]["hash"]),
                     {json["result"]["size"], FromHex(json["result"]["hash"])}, json["deltaSize"], "deltas/map.zd"}};
    Write("tree/patchdelta.idx", delta::FormatDeltaIndex(index));
  }
};

TEST_F(DeltaTools, MadeDeltaAppliesByteIdenticalAndItsIndexChecks) {
  PublishDelta();
  const RunResult applied = Run({"delta", "apply", At("base"), At("tree/deltas/map.zd"), At("out")});
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_EQ(Read("out"), Read("new"));
  const RunResult checked = Run({"--json", "delta", "index-check", At("tree")});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_EQ(nlohmann::json::parse(checked.out).at("ok"), true);
}

TEST_F(DeltaTools, ADamagedDeltaIsRefusedAndWritesNothing) {
  PublishDelta();
  std::string bytes = Read("tree/deltas/map.zd");
  // Flipping one bit in the middle damages the delta without changing its size.
  bytes[bytes.size() / 2] ^= 0x10;
  Write("tree/deltas/map.zd", bytes);
  const RunResult applied = Run({"delta", "apply", At("base"), At("tree/deltas/map.zd"), At("out")});
  EXPECT_EQ(applied.exitCode, 1);
  EXPECT_NE(applied.err.find("map.zd"), std::string::npos) << applied.err;
  EXPECT_EQ(std::count(applied.err.begin(), applied.err.end(), '\n'), 1) << applied.err;
  EXPECT_FALSE(Exists("out"));
  // Neither the output nor a .part file beside it may remain, so a refused apply leaves no
  // half-made file.
  EXPECT_FALSE(Exists("out.part"));
  // Applied to another base, the result's hash does not match.
  Write("other", Noise(200 << 10, 2));
  // PublishDelta rebuilds base and new from seed 1, so the delta is intact again and only the base
  // it is applied to differs.
  PublishDelta();
  EXPECT_EQ(Run({"delta", "apply", At("other"), At("tree/deltas/map.zd"), At("out")}).exitCode, 1);
  EXPECT_FALSE(Exists("out"));
}

TEST_F(DeltaTools, IndexCheckListsEveryProblemOfTheTree) {
  PublishDelta();
  const std::string index = Read("tree/patchdelta.idx");
  // A line naming another result for the part the first delta makes: the index itself is refused.
  Write("tree/patchdelta.idx", index + "delta\tdata/map.dat.z\tdata/map.dat\t" + std::string(64, 'b') + "\t3\t" +
                                   std::string(64, 'c') + "\t9\tdeltas/gone.zd\n");
  RunResult checked = Run({"--json", "delta", "index-check", At("tree")});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_NE(checked.err.find("line 4: another result"), std::string::npos) << checked.err;
  // A delta cut short.
  Write("tree/patchdelta.idx", index);
  // With the index restored, the delta is cut to its first 100 bytes: its size no longer matches
  // the listed deltaSize, the tree's one problem.
  Write("tree/deltas/map.zd", Read("tree/deltas/map.zd").substr(0, 100));
  checked = Run({"--json", "delta", "index-check", At("tree")});
  EXPECT_EQ(checked.exitCode, 1);
  const auto problems = nlohmann::json::parse(checked.out).at("problems");
  ASSERT_EQ(problems.size(), 1u) << problems.dump();
  EXPECT_NE(problems[0].get<std::string>().find("100 bytes, the index lists"), std::string::npos) << problems.dump();
  // An item the tree's patchinfo.pfo does not list, and a delta file that is gone.
  Write("tree/patchinfo.pfo", std::string("\1\0\0\0\3\0\0\1\0\0\0\0", 12));
  platform::EraseFile(dir() / "tree" / "deltas" / "map.zd");
  checked = Run({"--json", "delta", "index-check", At("tree")});
  const auto more = nlohmann::json::parse(checked.out).at("problems");
  ASSERT_EQ(more.size(), 2u) << more.dump();
  EXPECT_NE(more[0].get<std::string>().find("not an item of patchinfo.pfo"), std::string::npos);
  EXPECT_NE(more[1].get<std::string>().find("deltas/map.zd: missing"), std::string::npos);
}

TEST_F(DeltaTools, SignCoversTheIndexAndEveryDeltaAndRefusesAMalformedIndex) {
  PublishDelta();
  // Gives the tree the item's whole file, a patchver.ini and a patchinfo.pfo from patchinfo build
  // before it is signed.
  Write("tree/data/map.dat.z", "the whole file");
  Write("tree/patchver.ini", "[PatExeName]\r\nPatExeVer=vovUdede.exe\r\n[PatchExeInfo]\r\nPatExeVer=0,0,0,1\r\n");
  ASSERT_EQ(Run({"patchinfo", "build", At("tree/patchinfo.pfo"), "--record", "1,0,0,1=data/map.dat.z", "--record",
                 "1,0,0,2="}).exitCode, 0);
  ASSERT_EQ(Run({"keygen", At("publisher.key")}).exitCode, 0);
  const RunResult signedTree = Run({"sign", "--key", At("publisher.key"), At("tree")});
  ASSERT_EQ(signedTree.exitCode, 0) << signedTree.err;
  // release.sig names each signed file after a space and on its own line, so finding both names
  // shows the signature covers the index and the delta.
  const std::string manifest = Read("tree/release.sig");
  EXPECT_NE(manifest.find(" patchdelta.idx\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(" deltas/map.zd\n"), std::string::npos) << manifest;
  // A second item line for the same part makes the index malformed; sign fails naming the file and
  // line, and release.sig keeps its earlier content.
  Write("tree/patchdelta.idx", Read("tree/patchdelta.idx") + "item\tdata/map.dat.z\t1\n");
  const RunResult refused = Run({"sign", "--key", At("publisher.key"), At("tree")});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("patchdelta.idx: line 4: item data/map.dat.z listed twice"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Read("tree/release.sig"), manifest);
}

}  // namespace
}  // namespace e2e
