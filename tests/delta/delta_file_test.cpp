// Deltas made and applied through files: every edit round-trips byte for byte and costs a small
// fraction of the file, and a damaged delta, a wrong base or a result other than the one named
// fails with its reason while the output is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "delta/delta_choice.h"
#include "delta/delta_file.h"
#include "delta/hostile_delta.h"
#include "support/sandbox.h"

namespace delta {
namespace {

class DeltaFileTest : public testsupport::Sandbox {
 protected:
  // Makes the delta from base to target and applies it; the applied file must equal target.
  Outcome RoundTrip(const std::string& base, const std::string& target, const MakeSettings& settings = {}) {
    Write("base", base);
    Write("new", target);
    const Outcome made = MakeDelta(dir() / "base", dir() / "new", dir() / "delta", settings);
    EXPECT_TRUE(made) << made.message;
    EXPECT_EQ(made.header.base.size, base.size());
    EXPECT_EQ(made.header.result.size, target.size());
    const Outcome applied = ApplyDelta(dir() / "base", dir() / "delta", dir() / "out");
    EXPECT_TRUE(applied) << applied.message;
    EXPECT_EQ(Read("out"), target);
    EXPECT_FALSE(Exists("out.part"));
    EXPECT_FALSE(Exists("delta.part"));
    return made;
  }

  // Applies the delta file and expects it to fail with one of the reasons, leaving "out" as it was.
  void ExpectRefused(const std::string& what, std::initializer_list<Failure> reasons,
                     const std::optional<Content>& expected = std::nullopt) {
    Write("out", "the file before");
    const Outcome applied = ApplyDelta(dir() / "base", dir() / "delta", dir() / "out", expected);
    EXPECT_FALSE(applied) << what;
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), applied.failure), reasons.end())
        << what << ": " << static_cast<int>(applied.failure) << " " << applied.message;
    EXPECT_FALSE(applied.message.empty()) << what;
    EXPECT_EQ(Read("out"), "the file before") << what;
    EXPECT_FALSE(Exists("out.part")) << what;
  }
};

