// Deltas from a server that the publisher's key does not vouch for: a delta whose declarations
// disagree with its item, its index line or its own frame is refused and the item comes whole,
// so the game ends byte-identical with the one a good delta makes. The 3 GiB attack is refused
// from its index line alone: the delta is never fetched.
#include <gtest/gtest.h>

#include "delta/delta_index.h"
#include "delta/hostile_delta.h"
#include "session_fixture.h"
#include "zip_fixture.h"

namespace engine {
namespace {

class HostileDeltaTest : public enginetest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Serve("data/map.dat.z", enginetest::Deflate(new_));
  }

  delta::Content ContentOf(const std::string& bytes) const {
    signing::Hasher hasher;
    hasher.Add(bytes.data(), bytes.size());
    return {bytes.size(), hasher.Finish().hash};
  }
  // The delta of the map from base_ to new_, as a publisher makes it.
  std::string GoodDelta() const {
    const testsupport::TempDir scratch;
    const delta::Outcome made =
        delta::MakeDelta(scratch.Write("base", base_), scratch.Write("new", new_), scratch.path() / "delta");
    EXPECT_TRUE(made) << made.message;
    return scratch.Read("delta");
  }
  // A delta whose header declares `result` and whose frame is `frame`.
  std::string Crafted(const delta::Content& result, const deltatest::ZeroFrame& frame) const {
    return deltatest::DeltaBytes({ContentOf(base_), result}, deltatest::FrameBytes(frame));
  }
  // The index offers the delta for the map from the base the player holds, declaring `result`.
  void Offer(const delta::Content& result, std::string deltaBytes) {
    delta::DeltaIndex index;
    index.items = {{"data/map.dat.z", 1}};
    index.deltas = {{"data/map.dat.z", "data/map.dat", ContentOf(base_).hash, result, deltaBytes.size(), kDeltaName}};
    Serve(delta::kIndexName, delta::FormatDeltaIndex(index));
    Serve(kDeltaName, std::move(deltaBytes));
  }
  // The player at 7 holding the base, updated to 9.
  void Update() {
    Write("data/map.dat", base_);
    PublishUpdate({{"data/map.dat.z", static_cast<std::uint32_t>(enginetest::Deflate(new_).size())}});
    listener.Clear();
    auto session = MakeSession();
    RunToEnd(*session);
  }

  static constexpr char kDeltaName[] = "delta/1.0.0.9/data/map.dat.0123456789abcdef";
  const std::string base_ = testsupport::NoiseBytes(64 << 10, 21);
  const std::string new_ = base_.substr(0, 30000) + testsupport::NoiseBytes(500, 22) + base_.substr(30000);
};

TEST_F(HostileDeltaTest, ADeltaWhoseDeclarationsDisagreeCostsTheWholeItemAndNothingElse) {
  const delta::Content made = ContentOf(new_);
  const std::uint64_t size = new_.size();
  const int fits = delta::WindowLogFor(base_.size(), size);
  const delta::Content attack{deltatest::kAttackResultBytes, delta::NoBaseHash()};
  const struct {
    const char* what;
    delta::Content declared;  // by the index line
    std::string delta;
    bool fetched;  // the delta is downloaded before it is refused
    bool whole;    // the item comes whole
  } cases[] = {
      {"a good delta", made, GoodDelta(), true, false},
      {"the attack: 3 GiB from a 64 KiB .z item", attack, deltatest::AttackDelta(ContentOf(base_)), false, true},
      {"a 2 GiB window for the map's size", made, Crafted(made, {31, size, size}), true, true},
      {"a frame that names another size", made, Crafted(made, {fits, 2 * size, size}), true, true},
      {"a frame that makes more than it names", made, Crafted(made, {fits, size, 2 * size}), true, true},
      {"a header that names another result than the index", made, Crafted(ContentOf(base_), {fits, size, size}), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Offer(c.declared, c.delta);
    const int deltasBefore = server.RequestCount(std::string("/") + kDeltaName);
    const int wholeBefore = server.RequestCount("/data/map.dat.z");
    Update();
    EXPECT_EQ(listener.Texts("finished"), std::vector<std::u16string>{u"更新结束"});
    EXPECT_EQ(InstalledVersion(), 9u);
    EXPECT_TRUE(Read("data/map.dat") == new_) << "the map differs from the newest one";
    EXPECT_EQ(server.RequestCount(std::string("/") + kDeltaName) - deltasBefore, c.fetched ? 1 : 0);
    EXPECT_EQ(server.RequestCount("/data/map.dat.z") - wholeBefore, c.whole ? 1 : 0);
    for (const char* left : {"patchdelta.tmp", "data/map.dat.z.p", "data/map.dat.z.p.part", "data/map.dat.p"}) {
      EXPECT_FALSE(Exists(left)) << left;
    }
  }
}

}  // namespace
}  // namespace engine
