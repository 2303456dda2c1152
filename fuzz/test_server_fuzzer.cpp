// TestServer.dat: loaded; what is saved reads back as the same pairs.
#include "engine/test_server_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  engine::TestServerFile list;
  // A refused file must leave the list without pairs; an accepted one is saved, loaded into a
  // fresh list and must give the same pairs.
  if (!list.Load(sandbox.Write("TestServer.dat", fuzz::Bytes(data, size)))) {
    fuzz::Check(list.pairs().empty(), "a refused file left pairs behind");
    return 0;
  }
  fuzz::Check(list.Save(sandbox.work() / "Saved.dat"), "the list cannot be saved");
  engine::TestServerFile again;
  fuzz::Check(again.Load(sandbox.work() / "Saved.dat"), "a saved list does not read back");
  fuzz::Check(again.pairs() == list.pairs(), "a saved list reads back different");
  return 0;
}