TEST_F(DeltaFileTest, EveryEditRoundTripsAndCostsLittle) {
  const std::string base = testsupport::NoiseBytes(256 << 10, 1);
  struct Case {
    const char* name;
    std::string target;
    bool small;  // the delta is a small share of the file
  };
  const Case cases[] = {
      {"bytes inserted", base.substr(0, 1000) + testsupport::NoiseBytes(300, 2) + base.substr(1000), true},
      {"bytes changed", base.substr(0, 70000) + testsupport::NoiseBytes(64, 3) + base.substr(70064), true},
      {"bytes removed", base.substr(0, 5000) + base.substr(9000), true},
      {"edits at both ends", "head" + base.substr(10, base.size() - 20) + "tail", true},
      {"blocks moved", base.substr(128 << 10) + base.substr(0, 128 << 10), true},
      {"unchanged", base, true},
      // Megabytes from a few bytes of delta: the decoder gives output long after its last input.
      {"long run appended", base + std::string(3 << 20, 'z'), true},
      {"empty target", "", false},
      {"unrelated target", testsupport::NoiseBytes(4096, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome made = RoundTrip(base, c.target);
    if (c.small) {
      EXPECT_LT(made.deltaSize, 2048u);
    }
  }
}

TEST_F(DeltaFileTest, EmptyBasesAndWindowsSmallerThanTheBaseRoundTrip) {
  const std::string data = testsupport::NoiseBytes(96 << 10, 5);
  RoundTrip("", data);
  RoundTrip("", "");
  RoundTrip(data, "");
  // A 1 KiB window cannot reach back into a 96 KiB base: larger, but still right.
  MakeSettings narrow;
  narrow.windowLog = 10;
  const std::string edited = data.substr(0, 50000) + "x" + data.substr(50000);
  const Outcome small = RoundTrip(data, edited, narrow);
  EXPECT_GT(small.deltaSize, data.size() / 2);
}

TEST_F(DeltaFileTest, ADamagedDeltaNeverLeavesAResult) {
  const std::string base = testsupport::NoiseBytes(64 << 10, 6);
  const std::string target = base.substr(0, 30000) + testsupport::NoiseBytes(200, 7) + base.substr(30000);
  RoundTrip(base, target);
  const std::string good = Read("delta");
  ASSERT_GT(good.size(), 200u);
  struct Case {
    const char* name;
    std::size_t at;
  };
  const Case cases[] = {
      {"header magic", 0},  {"header tag", 9},           {"result size", 8 + 8 + 40},
      {"result hash", 8 + 8 + 40 + 8 + 5}, {"frame magic", 96}, {"frame header", 100},
      {"frame body", 96 + (good.size() - 96) / 2}, {"last byte", good.size() - 1},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x40);
    Write("delta", damaged);
    ExpectRefused(c.name, {Failure::kNotADelta, Failure::kDamaged, Failure::kWrongResult});
  }
  Write("delta", good.substr(0, good.size() - 10));
  ExpectRefused("cut short", {Failure::kDamaged, Failure::kWrongResult});
  Write("delta", good + "trailing");
  ExpectRefused("bytes after the frame", {Failure::kDamaged});
  Write("delta", good.substr(0, 50));
  ExpectRefused("no whole header", {Failure::kNotADelta});
}

TEST_F(DeltaFileTest, AWrongBaseFailsTheCheckOfTheResult) {
  const std::string base = testsupport::NoiseBytes(64 << 10, 8);
  RoundTrip(base, base.substr(0, 4000) + "inserted" + base.substr(4000));
  Write("base", testsupport::NoiseBytes(64 << 10, 9));  // the same size, other content
  ExpectRefused("other content", {Failure::kWrongResult});
  Write("base", base + "longer");
  ExpectRefused("other size", {Failure::kWrongBase});
  platform::EraseFile(dir() / "base");
  ExpectRefused("no base", {Failure::kUnreadableInput});
}

TEST_F(DeltaFileTest, AResultOtherThanTheExpectedOneIsRefusedBeforeDecoding) {
  const std::string base = testsupport::NoiseBytes(8 << 10, 10);
  const Outcome made = RoundTrip(base, base + "more");
  Content other = made.header.result;
  other.hash[0] ^= 1;
  ExpectRefused("another hash expected", {Failure::kWrongResult}, other);
  const Outcome applied = ApplyDelta(dir() / "base", dir() / "delta", dir() / "again", made.header.result);
  EXPECT_TRUE(applied) << applied.message;
}

TEST_F(DeltaFileTest, TheHeaderNamesBaseAndResult) {
  const std::string base = testsupport::NoiseBytes(4096, 11);
  const Outcome made = RoundTrip(base, base + "x");
  const auto header = ReadDeltaHeader(dir() / "delta");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->base, made.header.base);
  EXPECT_EQ(header->result, made.header.result);
  EXPECT_EQ(header->base.hash, signing::DigestFile(dir() / "base")->hash);
  EXPECT_FALSE(ReadDeltaHeader(Write("plain", "not a delta at all, only some text of more than 96 bytes, "
                                               "which is the size of the header in front of the frame.")));
}

// The result written over the base itself (a player's file patched where it lies), and a delta
// written over one of its inputs: on Windows a file cannot be replaced while it is mapped.
TEST_F(DeltaFileTest, AResultReplacesTheFileItWasMadeFrom) {
  const std::string base = testsupport::NoiseBytes(64 << 10, 12);
  const std::string target = base.substr(0, 20000) + "inserted" + base.substr(20000);
  RoundTrip(base, target);
  const Outcome applied = ApplyDelta(dir() / "base", dir() / "delta", dir() / "base");
  EXPECT_TRUE(applied) << applied.message;
  EXPECT_EQ(Read("base"), target);
  EXPECT_FALSE(Exists("base.part"));
  Write("base", base);
  const Outcome made = MakeDelta(dir() / "base", dir() / "new", dir() / "new");
  EXPECT_TRUE(made) << made.message;
  EXPECT_TRUE(ReadDeltaHeader(dir() / "new"));
}

