// download.ifo as a damaged or hostile earlier run left it: records encode back to their bytes,
// and preparing the file for a plan never touches anything outside the game folder, whatever
// paths the records name.
#include <cstring>

#include "engine/resume_file.h"
#include "fuzz_support.h"
#include "net/download_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t offset = 4; offset + net::kRecordSize <= size; offset += net::kRecordSize) {
    const auto encoded = net::EncodeRecord(net::DecodeRecord(data + offset));
    fuzz::Check(std::memcmp(encoded.data(), data + offset, net::kRecordSize) == 0, "a record encodes differently");
  }

  fuzz::Sandbox& sandbox = fuzz::Sandbox::Get();
  sandbox.Reset();
  sandbox.Write("game/download.ifo", fuzz::Bytes(data, size));
  sandbox.Write("game/a.dat.p", "partial download");
  std::uint32_t target = 0;
  if (size >= 4) std::memcpy(&target, data, 4);
  if (size % 2 == 1) ++target;  // half of the inputs prepare for another version than the file's
  net::TransferContext context;
  context.startDirectory = sandbox.work() / "game";
  engine::PrepareResumeFile(target, context);
  sandbox.CheckOutsideUnchanged();
  return 0;
}
