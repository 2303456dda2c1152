// Delta files from the patch server, applied as a player applies them: the index line names the
// result the delta's own header names (a hostile server makes them agree), for a .z item of
// 1 KiB, so only results that item's size allows reach the decoder. Whatever the bytes, the
// output appears only with the size and hash the delta names, nothing is left beside it, and
// nothing outside the work folder changes.
#include "delta/delta_choice.h"
#include "delta/delta_file.h"
#include "fuzz_support.h"
#include "signing/release_manifest.h"

namespace {

constexpr char kItem[] = "data/map.dat.z";
constexpr std::uint64_t kItemBytes = 1024;

// The index line a hostile server writes for the delta: whatever its header says.
delta::DeltaIndex IndexFor(const delta::DeltaHeader& header, std::size_t deltaSize) {
  delta::DeltaIndex index;
  index.items = {{kItem, 1}};
  index.deltas = {{kItem, "data/map.dat", header.base.hash, header.result, deltaSize, "delta"}};
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  const platform::Path deltaFile = sandbox.Write("delta", fuzz::Bytes(data, size));
  const auto header = delta::ReadDeltaHeader(deltaFile);
  if (!header || delta::CheckItemResults(IndexFor(*header, size), kItem, kItemBytes) != delta::Failure::kNone) return 0;
  const platform::Path out = sandbox.work() / "map.dat";
  const delta::Outcome applied = delta::ApplyDelta(delta::BaseBytes{fuzz::DeltaBase(), "base"}, deltaFile, out, header->result);
  if (applied) {
    const auto made = signing::DigestFile(out);
    fuzz::Check(made && made->size == header->result.size && made->hash == header->result.hash,
                "an applied delta left another result than the one it names");
  } else {
    fuzz::Check(!platform::FileExists(out), "a refused delta left a result");
  }
  fuzz::Check(!platform::FileExists(sandbox.work() / "map.dat.part"), "a delta's unfinished result was left behind");
  sandbox.CheckOutsideUnchanged();
  return 0;
}