// What a server without the publisher's key can send a player: a delta whose declarations (the
// item's size, the index line, the delta's header, the frame's header) disagree, or whose frame
// asks for more than they allow, is refused before anything is decoded; one that makes more or
// less than it names fails as it decodes, never writing past the size it names. Each goes the
// player's way: the index line against the item, then the delta against the index line.
TEST_F(DeltaFileTest, HostileDeltasAreRefusedForTheirReason) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string base = testsupport::NoiseBytes(4096, 13);
  Write("base", base);
  const auto baseDigest = signing::DigestFile(dir() / "base");
  ASSERT_TRUE(baseDigest);
  const Content baseContent{baseDigest->size, baseDigest->hash};
  const Content mib = deltatest::ZerosContent(kMiB);
  const Content attack{deltatest::kAttackResultBytes, NoBaseHash()};
  const int fits = WindowLogFor(base.size(), kMiB);
  struct Case {
    const char* what;
    std::string item;
    std::uint64_t itemSize;
    Content index;   // the result the index line declares
    Content header;  // the result the delta's header declares
    deltatest::ZeroFrame frame;
    std::size_t cut;  // bytes cut from the delta's end
    Failure expected;
    bool early;  // refused before anything is decoded
  };
  const Case cases[] = {
      {"a delta that agrees throughout", "data/map.dat.z", 64 << 10, mib, mib, {fits, kMiB, kMiB}, 0, Failure::kNone, false},
      {"the attack: 3 GiB from a small .z item", "data/map.dat.z", 98304, attack, attack,
       {31, attack.size, attack.size}, 0, Failure::kImplausible, true},
      {"another size than the plain item's", "data/map.dat", 4096, mib, mib, {fits, kMiB, kMiB}, 0, Failure::kImplausible, true},
      {"a window one step larger than base and result need", "data/map.dat.z", 64 << 10, mib, mib, {fits + 1, kMiB, kMiB}, 0,
       Failure::kDamaged, true},
      {"a 2 GiB window for a small result", "data/map.dat.z", 64 << 10, mib, mib, {31, kMiB, kMiB}, 0, Failure::kDamaged, true},
      {"the header's result differs from the index's", "data/map.dat.z", 64 << 10, deltatest::ZerosContent(2 * kMiB), mib,
       {fits, kMiB, kMiB}, 0, Failure::kWrongResult, true},
      {"the frame names another size than the header", "data/map.dat.z", 64 << 10, mib, mib, {fits, 2 * kMiB, 2 * kMiB}, 0,
       Failure::kWrongResult, true},
      {"the frame names no size", "data/map.dat.z", 64 << 10, mib, mib, {fits, std::nullopt, kMiB}, 0, Failure::kWrongResult,
       true},
      {"the frame makes more than it names", "data/map.dat.z", 64 << 10, mib, mib, {fits, kMiB, 2 * kMiB}, 0,
       Failure::kWrongResult, false},
      {"the frame makes less than it names", "data/map.dat.z", 64 << 10, mib, mib, {fits, kMiB, kMiB / 2}, 0,
       Failure::kDamaged, false},
      {"the frame cut short", "data/map.dat.z", 64 << 10, mib, mib, {fits, kMiB, kMiB}, 10, Failure::kDamaged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = deltatest::DeltaBytes({baseContent, c.header}, deltatest::FrameBytes(c.frame));
    Write("delta", bytes.substr(0, bytes.size() - c.cut));
    Write("out", "the file before");
    DeltaIndex index;
    index.items = {{c.item, 1}};
    index.deltas = {{c.item, "data/map.dat", baseContent.hash, c.index, bytes.size(), "delta"}};
    std::uint64_t reported = 0, calls = 0;
    const Progress progress = [&](std::uint64_t done, std::uint64_t) {
      reported = std::max(reported, done);
      ++calls;
    };
    Failure failure = CheckItemResults(index, c.item, c.itemSize);
    if (failure == Failure::kNone) failure = ApplyDelta(dir() / "base", dir() / "delta", dir() / "out", c.index, progress).failure;
    EXPECT_EQ(failure, c.expected);
    if (c.early) {
      EXPECT_EQ(calls, 0u) << "decoding started";
    }
    EXPECT_LE(reported, c.header.size) << "written past the size the delta names";
    EXPECT_EQ(Read("out"), c.expected == Failure::kNone ? std::string(kMiB, '\0') : "the file before");
    EXPECT_FALSE(Exists("out.part"));
  }
}

TEST(DeltaWindow, CoversBaseAndResultWithinZstdsLimits) {
  struct Case {
    std::uint64_t base, result;
    int log;
  };
  const Case cases[] = {
      {0, 0, 10},           {1000, 24, 10},        {1000, 25, 11},
      {100 << 20, 28 << 20, 27}, {200ull << 20, 200ull << 20, 29},  // past zstd's default limit of 27
      {1ull << 30, 1ull << 30, 31}, {3ull << 30, 3ull << 30, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowLogFor(c.base, c.result), c.log) << c.base << " + " << c.result;
}

}  // namespace
}  // namespace delta
