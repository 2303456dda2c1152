// Zip patch archives, damaged or with hostile entry names: unpacking writes below the game
// folder only.
#include "engine/archive_unpack.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  const platform::Path archive = sandbox.Write("game/patch.zip", fuzz::Bytes(data, size));
  engine::UnpackArchive(archive, sandbox.work() / "game", nullptr);
  sandbox.CheckOutsideUnchanged();
  return 0;
}
